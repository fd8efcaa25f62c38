/*
 * Computes a reference model of the low-band compressor and saturator, one sample at a time.
 * prepare sizes the per-channel state and work buffers and must run before the setters, because
 * they turn user units into coefficients from the sample rate; updateOversampling then builds the
 * oversampler and the saturation coefficients. process cuts the band into chunks of at most the
 * prepared block size. Each chunk is compressed against a peak detector, mixed with the dry band,
 * and, while saturation is on, passed through a soft clipper at twice the rate below 160 kHz. The
 * chain make-up then runs last. The threshold follows the detected peak minus an offset, so the
 * reduction is measured against the recent loudest level.
 */
#include "ReferenceAutoComp.h"

#include <algorithm>
#include <cmath>

namespace reference
{

namespace
{
constexpr float dbToNeper = 0.115129255f; // ln(10) / 20: exp (dB * this) == 10^(dB / 20)
// levelDb clamps to this, so a zero sample reads as -420 dB, well below the -200 dB floor that the
// detectors hold.
constexpr float silenceFloor = 1.0e-21f;
// Below this rate the saturation runs at twice the rate; at or above it, it runs without
// oversampling.
constexpr double oversamplingLimitHz = 160000.0;

// Peak level of one sample in dB, finite even for silence.
float levelDb (float sample) noexcept
{
    return 20.0f * std::log10 (std::max (std::abs (sample), silenceFloor));
}

/** The first n samples of a presized work buffer, without touching its allocation. */
juce::AudioBuffer<float> firstSamples (juce::AudioBuffer<float>& buffer, int numChannels, int n)
{
    // The returned buffer refers to the work buffer's memory without owning it, so n must not
    // exceed that buffer's size.
    return { buffer.getArrayOfWritePointers(), numChannels, n };
}

/** One-pole coefficient for a time given in samples at the sample rate. */
float onePoleCoeff (double timeInSamples)
{
    // Computes 1 - exp(-1 / T), clamped to [0, 1]: T = 44.1 samples (1 ms at 44.1 kHz) gives about
    // 0.0224, and T = 0 gives 1, an instant step.
    return (float) juce::jlimit (0.0, 1.0, 1.0 - std::exp (-1.0 / timeInSamples));
}
} // namespace

AutoComp::AutoComp() = default;

// Look-ahead takes 5 % of the attack time, and the knee spans 4 dB, 2 dB either side of the
// threshold.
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
    // At least 1, so the chunk loop in process always advances.
    maxBlockSize = std::max (1, newMaxBlockSize);
    // Each instance is mono; several channels need one instance each.
    numChannels = 1;
    fastReleaseAbove = 10.0f;
    thresholdFloor = -75.0f;
    // The threshold target falls 2 dB per second, about 4.5e-5 dB per sample at 44.1 kHz.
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
    // The saturation level and its hold both start at -25 dB.
    satLevelHold.assign (channels, -25.0f);
    satLevel.assign (channels, -25.0f);

    for (auto* buffer : { &satBuffer, &compBuffer, &detectorBuffer })
    {
        buffer->setSize (numChannels, 4 * maxBlockSize);
        buffer->clear();
    }

    // The range reduction recovers with a 1 ms time constant.
    rangeReleaseCoeff = onePoleCoeff (0.001 * sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) numChannels };
    for (auto* delay : { &dryAlignDelay, &detectorDelay })
    {
        delay->reset();
        delay->prepare (spec);
    }

    // Only rebuilds a filter set that exists; updateOversampling adds the stages.
    if (oversamplerHasStages())
        restartOversampler();

    levelBuffer.setSize (numChannels, maxBlockSize);
    levelBuffer.clear();

    // Three separate make-ups: one after the compressor, one after the saturation and one over the
    // whole chain, each measured and applied around its own stage in processChunk.
    compMakeup.prepare (numChannels, sampleRate, maxBlockSize, 4.0f, 15.0f, 0.0f, 0.2f);
    satMakeup.prepare (numChannels, sampleRate, maxBlockSize, 8.0f, 10.0f, -10.0f, 0.2f);
    chainMakeup.prepare (numChannels, sampleRate, maxBlockSize, 4.0f, 5.0f, -5.0f, 0.1f);

    prepared = 1;
    // Make-up minus gain and range reduction of channel 0, stored with relaxed ordering.
    netGainDb.store (compMakeup.gainDb[0] - (gainReduction[0] + rangeReduction[0]), std::memory_order_relaxed);
}

