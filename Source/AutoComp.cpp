#include "AutoComp.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float dbToNeper = 0.115129255f; // ln(10) / 20: exp (dB * this) == 10^(dB / 20)
constexpr double oversamplingLimitHz = 160000.0;

/** The first n samples of a presized work buffer, without touching its allocation. */
juce::AudioBuffer<float> firstSamples (juce::AudioBuffer<float>& buffer, int numChannels, int n)
{
    return { buffer.getArrayOfWritePointers(), numChannels, n };
}

/** Drives each sample by exp (exponent) into the rational tanh of the framework's fast
    approximations, then undoes the drive. */
VANTOREL_VECTOR_CLONES
void clipWithDrive (float* samples, const float* exponents, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float k = vmath::exp (exponents[j]);
        const float v = samples[j] * k;
        const float v2 = v * v;
        const float numerator = v * (135135.0f + v2 * (17325.0f + v2 * (378.0f + v2)));
        const float denominator = 135135.0f + v2 * (62370.0f + v2 * (3150.0f + 28.0f * v2));
        samples[j] = (numerator / denominator) / k;
    }
}

/** One-pole coefficient for a time given in samples at the sample rate. */
float onePoleCoeff (double timeInSamples)
{
    return (float) juce::jlimit (0.0, 1.0, 1.0 - std::exp (-1.0 / timeInSamples));
}
} // namespace

AutoComp::AutoComp() = default;

void AutoComp::prepareFixedSettings()
{
    lookaheadEnabled = 1;
    saturationEnabled = 1;
    lookaheadFraction = 0.05f;
    kneeWidth = 4.0f;
    kneeHalfWidth = 2.0f;
}

void AutoComp::prepare (double newSampleRate, int newMaxBlockSize)
{
    prepareFixedSettings();

    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, newMaxBlockSize);
    numChannels = 1;
    fastReleaseAbove = 10.0f;
    thresholdFloor = -75.0f;
    thresholdReleaseStep = (float) (2.0 / sampleRate);

    const auto channels = (size_t) numChannels;
    detectorLevel.assign (channels, -200.0f);
    thresholdTarget.assign (channels, thresholdFloor);
    threshold.assign (channels, thresholdFloor);
    staticGainReduction.assign (channels, 0.0f);
    gainReduction.assign (channels, 0.0f);
    excessReduction.assign (channels, 0.0f);
    rangeReduction.assign (channels, 0.0f);
    satPeak.assign (channels, -200.0f);
    satLevelHold.assign (channels, -25.0f);
    satLevel.assign (channels, -25.0f);

    for (auto* buffer : { &satBuffer, &compBuffer, &detectorBuffer })
    {
        buffer->setSize (numChannels, 4 * maxBlockSize);
        buffer->clear();
    }

    rangeReleaseCoeff = onePoleCoeff (0.001 * sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) numChannels };
    for (auto* delay : { &dryAlignDelay, &detectorDelay })
    {
        delay->reset();
        delay->prepare (spec);
    }

    detectorLines.resize (channels);
    dryAlignLines.resize (channels);
    for (size_t c = 0; c < channels; ++c)
    {
        detectorLines[c].prepare (detectorDelay.getMaximumDelayInSamples());
        dryAlignLines[c].prepare (dryAlignDelay.getMaximumDelayInSamples());
    }

    shapeScratch.setSize (3, 2 * maxBlockSize);
    shapeScratch.clear();

    if (oversamplerHasStages())
        restartOversampler();

    levelBuffer.setSize (numChannels, maxBlockSize);
    levelBuffer.clear();

    compMakeup.prepare (numChannels, sampleRate, maxBlockSize, 4.0f, 15.0f, 0.0f, 0.2f);
    satMakeup.prepare (numChannels, sampleRate, maxBlockSize, 8.0f, 10.0f, -10.0f, 0.2f);
    chainMakeup.prepare (numChannels, sampleRate, maxBlockSize, 4.0f, 5.0f, -5.0f, 0.1f);

    prepared = 1;
    netGainDb.store (compMakeup.gainDb[0] - (gainReduction[0] + rangeReduction[0]), std::memory_order_relaxed);
}

//==============================================================================
void AutoComp::settMOT (float amount)
{
    const float oldOffset = thresholdOffset;
    const float newOffset = 25.0f * amount;
    thresholdOffset = newOffset;

    if (numChannels > 0)
    {
        // Move the running state with the threshold so the change does not jump.
        const float delta = newOffset - oldOffset;
        const float scale = std::min ((newOffset + 1.0f) / (oldOffset < 0.0f ? 1.0f : oldOffset + 1.0f), 1.5f);

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            thresholdTarget[c] -= delta;
            threshold[c] -= delta;
            gainReduction[c] *= scale;
            compMakeup.gainDb[c] = compMakeup.gainDb[c] * scale + 0.025f * delta;
        }
    }

    stage2Offset = 7.2f * amount;
    stage3Offset = 12.6f * amount;
}

