#pragma once

#include "AutoMakeup.h"
#include "HalfBandOversampler.h"
#include "LowBandLanes.h"
#include "ThiranDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

/**
    The low-band chain of one channel: an automatic compressor whose threshold
    follows the band's own peak envelope, a downward range stage, a dry/wet mix,
    a level-adaptive soft saturator at twice the sample rate with its own mix,
    and three automatic make-up stages.

    Threads: prepare, the setters and process all run on the audio thread (or
    while no block runs); the owner hands parameter changes over itself, so
    nothing here locks. Only the net gain for the editor crosses threads, as an
    atomic (getNetGainDb).

    Settings and state are plain public fields so that the owner and the tests
    can read them; only the setters and prepare should write them.
*/
class AutoComp
{
public:
    using ThiranDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>;

    AutoComp();

    /** The settings that every preparation of the host re-applies, even when
        nothing else changed. prepare() starts with them. */
    void prepareFixedSettings();

    /** Full preparation: sizes every buffer for maxBlockSize, resets the state
        and the delay lines and prepares the make-up stages. Not real-time safe. */
    void prepare (double newSampleRate, int newMaxBlockSize);

    /** Compression amount, 0...1; shifts the running state so a change is smooth. */
    void settMOT (float amount);
    void setAttack (float ms);
    void setRelease (float ms);
    void setCompMix (float percent);
    /** Depth of the range stage in dB; 0.01 dB and below switch the stage off. */
    void setRange (float db);
    void setSaturation (float percent);
    void setSatMix (float percent);

    /** (Re)builds the oversampler when the wanted factor changed and refreshes
        the coefficients that depend on the sample rate. Builds allocate: call it
        from the settings refresh of a preparation, not per block. */
    void updateOversampling();

    /** Processes the first numChannels channels of lowBand in place. Does
        nothing before prepare; blocks longer than maxBlockSize are split. */
    void process (juce::AudioBuffer<float>& lowBand);

    /** first.process (firstBand) and second.process (secondBand), with the same results;
        for two one-channel chains prepared alike, their recursions run side by side. */
    static void processPair (AutoComp& first, juce::AudioBuffer<float>& firstBand,
                             AutoComp& second, juce::AudioBuffer<float>& secondBand);

    /** Make-up minus gain and range reduction of channel 0 at the end of the
        last block, in dB; safe to call from any thread. */
    float getNetGainDb() const noexcept { return netGainDb.load (std::memory_order_relaxed); }

    /** Static gain reduction in dB for a detector level `overshoot` dB above the
        threshold: three soft-knee stages, the later ones offset by the amount. */
    float gainCurve (float overshoot) const;

    /** One soft-knee stage: 0 below the knee, slope x v above it, quadratic between. */
    float knee (float v) const;

    /** The saturation's clipper for one sample y at drive k: tanh~(y k) / k with
        the framework's rational tanh. Finite for every finite y (see the source). */
    static float softClip (float y, float k) noexcept;

    //==============================================================================
    // Compressor settings
    float thresholdOffset = 7.5f;
    float stage2Offset = 0.0f;
    float stage3Offset = 0.0f;
    float ratio = 4.0f;
    float kneeWidth = 4.0f;
    float kneeHalfWidth = 2.0f;
    float detectorReleaseStep = 0.01f;
    float thresholdReleaseStep = 0.0f;
    float fastReleaseAbove = 5.0f;
    float thresholdFloor = -75.0f;
    float thresholdSmoothCoeff = 0.1f;
    float attackMs = 55.0f;
    int lookaheadEnabled = 1;
    float lookaheadFraction = 0.0f;
    float lookaheadMs = 0.0f;
    float detectorDelaySamples = 0.0f;
    float attackCoeff = 1.0f;
    float releaseCoeff = 1.0f;
    float compMix = 0.5f;
    int rangeEnabled = 1;
    float rangeDepthDb = 0.0f;
    float rangeThresholdDb = 0.0f;
    float rangeReleaseCoeff = 1.0f;
    int saturationEnabled = 1;
    double sampleRate = 44100.0;
    int numChannels = 0;
    int maxBlockSize = 0;

