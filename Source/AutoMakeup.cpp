/*
 * Holds a make-up gain per channel that follows the level lost or gained by a processing stage.
 * prepare sizes the per-channel vectors and the meters. The measure functions fill inputLevel and
 * outputLevel from the RMS meters. UpdateMakeupRMS or UpdateMakeupLUFS copies gainDb into
 * previousGainDb and then moves gainDb towards the input-minus-output difference. ApplyMakeup then
 * ramps each channel from previousGainDb to gainDb, so each block is ramped across exactly the
 * last update's change. rampGain and blockFactors keep their last results, so an unchanged dB
 * value or block size costs no new exp or division.
 */
#include "AutoMakeup.h"
#include "VectorMath.h"

#include <cmath>
#include <limits>

namespace
{
// Input levels below this count as silence, where an update may only pull the gain back towards 0
// dB.
constexpr float silenceDb = -120.0f;
// UpdateMakeupLUFS skips the rate limit for loudness differences of this many dB or more.
constexpr float unlimitedLoudnessStepDb = 2.0f;

float decibelsToGain (float dB) noexcept
{
   #if defined (__GLIBC__)
    // 10^(dB/20), so -6 dB gives about 0.501; exp10f is a GNU extension, hence the guard.
    return exp10f (0.05f * dB);
   #else
    return std::pow (10.0f, 0.05f * dB);
   #endif
}

/** One-pole coefficient for a time constant in seconds, within 0 .. 1. */
float smoothingCoefficient (float timeSeconds, float rate) noexcept
{
    // Time constants under 0.1 microsecond give 1, which means no smoothing; this also avoids
    // dividing by zero.
    if (timeSeconds < 1.0e-7f)
        return 1.0f;

    // For example, 0.1 s at 48000 Hz gives 1 - exp(-1/4800), about 0.000208 per sample.
    return juce::jlimit (0.0f, 1.0f, 1.0f - std::exp (-1.0f / (timeSeconds * rate)));
}
}

void AutoMakeup::prepare (int newNumChannels, double newSampleRate, int newMaxBlockSize, float timeConstant,
                          float newMaxGainDb, float newMinGainDb, float newMaxRateDbPerSecond)
{
    // A negative count becomes 0, so the vectors below are sized 0 and the loops do nothing.
    newNumChannels = juce::jmax (0, newNumChannels);

    // Only the channel count, rate or block size trigger a reset; a new time constant, gain range
    // or rate takes effect while the current gains are kept.
    if (newNumChannels != numChannels || (double) sampleRate != newSampleRate || newMaxBlockSize != maxBlockSize)
        needsReset = 1;

    numChannels = newNumChannels;
    sampleRate = (float) newSampleRate;
    maxBlockSize = newMaxBlockSize;

    smoothingCoeff = smoothingCoefficient (timeConstant, sampleRate);

    maxGainDb = newMaxGainDb;
    minGainDb = newMinGainDb;
    maxRateDbPerSecond = newMaxRateDbPerSecond;

    // All per-channel state restarts here. Levels start at -200, below silenceDb, so the silence
    // rule holds until the meters report. rampDb starts as NaN, so the first rampGain always
    // computes.
    if (prepared == 0 || needsReset != 0)
    {
        const auto channels = (size_t) numChannels;
        inputLevel.assign (channels, -200.0f);
        outputLevel.assign (channels, -200.0f);
        gainDb.assign (channels, 0.0f);
        previousGainDb.assign (channels, 0.0f);
        rampDb.assign (channels, std::numeric_limits<float>::quiet_NaN());
        rampGainOfDb.assign (channels, 1.0f);

        inputLoudnessMeter.prepare (numChannels, newSampleRate, maxBlockSize);
        outputLoudnessMeter.prepare (numChannels, newSampleRate, maxBlockSize);
        inputRms.prepare (numChannels, newSampleRate);
        outputRms.prepare (numChannels, newSampleRate);
    }

    needsReset = 0;
    prepared = 1;
}

void AutoMakeup::MeasureRMSin (const juce::AudioBuffer<float>& buffer)
{
    measure (buffer, false);
}

void AutoMakeup::MeasureRMSout (const juce::AudioBuffer<float>& buffer)
{
    measure (buffer, true);
}

void AutoMakeup::measureRMSPair (AutoMakeup& first, const juce::AudioBuffer<float>& firstBuffer,
                                 AutoMakeup& second, const juce::AudioBuffer<float>& secondBuffer, bool output)
{
    // If either is unprepared, each falls back to its own measure, which does nothing for the
    // unprepared one.
    if (first.prepared == 0 || second.prepared == 0)
    {
        first.measure (firstBuffer, output);
        second.measure (secondBuffer, output);
        return;
    }

    // Both meters are accumulated in one pass, then each reads its own levels.
    RMS_ST::accumulatePair (first.meter (output), firstBuffer, second.meter (output), secondBuffer);
    first.readLevels (output);
    second.readLevels (output);
}

void AutoMakeup::measure (const juce::AudioBuffer<float>& buffer, bool output)
{
    if (prepared == 0)
        return;

    meter (output).accumulate (buffer);
    readLevels (output);
}

void AutoMakeup::readLevels (bool output)
{
    auto& levels = output ? outputLevel : inputLevel;
    // levels was sized to numChannels in prepare, so c stays in range.
    for (int c = 0; c < numChannels; ++c)
        levels[(size_t) c] = meter (output).getRMSlevel (c);
}