//==============================================================================
void AutoComp::settMOT (float amount)
{
    // Amount 0 to 1 sets a 0 to 25 dB offset between the detected peak and the threshold.
    const float oldOffset = thresholdOffset;
    const float newOffset = 25.0f * amount;
    thresholdOffset = newOffset;

    if (numChannels > 0)
    {
        // Move the running state with the threshold so the change does not jump.
        const float delta = newOffset - oldOffset;
        // Reduction and make-up are scaled by the ratio of the offsets plus one, capped at 1.5:
        // going from 10 to 15 dB gives 16 / 11 ≈ 1.45, and from 0 to 25 dB gives 26, capped to
        // 1.5.
        const float scale = std::min ((newOffset + 1.0f) / (oldOffset < 0.0f ? 1.0f : oldOffset + 1.0f), 1.5f);

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            thresholdTarget[c] -= delta;
            threshold[c] -= delta;
            gainReduction[c] *= scale;
            compMakeup.gainDb[c] = compMakeup.gainDb[c] * scale + 0.025f * delta;
        }
    }

    // The second and third knees in gainCurve start this far past the first, and they scale with
    // the same amount.
    stage2Offset = 7.2f * amount;
    stage3Offset = 12.6f * amount;
}

void AutoComp::setAttack (float ms)
{
    attackMs = ms;
    // A 65 ms attack gives a 3.25 ms look-ahead (about 143.3 samples at 44.1 kHz), which leaves
    // 61.75 ms for the smoothing.
    lookaheadMs = lookaheadEnabled != 0 ? lookaheadFraction * ms : 0.0f;
    detectorDelaySamples = (float) ((double) (lookaheadMs * 0.001f) * sampleRate);

    // The look-ahead is part of the attack: the smoothing takes only the rest.
    const float smoothedMs = ms - lookaheadMs;
    // A remainder near zero means an instant attack.
    attackCoeff = smoothedMs < 0.0001f ? 1.0f : onePoleCoeff ((double) smoothedMs * 0.001 * sampleRate);
}

void AutoComp::setRelease (float ms)
{
    // Near zero gives a coefficient of 1, so the release is instant.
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
    // The floor's threshold sits this far below the envelope: 1.5 dB gives 70 - 45 · sqrt(0.25) =
    // 47.5 dB.
    rangeThresholdDb = 70.0f - 45.0f * std::sqrt (std::max (db * 0.16666667f, 0.0001f));
}

void AutoComp::setSaturation (float percent)
{
    // 50 % gives 26 - 40 = -14 dB of drive; 100 % reaches the 12 dB limit.
    satDriveDb = std::max (std::min (percent * 0.52f - 40.0f, 12.0f), -40.0f);

    // t maps drive -40 dB to 0 and 12 dB to 1, so the post gain is 4.8 · t^6 dB: -14 dB drive
    // gives t = 0.5 and 0.075 dB.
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

    // The filters are rebuilt only on the first call or when the factor changes; the coefficients
    // below are recomputed on every call.
    if (oversamplingReady == 0 || wantedFactor != oversamplingFactor)
    {
        oversamplingFactor = wantedFactor;
        oversamplingStages = wantOversampling ? 1 : 0;

        oversampler.clearOversamplingStages();
        for (int k = 0; k < oversamplingStages; ++k)
        {
            const auto later = (float) (10 * k);
            // Half-band polyphase IIR stages; each stage doubles the rate.
            oversampler.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              k == 0 ? 0.05f : 0.10f, -90.0f + later,
                                              k == 0 ? 0.06f : 0.12f, -75.0f + later);
        }

        if (oversamplingStages > 0)
            restartOversampler();

        // The dry path in runSaturation is delayed by this latency.
        oversamplingLatency = oversamplingStages > 0 ? oversampler.getLatencyInSamples() : 0.0f;
        oversamplingReady = 1;
    }

    // shapeSample runs at the oversampled rate, so its steps and coefficients are per oversampled
    // sample; dividing the peak step by the factor keeps its fall per second the same.
    const double samplePeriodOs = 1.0 / ((double) oversamplingFactor * sampleRate);
    satPeakReleaseStepOs = satPeakReleaseStep / (float) oversamplingFactor;
    satHoldReleaseStep = (float) (0.4 * samplePeriodOs);
    // 1 / 0.01 s and 1 / 0.05 s, with the times rounded to single precision first.
    satAttackCoeff = (float) (1.0 - std::exp (-100.00000223517424 * samplePeriodOs));
    satLevelCoeff = (float) (1.0 - std::exp (-19.99999970197678 * samplePeriodOs));
    // The threshold smoothing runs at the base rate, with a 4 s time constant.
    thresholdSmoothCoeff = (float) (1.0 - std::exp (-0.25 / sampleRate));
}