    // Saturation settings
    float satDriveDb = -35.0f;
    float satPostGainDb = 0.0f;
    float satPostGainDbPrev = 0.0f;
    float satMix = 0.0f;
    int oversamplingFactor = 1;
    int oversamplingStages = 0;
    int oversamplingReady = 0;
    float oversamplingLatency = 0.0f;
    float satPeakReleaseStep = 0.0f;
    float satPeakReleaseStepOs = 0.0f;
    float satAttackCoeff = 0.1f;
    float satLevelCoeff = 0.1f;
    float satHoldReleaseStep = 0.0f;

    // Taken once at the start of every block
    float thresholdOffsetBlock = 0.0f;
    float maxGainReduction = 0.0f;
    float excessTransferCoeff = 0.0f;
    int saturationActive = 0;

    // Per-channel state, sized by prepare
    std::vector<float> detectorLevel, thresholdTarget, threshold, staticGainReduction,
                       gainReduction, excessReduction, rangeReduction;
    std::vector<float> satPeak, satLevelHold, satLevel;

    // Work buffers and processors
    juce::AudioBuffer<float> detectorBuffer, compBuffer, satBuffer, levelBuffer;
    ThiranDelay detectorDelay { 44100 };
    ThiranDelay dryAlignDelay { 512 };
    juce::dsp::Oversampling<float> oversampler { 1 };

    AutoMakeup compMakeup, satMakeup, chainMakeup;

private:
    static void processChunks (AutoComp* const* comps, juce::AudioBuffer<float>* const* bands, int count);
    static void runCompressorLanes (AutoComp* const* comps, int count, int channel = 0);
    static void runSaturationPair (AutoComp& a, juce::AudioBuffer<float>& bandA,
                                   AutoComp& b, juce::AudioBuffer<float>& bandB);

    /** makeup's MeasureRMSout (or MeasureRMSin) of each chain's buffer; for two chains side by
        side (AutoMakeup::measureRMSPair). */
    static void measureChains (AutoComp* const* comps, juce::AudioBuffer<float>* const* buffers, int count,
                               AutoMakeup AutoComp::* makeup, bool output);

    /** Steps 1 to 5 of a block after the make-up input is measured: levels, block settings. */
    void beginChunk (juce::AudioBuffer<float>& lowBand);
    /** Steps 6 (the gains) and 7: the compressed copy with its make-up gain, to be measured. */
    juce::AudioBuffer<float> makeCompressedCopy (const juce::AudioBuffer<float>& lowBand);
    /** Step 8, after the copy is measured: the make-up's update and the compressor mix. */
    void mixCompressedCopy (juce::AudioBuffer<float>& lowBand);
    lowBandLanes::CompressorLane compressorLane (int c);
    void keepCompressorState (int c, const lowBandLanes::CompressorLane& lane);

    void runSaturation (juce::AudioBuffer<float>& lowBand);
    /** The saturation's copy of the band (its make-up input measured by the caller); returns
        channel 0 of the copy. */
    float* beginSaturation (juce::AudioBuffer<float>& lowBand);
    /** The copy's output gain and make-up gain over n samples; returns the copy, to be measured. */
    juce::AudioBuffer<float> applySaturationGains (int n);
    /** After the copy is measured: the make-up's update, dry alignment (unless done already) and the mix. */
    void finishSaturation (juce::AudioBuffer<float>& lowBand, bool alignDry);
    lowBandLanes::ShaperLane shaperLane (int c) const;
    void keepShaperState (int c, const lowBandLanes::ShaperLane& lane);

    void publishNetGain() noexcept;

    /** The oversampler's stage list is empty only after a build for factor 1;
        resetting or initialising it then has nothing to do. */
    bool oversamplerHasStages() const noexcept { return oversamplingReady == 0 || oversamplingStages > 0; }
    void restartOversampler();

    int prepared = 0;
    std::atomic<float> netGainDb { 0.0f };

    // The processing itself: detectorDelay, dryAlignDelay and oversampler are kept prepared
    // (they define the delays and the latency), these compute the same with less work.
    std::vector<ThiranDelayLine> detectorLines, dryAlignLines;
    HalfBandOversampler halfBand;
    juce::AudioBuffer<float> shapeScratch;   // oversampled signal, its levels, the tracked levels (then the drives)
    int chunkSize = 0;
};