void AutoMakeup::ApplyMakeup (juce::AudioBuffer<float>& buffer)
{
    // A cleared buffer is left untouched: it stays silent and the ramp is skipped.
    if (prepared == 0 || buffer.hasBeenCleared())
        return;

    // Only channels that both the buffer and the gain vectors have are ramped.
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        const auto ch = (size_t) c;
        // A block's start dB equals the last block's end dB, so this call hits the cache and only
        // the end gain is recomputed.
        const float startGain = rampGain (ch, previousGainDb[ch]);
        applyGainRamp (buffer, c, startGain, rampGain (ch, gainDb[ch]));
    }
}

float AutoMakeup::rampGain (size_t channel, float dB) noexcept
{
    if (channel >= rampDb.size())
        return decibelsToGain (dB);

    // NaN never compares equal, so it is never taken from the cache.
    if (dB != rampDb[channel])
    {
        rampDb[channel] = dB;
        rampGainOfDb[channel] = decibelsToGain (dB);
    }

    return rampGainOfDb[channel];
}

const AutoMakeup::BlockFactors& AutoMakeup::blockFactors (int n) noexcept
{
    // Any change of block size, rate, smoothing or maximum rate rebuilds the factors.
    if (n != factors.n || sampleRate != factors.rate || smoothingCoeff != factors.smoothing
        || maxRateDbPerSecond != factors.maxRate)
    {
        // blockCoeff approximates n one-pole steps. maxStep is the dB per second divided by blocks
        // per second: 48000 Hz, n = 480 and 10 dB/s give 100 blocks/s and 0.1 dB per block.
        const float blockRate = sampleRate * (1.0f / (float) n);
        factors = { n, sampleRate, smoothingCoeff, maxRateDbPerSecond,
                    smoothingCoeff * (float) n, maxRateDbPerSecond / blockRate };
    }

    return factors;
}

void AutoMakeup::applyGainRamp (juce::AudioBuffer<float>& buffer, int channel, float startGain, float endGain) noexcept
{
    const int n = buffer.getNumSamples();

    if (n <= 0 || buffer.hasBeenCleared())
        return;

    // What the buffer's ramp does, with the products in the widest vector lanes.
    if (startGain != endGain)
        vmath::multiplyByRamp (buffer.getWritePointer (channel), n, startGain, (endGain - startGain) / (float) n);
    else if (startGain == 0.0f)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), n);
    else if (startGain != 1.0f)
        vmath::multiply (buffer.getWritePointer (channel), startGain, n);
}

float AutoMakeup::limitStep (float step, float maxStep) noexcept
{
    // No allowed movement at all (also avoids 0 / 0).
    if (! (maxStep > 0.0f))
        return 0.0f;

    // Soft limit: small steps pass almost unchanged, large ones approach maxStep. With maxStep
    // 0.1, a step of 0.05 gives about 0.046 and a step of 1 gives about 0.1.
    return maxStep * juce::dsp::FastMathApproximations::tanh (step / maxStep);
}

void AutoMakeup::moveGain (size_t channel, float step) noexcept
{
    auto& gain = gainDb[channel];
    // The step is added first and the sum is clamped, so the gain never leaves minGainDb ..
    // maxGainDb whatever the step.
    gain += step;

    if (gain < minGainDb)
        gain = minGainDb;
    else if (gain > maxGainDb)
        gain = maxGainDb;
}

void AutoMakeup::UpdateMakeupRMS (int n)
{
    if (prepared == 0 || n <= 0)
        return;

    const auto& block = blockFactors (n);
    const float blockCoeff = block.blockCoeff;
    const float maxStep = block.maxStep;

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        // Saved before moving, so ApplyMakeup ramps across this update's change.
        previousGainDb[c] = gainDb[c];

        // A louder input raises the gain. With input -20, output -23 and blockCoeff 0.1 the step
        // is 0.3 dB, which limitStep with maxStep 0.1 turns into about 0.0995.
        float step = (inputLevel[c] - outputLevel[c]) * blockCoeff;

        // In silence the gain may return towards 0 dB but not move away from it.
        if (inputLevel[c] < silenceDb && previousGainDb[c] * step > 0.0f)
            step = 0.0f;

        moveGain (c, limitStep (step, maxStep));
    }
}

void AutoMakeup::UpdateMakeupLUFS (int n)
{
    // The update reads and writes index 0, so zero channels must be excluded.
    if (prepared == 0 || n <= 0 || numChannels <= 0)
        return;

    // These are the same factors blockFactors computes, here worked out on every call.
    const float blockRate = sampleRate / (float) n;
    const float blockCoeff = (float) n * smoothingCoeff;

    previousGainDb[0] = gainDb[0];

    // Relaxed loads are enough, since the owner writes both values on this same audio thread.
    const float input = inputLoudness.load (std::memory_order_relaxed);
    const float difference = input - outputLoudness.load (std::memory_order_relaxed);
    float step = blockCoeff * difference;

    if (input < silenceDb && previousGainDb[0] * step > 0.0f)
        step = 0.0f;

    // Large differences (a changed setting, not drift) are followed at full speed.
    if (std::abs (difference) < unlimitedLoudnessStepDb)
        step = limitStep (step, maxRateDbPerSecond / blockRate);

    moveGain (0, step);

    // Every channel gets channel 0's gain, so ApplyMakeup ramps all channels alike.
    for (size_t c = 1; c < (size_t) numChannels; ++c)
    {
        gainDb[c] = gainDb[0];
        previousGainDb[c] = previousGainDb[0];
    }
}