void AutoComp::restartOversampler()
{
    oversampler.reset();
    // processSamplesUp then accepts blocks of up to maxBlockSize samples.
    oversampler.initProcessing ((size_t) std::max (1, maxBlockSize));
}

//==============================================================================
void AutoComp::process (juce::AudioBuffer<float>& lowBand)
{
    // Does nothing when not prepared or when the buffer has fewer channels than the model.
    if (prepared == 0 || lowBand.getNumChannels() < numChannels)
        return;

    const int total = lowBand.getNumSamples();
    for (int start = 0; start < total; start += maxBlockSize)
    {
        // The chunk refers into lowBand at offset start: 1000 samples with a maximum of 512 give
        // chunks of 512 and 488, so the work buffers never overflow.
        juce::AudioBuffer<float> chunk (lowBand.getArrayOfWritePointers(), numChannels,
                                        start, std::min (maxBlockSize, total - start));
        processChunk (chunk);
    }

    netGainDb.store (compMakeup.gainDb[0] - (gainReduction[0] + rangeReduction[0]), std::memory_order_relaxed);
}

void AutoComp::processChunk (juce::AudioBuffer<float>& lowBand)
{
    const int n = lowBand.getNumSamples();
    // The saturation switch is read once per chunk.
    saturationActive = saturationEnabled;

    // The compressor's make-up compares against the input of the whole chain.
    chainMakeup.MeasureRMSin (lowBand);
    for (size_t c = 0; c < (size_t) numChannels; ++c)
        compMakeup.inputLevel[c] = chainMakeup.inputLevel[c];

    auto compressed = firstSamples (compBuffer, numChannels, n);
    auto detector = firstSamples (detectorBuffer, numChannels, n);
    for (int c = 0; c < numChannels; ++c)
    {
        compressed.copyFrom (c, 0, lowBand, c, 0, n);
        detector.copyFrom (c, 0, lowBand, c, 0, n);
    }

    // Share of the excess reduction moved per sample: 0.05 at 44.1 kHz and about 0.023 at 96 kHz;
    // zero when the rate is below 1.
    excessTransferCoeff = sampleRate < 1.0 ? 0.0f : (float) (2205.0000328570604 / sampleRate);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = detector.getReadPointer (c);
        // One dB level per sample, which runCompressor reads in place of the audio.
        auto* levels = levelBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            levels[i] = levelDb (in[i]);
    }

    thresholdOffsetBlock = thresholdOffset;
    // The reduction is limited to slope times offset: with a ratio of 4 and a 25 dB offset that is
    // 0.75 · 25 = 18.75 dB.
    maxGainReduction = std::max (0.0f, (1.0f - 1.0f / ratio) * thresholdOffset);

    runCompressor (n);

    compMakeup.ApplyMakeup (compressed);
    compMakeup.MeasureRMSout (compressed);
    compMakeup.UpdateMakeupRMS (n);

    // The compressor adds no delay, so dry and wet are mixed sample for sample.
    for (int c = 0; c < numChannels; ++c)
    {
        // A mix of 0 keeps the dry band and 1 gives only the compressed one.
        auto* band = lowBand.getWritePointer (c);
        const auto* wet = compressed.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            band[i] = band[i] + (wet[i] - band[i]) * compMix;
    }

    // The saturation works on the mixed band, not on the compressed signal alone.
    if (saturationActive != 0)
        runSaturation (lowBand);

    // Compared against the input level measured at the start of the chunk.
    chainMakeup.ApplyMakeup (lowBand);
    chainMakeup.MeasureRMSout (lowBand);
    chainMakeup.UpdateMakeupRMS (n);
}