void AutoComp::setAttack (float ms)
{
    attackMs = ms;
    lookaheadMs = lookaheadEnabled != 0 ? lookaheadFraction * ms : 0.0f;
    detectorDelaySamples = (float) ((double) (lookaheadMs * 0.001f) * sampleRate);

    // The look-ahead is part of the attack: the smoothing takes only the rest.
    const float smoothedMs = ms - lookaheadMs;
    attackCoeff = smoothedMs < 0.0001f ? 1.0f : onePoleCoeff ((double) smoothedMs * 0.001 * sampleRate);
}

void AutoComp::setRelease (float ms)
{
    releaseCoeff = ms < 0.0001f ? 1.0f : onePoleCoeff ((double) ms * 0.001 * sampleRate);
}

void AutoComp::setCompMix (float percent)
{
    compMix = percent * 0.01f;
}

void AutoComp::setRange (float db)
{
    rangeDepthDb = db;
    rangeEnabled = db > 0.01f ? 1 : 0;
    rangeThresholdDb = 70.0f - 45.0f * std::sqrt (std::max (db * 0.16666667f, 0.0001f));
}

void AutoComp::setSaturation (float percent)
{
    satDriveDb = std::max (std::min (percent * 0.52f - 40.0f, 12.0f), -40.0f);

    const float t = satDriveDb * 0.01923077f + 0.7692308f;
    const float u = t * t;
    satPostGainDb = u * u * u * 4.8f;
}

void AutoComp::setSatMix (float percent)
{
    satMix = percent * 0.01f;
}

void AutoComp::updateOversampling()
{
    const bool wantOversampling = sampleRate < oversamplingLimitHz;
    const int wantedFactor = wantOversampling ? 2 : 1;

    if (oversamplingReady == 0 || wantedFactor != oversamplingFactor)
    {
        oversamplingFactor = wantedFactor;
        oversamplingStages = wantOversampling ? 1 : 0;

        oversampler.clearOversamplingStages();
        for (int k = 0; k < oversamplingStages; ++k)
        {
            const auto later = (float) (10 * k);
            oversampler.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              k == 0 ? 0.05f : 0.10f, -90.0f + later,
                                              k == 0 ? 0.06f : 0.12f, -75.0f + later);
        }

        // The one stage of twice oversampling, computed by halfBand.
        if (oversamplingStages > 0)
            halfBand.design (0.05f, -90.0f, 0.06f, -75.0f);

        if (oversamplingStages > 0)
            restartOversampler();

        oversamplingLatency = oversamplingStages > 0 ? oversampler.getLatencyInSamples() : 0.0f;
        oversamplingReady = 1;
    }

    const double samplePeriodOs = 1.0 / ((double) oversamplingFactor * sampleRate);
    satPeakReleaseStepOs = satPeakReleaseStep / (float) oversamplingFactor;
    satHoldReleaseStep = (float) (0.4 * samplePeriodOs);
    // 1 / 0.01 s and 1 / 0.05 s, with the times rounded to single precision first.
    satAttackCoeff = (float) (1.0 - std::exp (-100.00000223517424 * samplePeriodOs));
    satLevelCoeff = (float) (1.0 - std::exp (-19.99999970197678 * samplePeriodOs));
    thresholdSmoothCoeff = (float) (1.0 - std::exp (-0.25 / sampleRate));
}

void AutoComp::restartOversampler()
{
    oversampler.reset();
    oversampler.initProcessing ((size_t) std::max (1, maxBlockSize));
    halfBand.reset();
}

//==============================================================================
void AutoComp::process (juce::AudioBuffer<float>& lowBand)
{
    if (prepared == 0 || lowBand.getNumChannels() < numChannels)
        return;

    const int total = lowBand.getNumSamples();
    for (int start = 0; start < total; start += maxBlockSize)
    {
        juce::AudioBuffer<float> chunk (lowBand.getArrayOfWritePointers(), numChannels,
                                        start, std::min (maxBlockSize, total - start));
        processChunk (chunk);
    }

    netGainDb.store (compMakeup.gainDb[0] - (gainReduction[0] + rangeReduction[0]), std::memory_order_relaxed);
}

