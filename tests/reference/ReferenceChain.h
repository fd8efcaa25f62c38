#pragma once

#include "ReferenceAutoComp.h"
#include "ReferenceAutoMakeup.h"
#include "ReferenceConvolution.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <map>
#include <string>

namespace reference
{
/**
    The plug-in's processing chain written the straightforward way, kept to
    check that the plug-in's optimised processing computes the same output: the
    processor's block as it was before any optimisation (mid/side, crossover
    convolutions, low-band chain, second low-pass, delayed high band, make-up,
    dry delay, bypass and solo), with plain FIR convolutions in place of the
    framework's partitioned ones.

    Parameters arrive through setParameter, in the plug-in's own units, and
    reach the chain the way the processor's listener hands them over: the
    compressor settings and the crossover at the next block.
*/
class Chain
{
public:
    Chain();

    /** A full preparation, as the processor's first prepareToPlay. */
    void prepare (double newSampleRate, int maximumBlockSize, int channels);

    void setParameter (const std::string& id, float value);

    /** One host block, in place; blocks longer than the prepared size are worked in pieces. */
    void processBlock (juce::AudioBuffer<float>& buffer);

    int latencySamples() const { return reportedLatency; }

private:
    static constexpr int maxChannels = 2;
    using LinearDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    void processChunk (juce::AudioBuffer<float>& buffer);
    void refreshParams();
    void updateFiltersAndLatency (float f);
    void applyLatency();
    void applyCompressorSetting (const std::string& id, float value);

    std::map<std::string, float> values;
    std::map<std::string, float> pendingCompressorSettings;

    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;

    std::array<AutoComp, maxChannels> compressors;
    AutoMakeup makeup;
    std::array<DirectConvolution, maxChannels> xoLowPass, xoHighPass, xo2LowPass;
    std::array<LinearDelay, maxChannels> highBandDelays { LinearDelay (0), LinearDelay (0) };
    LinearDelay dryDelay { 8192 };

    juce::AudioBuffer<float> dryBuffer;
    std::array<juce::AudioBuffer<float>, maxChannels> lowBuffers, highBuffers;

    float xoFreq = 73.0f;
    float xo2Freq = 730.0f;
    float xoKernelDelay = 0.0f;
    float xo2KernelDelay = 0.0f;
    float latency = 0.0f;
    float latencyRounded = 0.0f;
    int reportedLatency = 0;
    float timeSinceXoChange = 0.0f;
    float timeSinceKernelUpdate = 0.0f;
    int xoUpdatePending = 0;
    int latencyUpdatePending = 0;
    int processingActive = 1;
    int solo = 0;
};
} // namespace reference
