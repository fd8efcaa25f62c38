#pragma once

#include "LevelMeasure.h"

#include <atomic>
#include <vector>

/**
    Keeps the level after a processing stage equal to the level before it: a
    make-up gain in dB moves slowly towards the measured difference, limited in
    speed (soft, by a rational tanh) and in range, and is applied as a ramp from
    the previous block's gain to the current one.

    Per block the owner calls MeasureRMSin on the stage's input, processes,
    calls ApplyMakeup and MeasureRMSout on the stage's output, then one of the
    updates. Everything runs on the audio thread; the editor only reads
    gainDb[0], inputLoudness and outputLoudness.
*/
class AutoMakeup
{
public:
    AutoMakeup() = default;

    /** Takes new settings; gains and meters are reset only on the first call and
        when the channel count, sample rate or maximum block size changed. */
    void prepare (int numChannels, double sampleRate, int maxBlockSize, float timeConstant,
                  float maxGainDb, float minGainDb, float maxRateDbPerSecond);

    /** Measures the stage's input into inputLevel. */
    void MeasureRMSin (const juce::AudioBuffer<float>& buffer);

    /** Measures the stage's output into outputLevel. */
    void MeasureRMSout (const juce::AudioBuffer<float>& buffer);

    /** first.MeasureRMSin (firstBuffer) and second.MeasureRMSin (secondBuffer), or with output
        MeasureRMSout, the two stages' meters side by side (RMS_ST::accumulatePair). */
    static void measureRMSPair (AutoMakeup& first, const juce::AudioBuffer<float>& firstBuffer,
                                AutoMakeup& second, const juce::AudioBuffer<float>& secondBuffer, bool output);

    /** Ramps each channel's gain from previousGainDb to gainDb over the block. */
    void ApplyMakeup (juce::AudioBuffer<float>& buffer);

    /** buffer.applyGainRamp (channel, 0, length, startGain, endGain), bit for bit, with the
        ramp's running sum (vmath::multiplyByRamp) and constant gains (vmath::multiply) in the
        widest vector lanes. */
    static void applyGainRamp (juce::AudioBuffer<float>& buffer, int channel, float startGain, float endGain) noexcept;

    /** Per-channel gain update from the RMS levels; n is the block's sample count. */
    void UpdateMakeupRMS (int n);

    /** One gain for all channels from inputLoudness and outputLoudness; a
        difference of 2 dB or more is followed without the rate limit. */
    void UpdateMakeupLUFS (int n);

    std::vector<float> gainDb { 0.0f };
    std::vector<float> previousGainDb { 0.0f };
    std::vector<float> inputLevel { 0.0f };
    std::vector<float> outputLevel { 0.0f };

    // Written by the owner on the audio thread, read by the editor.
    std::atomic<float> inputLoudness { -200.0f };
    std::atomic<float> outputLoudness { -200.0f };

    int numChannels = 2;
    int maxBlockSize = 4096;
    int prepared = 0;
    float sampleRate = 44100.0f;
    float smoothingCoeff = 0.0f;
    float maxGainDb = 0.0f;
    float minGainDb = 0.0f;
    float maxRateDbPerSecond = 0.0f;

    LUFS_ST inputLoudnessMeter;
    LUFS_ST outputLoudnessMeter;
    RMS_ST inputRms;
    RMS_ST outputRms;

    int needsReset = 1;

private:
    RMS_ST& meter (bool output) noexcept { return output ? outputRms : inputRms; }

    /** MeasureRMSout where output, else MeasureRMSin. */
    void measure (const juce::AudioBuffer<float>& buffer, bool output);

    /** The meter's levels into outputLevel where output, else into inputLevel. */
    void readLevels (bool output);

    /** Soft rate limit: |result| stays near or below maxStep. */
    static float limitStep (float step, float maxStep) noexcept;

    /** Adds step to gainDb[channel] and keeps it within minGainDb .. maxGainDb. */
    void moveGain (size_t channel, float step) noexcept;

    /** The gain of dB decibels for a channel's ramp. A block's start gain is the previous
        block's end gain, so the last result per channel is kept and reused. */
    float rampGain (size_t channel, float dB) noexcept;

    /** UpdateMakeupRMS's per-block factors, kept while the block size and settings stay. */
    struct BlockFactors
    {
        int n = 0;
        float rate = 0.0f, smoothing = 0.0f, maxRate = 0.0f;
        float blockCoeff = 0.0f, maxStep = 0.0f;
    };
    const BlockFactors& blockFactors (int n) noexcept;

    std::vector<float> rampDb, rampGainOfDb;
    BlockFactors factors;
};