void AutoComp::processChunk (juce::AudioBuffer<float>& lowBand)
{
    const int n = lowBand.getNumSamples();
    saturationActive = saturationEnabled;

    // The compressor's make-up compares against the input of the whole chain.
    chainMakeup.MeasureRMSin (lowBand);
    for (size_t c = 0; c < (size_t) numChannels; ++c)
        compMakeup.inputLevel[c] = chainMakeup.inputLevel[c];

    auto compressed = firstSamples (compBuffer, numChannels, n);
    for (int c = 0; c < numChannels; ++c)
        compressed.copyFrom (c, 0, lowBand, c, 0, n);

    excessTransferCoeff = sampleRate < 1.0 ? 0.0f : (float) (2205.0000328570604 / sampleRate);
    for (int c = 0; c < numChannels; ++c)
        vmath::levelsDb (lowBand.getReadPointer (c), levelBuffer.getWritePointer (c), n);

    thresholdOffsetBlock = thresholdOffset;
    maxGainReduction = std::max (0.0f, (1.0f - 1.0f / ratio) * thresholdOffset);

    runCompressor (n);

    compMakeup.ApplyMakeup (compressed);
    compMakeup.MeasureRMSout (compressed);
    compMakeup.UpdateMakeupRMS (n);

    // The compressor adds no delay, so dry and wet are mixed sample for sample.
    for (int c = 0; c < numChannels; ++c)
    {
        auto* band = lowBand.getWritePointer (c);
        const auto* wet = compressed.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            band[i] = band[i] + (wet[i] - band[i]) * compMix;
    }

    if (saturationActive != 0)
        runSaturation (lowBand);

    chainMakeup.ApplyMakeup (lowBand);
    chainMakeup.MeasureRMSout (lowBand);
    chainMakeup.UpdateMakeupRMS (n);
}

//==============================================================================
void AutoComp::runCompressor (int n)
{
    for (int c = 0; c < numChannels; ++c)
    {
        // detectorBuffer holds the block's reductions; the gains are then taken in one vector pass.
        auto* reductions = detectorBuffer.getWritePointer (c);
        computeReductions (c, levelBuffer.getReadPointer (c), reductions, n);

        vmath::multiplyByExp (compBuffer.getWritePointer (c), reductions, -dbToNeper, n);
    }
}

void AutoComp::computeReductions (int c, const float* levels, float* reductionsDb, int n)
{
    const auto ch = (size_t) c;
    const float slope = 1.0f - 1.0f / ratio;
    const float fastReleaseStep = 5.0f * thresholdReleaseStep;

    auto& line = detectorLines[ch];
    line.setDelay (std::min (detectorDelaySamples, (float) line.getMaximumDelayInSamples()));

    // The state lives in locals while the block runs.
    float d = detectorLevel[ch];
    float target = thresholdTarget[ch];
    float thresholdDb = threshold[ch];
    float range = rangeReduction[ch];
    float r = gainReduction[ch];
    float staticReduction = staticGainReduction[ch];
    float excess = excessReduction[ch];

    for (int i = 0; i < n; ++i)
    {
        const float x = levels[i];

        // Peak detector: instant rise, fixed fall per sample.
        d = x >= d ? x : d - detectorReleaseStep;
        d = std::max (d, -200.0f);

        // Threshold target: holds the envelope minus the offset, falls slowly, faster when high.
        const float t = d - thresholdOffsetBlock;
        if (t >= target)
        {
            target = t;
        }
        else
        {
            target -= target > fastReleaseAbove ? fastReleaseStep : thresholdReleaseStep;
            if (target < thresholdFloor)
                target = thresholdFloor;
        }

        thresholdDb += (target - thresholdDb) * thresholdSmoothCoeff;

        // Range: attenuate material far below the smoothed peak envelope.
        if (rangeEnabled != 0 && thresholdDb + thresholdOffsetBlock - rangeThresholdDb > x)
            range += (rangeDepthDb - range) * attackCoeff;
        else
            range -= rangeReleaseCoeff * range;

        // The gain computer sees the detector late; the audio is not delayed.
        line.push (d);
        const float delayed = line.pop();

        staticReduction = gainCurve (delayed - thresholdDb);
        r += (staticReduction - r) * (staticReduction > r ? attackCoeff : releaseCoeff);

        // Reduction beyond the limit is moved, a share per sample, into a higher threshold.
        if (r > maxGainReduction)
        {
            const float q = (r - maxGainReduction) * excessTransferCoeff;
            excess = q;
            thresholdDb += slope > 0.1f ? q / slope : q * 10.0f;
            r -= q;
            if (r < 0.0f)
                r = 0.0f;
        }

        reductionsDb[i] = r + range;
    }

    detectorLevel[ch] = d;
    thresholdTarget[ch] = target;
    threshold[ch] = thresholdDb;
    rangeReduction[ch] = range;
    gainReduction[ch] = r;
    staticGainReduction[ch] = staticReduction;
    excessReduction[ch] = excess;
}