//==============================================================================
void AutoComp::runCompressor (int n)
{
    for (int c = 0; c < numChannels; ++c)
    {
        // compBuffer holds the copy of the band and is scaled in place by the gain for each
        // sample.
        const auto* levels = levelBuffer.getReadPointer (c);
        auto* samples = compBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            samples[i] *= compressSample (c, levels[i]);
    }
}

float AutoComp::compressSample (int c, float x)
{
    const auto ch = (size_t) c;
    const float slope = 1.0f - 1.0f / ratio;

    // Peak detector: instant rise, fixed fall per sample.
    float d = x >= detectorLevel[ch] ? x : detectorLevel[ch] - detectorReleaseStep;
    // The floor stops a silent input (-420 dB) from pulling the detector down without end.
    d = std::max (d, -200.0f);
    detectorLevel[ch] = d;

    // Threshold target: holds the envelope minus the offset, falls slowly, faster when high.
    float& target = thresholdTarget[ch];
    const float t = d - thresholdOffsetBlock;
    if (t >= target)
    {
        target = t;
    }
    else
    {
        // Above 10 dB the target falls five times faster, and it never drops below the -75 dB
        // floor.
        target -= target > fastReleaseAbove ? 5.0f * thresholdReleaseStep : thresholdReleaseStep;
        if (target < thresholdFloor)
            target = thresholdFloor;
    }

    // The threshold glides toward the target, so the jumps in the target are smoothed out.
    threshold[ch] += (target - threshold[ch]) * thresholdSmoothCoeff;

    // Range: attenuate material far below the smoothed peak envelope.
    float& range = rangeReduction[ch];
    // Active while the level is more than rangeThresholdDb below the peak envelope (the threshold
    // plus the offset); the range moves toward its depth at the attack speed.
    if (rangeEnabled != 0 && threshold[ch] + thresholdOffsetBlock - rangeThresholdDb > x)
        range += (rangeDepthDb - range) * attackCoeff;
    else
        range -= rangeReleaseCoeff * range;

    // The gain computer sees the detector late; the audio is not delayed.
    detectorDelay.pushSample (c, d);
    // The look-ahead is clamped to the delay line's capacity.
    const float maxDelay = (float) detectorDelay.getMaximumDelayInSamples();
    const float delayed = detectorDelay.popSample (c, std::min (detectorDelaySamples, maxDelay));

    // The overshoot of the delayed level over the threshold runs through three chained knees.
    const float staticReduction = gainCurve (delayed - threshold[ch]);
    staticGainReduction[ch] = staticReduction;

    float r = gainReduction[ch];
    // Rising reduction uses the attack coefficient and falling reduction the release coefficient.
    r += (staticReduction - r) * (staticReduction > r ? attackCoeff : releaseCoeff);

    // Reduction beyond the limit is moved, a share per sample, into a higher threshold.
    if (r > maxGainReduction)
    {
        // With r = 20, a limit of 18.75 and a share of 0.05, q = 0.0625, so the threshold rises by
        // about 0.083 at slope 0.75 and r becomes 19.9375.
        const float q = (r - maxGainReduction) * excessTransferCoeff;
        excessReduction[ch] = q;
        // At a slope of 0.1 or less the factor is fixed at 10, so one step never exceeds ten times
        // q.
        threshold[ch] += slope > 0.1f ? q / slope : q * 10.0f;
        r -= q;
        if (r < 0.0f)
            r = 0.0f;
    }
    gainReduction[ch] = r;

    // Converts the total dB reduction to a linear gain: 6 dB gives about 0.501.
    return std::exp ((r + range) * -dbToNeper);
}