float AutoComp::gainCurve (float overshoot) const
{
    const float g1 = knee (overshoot);
    const float e2 = (g1 * -0.3f - stage2Offset) + overshoot;
    const float g2 = knee (e2);
    const float e3 = (overshoot - stage3Offset) + (g2 + g1) * -0.3f;
    const float g3 = knee (e3);
    return g3 + g2 + g1;
}

float AutoComp::knee (float v) const
{
    const float slope = 1.0f - 1.0f / ratio;
    if (v < -kneeHalfWidth)
        return 0.0f;
    if (v <= kneeHalfWidth)
    {
        const float u = v + kneeHalfWidth;
        return u * u * slope / (2.0f * kneeWidth);
    }
    return slope * v;
}

//==============================================================================
void AutoComp::runSaturation (juce::AudioBuffer<float>& lowBand)
{
    const int n = lowBand.getNumSamples();
    auto saturated = firstSamples (satBuffer, numChannels, n);
    for (int c = 0; c < numChannels; ++c)
        saturated.copyFrom (c, 0, lowBand, c, 0, n);

    satMakeup.MeasureRMSin (saturated);

    const bool oversampled = oversamplingFactor >= 2;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = saturated.getWritePointer (c);

        if (oversampled)
        {
            auto* up = shapeScratch.getWritePointer (0);
            halfBand.processUp (samples, up, n);
            shapeSamples (c, up, 2 * n);
            halfBand.processDown (up, samples, n);
        }
        else
        {
            shapeSamples (c, samples, n);
        }
    }

    // Output gain, ramped from the previous block's setting.
    const float g0 = std::exp (satPostGainDbPrev * dbToNeper);
    const float g1 = std::exp (satPostGainDb * dbToNeper);
    const float increment = (g1 - g0) / (float) n;
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = saturated.getWritePointer (c);
        float g = g0;
        for (int i = 0; i < n; ++i)
        {
            samples[i] *= g;
            g += increment;
        }
    }
    satPostGainDbPrev = satPostGainDb;

    satMakeup.ApplyMakeup (saturated);
    satMakeup.MeasureRMSout (saturated);
    satMakeup.UpdateMakeupRMS (n);

    // The dry path waits for the oversampler's filters.
    if (oversamplingLatency > 0.001f)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = dryAlignLines[(size_t) c];
            line.setDelay (std::min (oversamplingLatency, (float) line.getMaximumDelayInSamples()));
            line.process (lowBand.getWritePointer (c), n);
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto* band = lowBand.getWritePointer (c);
        const auto* wet = saturated.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            band[i] = wet[i] * satMix + band[i] * (1.0f - satMix);
    }
}

void AutoComp::shapeSamples (int c, float* samples, int m)
{
    const auto ch = (size_t) c;
    auto* levels = shapeScratch.getWritePointer (1);
    auto* exponents = shapeScratch.getWritePointer (2);

    vmath::levelsDb (samples, levels, m);

    // The tracked level, sample by sample; the hold may sink only while the stage is not boosting much
    // (the make-up gain changes between blocks only).
    const bool holdMaySink = satMakeup.gainDb[ch] + satPostGainDb < 1.0f;
    const float keep = 1.0f - satAttackCoeff;
    float e = satPeak[ch];
    float h = satLevelHold[ch];
    float level = satLevel[ch];

    for (int j = 0; j < m; ++j)
    {
        const float lvl = levels[j];

        // Peak detector of the oversampled signal.
        if (lvl >= e)
            e = e * keep + lvl * satAttackCoeff;
        else
            e = e - satPeakReleaseStepOs;
        e = std::max (e, -200.0f);

        // Level hold: follows rises at once, sinks slowly.
        if (e >= h)
        {
            level += e - h;
            h = e;
        }
        else if (holdMaySink)
        {
            h = h - satHoldReleaseStep;
        }
        if (h < -60.0f)
            h = -60.0f;

        if (h > level)
            level += (h - level) * satLevelCoeff;
        else
            level = h;

        exponents[j] = (satDriveDb - level) * dbToNeper;
    }

    satPeak[ch] = e;
    satLevelHold[ch] = h;
    satLevel[ch] = level;

    clipWithDrive (samples, exponents, m);
}