float AutoComp::gainCurve (float overshoot) const
{
    // Each later stage sees the overshoot minus 0.3 of the earlier stages' reduction and its own
    // offset; the result is the sum of all three.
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
    // Quadratic inside ±2 dB, linear above: at v = 2, u = 4 gives 16 · slope / 8 = 2 · slope, the
    // same as the linear branch, so the curve is continuous.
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
    // The saturation works on a copy, so the dry band stays intact for the final mix.
    auto saturated = firstSamples (satBuffer, numChannels, n);
    for (int c = 0; c < numChannels; ++c)
        saturated.copyFrom (c, 0, lowBand, c, 0, n);

    satMakeup.MeasureRMSin (saturated);

    juce::dsp::AudioBlock<float> baseBlock (saturated);
    const bool oversampled = oversamplingFactor >= 2;
    // Upsampling gives a block twice as long; processSamplesDown writes the result back into the
    // copy.
    auto working = oversampled ? oversampler.processSamplesUp (baseBlock) : baseBlock;

    for (size_t c = 0; c < working.getNumChannels(); ++c)
    {
        auto* y = working.getChannelPointer (c);
        for (size_t i = 0; i < working.getNumSamples(); ++i)
            y[i] = shapeSample ((int) c, y[i]);
    }

    if (oversampled)
        oversampler.processSamplesDown (baseBlock);

    // Output gain, ramped from the previous block's setting.
    const float g0 = std::exp (satPostGainDbPrev * dbToNeper);
    const float g1 = std::exp (satPostGainDb * dbToNeper);
    // The gain ramps linearly and reaches the new setting at the first sample of the next block.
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
        // Delaying the dry band by the filter latency lines it up with the saturated signal before
        // the mix.
        dryAlignDelay.setDelay (std::min (oversamplingLatency, (float) dryAlignDelay.getMaximumDelayInSamples()));
        juce::dsp::AudioBlock<float> dryBlock (lowBand);
        dryAlignDelay.process (juce::dsp::ProcessContextReplacing<float> (dryBlock));
    }

    for (int c = 0; c < numChannels; ++c)
    {
        // The saturated and delayed dry signals are crossfaded by satMix.
        auto* band = lowBand.getWritePointer (c);
        const auto* wet = saturated.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            band[i] = wet[i] * satMix + band[i] * (1.0f - satMix);
    }
}

float AutoComp::shapeSample (int c, float y)
{
    const auto ch = (size_t) c;
    // The level is taken from the oversampled sample.
    const float lvl = levelDb (y);

    // Peak detector of the oversampled signal.
    float e = satPeak[ch];
    // Rises are smoothed with the 10 ms coefficient; falls drop by a fixed step per sample.
    if (lvl >= e)
        e = e * (1.0f - satAttackCoeff) + lvl * satAttackCoeff;
    else
        e = e - satPeakReleaseStepOs;
    e = std::max (e, -200.0f);
    satPeak[ch] = e;

    // Level hold: follows rises at once, sinks slowly only while the stage is not boosting much.
    float h = satLevelHold[ch];
    if (e >= h)
    {
        // satLevel takes the same jump as the hold, so the clipper's input gain reacts at once.
        satLevel[ch] += e - h;
        h = e;
        satLevelHold[ch] = h;
    }
    else if (satMakeup.gainDb[ch] + satPostGainDb < 1.0f)
    {
        h = h - satHoldReleaseStep;
        satLevelHold[ch] = h;
    }
    if (h < -60.0f)
    {
        satLevelHold[ch] = -60.0f;
        h = -60.0f;
    }

    // The level rises with 50 ms smoothing but falls to the hold at once.
    if (h > satLevel[ch])
        satLevel[ch] += (h - satLevel[ch]) * satLevelCoeff;
    else
        satLevel[ch] = h;

    // Drive the tracked level to satDriveDb into the clipper, then undo the drive.
    const float k = std::exp ((satDriveDb - satLevel[ch]) * dbToNeper);
    // Drive -14 dB at a level of -20 dB gives k ≈ 2, so the clipper sees the signal 6 dB hotter
    // and the result is divided back down.
    return softClip (y, k);
}

float AutoComp::softClip (float y, float k) noexcept
{
    // tanh(y · k) / k leaves small signals nearly unchanged and limits large ones to 1 / k.
    const float v = y * k;

    if (std::abs (v) < 1.0e5f)
        return juce::dsp::FastMathApproximations::tanh (v) / k;

    // Products of 1e5 or more are recomputed in double precision.
    const double wide = (double) y * (double) k;
    return (float) (juce::dsp::FastMathApproximations::tanh (wide) / (double) k);
}
} // namespace reference
