#pragma once

#include "AutoComp.h"
#include "AutoMakeup.h"
#include "ParameterMailbox.h"
#include "PartitionedConvolution.h"
#include "SampleDelay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/**
    Vantorel's audio processor: owns the parameters, the crossover, the
    low-band chain and the values the editor shows.

    Threads: the host's audio thread runs processBlock; the preparation and
    state calls never overlap it; parameterChanged may arrive on any thread.
    Everything another thread touches while blocks run is atomic, and the
    compressor settings reach the audio thread through a mailbox, so the
    chain only ever changes between blocks.
*/
class VantorelAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    VantorelAudioProcessor();
    ~VantorelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Applies every parameter's current value to the chain. */
    void RefreshParams();

    /** Rebuilds the crossover kernels of every channel for frequency f (Hz). */
    void UpdateFiltersAndLatency (float f);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** For offline use, never while blocks run: makes every kernel handed to the
        convolutions live before the next block, so renders are repeatable.
        Returns true when every convolution in use holds a kernel. */
    bool waitForKernels (int timeoutMilliseconds);

    //==============================================================================
    static constexpr int maxChannels = 2;
    static constexpr int scopeSlots = 600;

    double sampleRate = 44100.0;
    std::array<AutoComp, maxChannels> compressors;
    AutoMakeup makeup;

    std::atomic<int> processingActive { 1 };

    std::atomic<float> xoFreq { 73.0f };
    float xoKernelDelay = 0.0f;
    float xo2KernelDelay = 0.0f;
    float xo2Freq = 2500.0f;
    const float xo2Ratio = 10.0f;

    std::array<SampleDelay, maxChannels> highBandDelays;

    // Min/max history of the processed low band, one ring of slots per channel, for the editor.
    std::atomic<float> scopeMax[maxChannels][scopeSlots] {};
    std::atomic<float> scopeMin[maxChannels][scopeSlots] {};
    std::atomic<int> scopeWritePos { 0 };
    int scopeSampleCount = 0;
    int scopeSamplesPerSlot = 1;

    // Seconds of processed audio; the XOfreq listener resets the first from any thread.
    std::atomic<float> timeSinceXoChange { 0.0f };
    float timeSinceKernelUpdate = 0.0f;

    juce::AudioBuffer<float> dryBuffer;
    std::array<juce::AudioBuffer<float>, maxChannels> lowBuffers, highBuffers;
    std::array<juce::AudioBuffer<float>, maxChannels> xoLowKernels, xoHighKernels, xo2LowKernels, xo2HighKernels;

private:
    // Where each crossover pair is designed, once for all channels; sized in prepareToPlay for the longest kernels.
    juce::AudioBuffer<float> designedLow, designedHigh, designedLow2, designedHigh2;

public:

private:
    // One background loader for all eight convolutions instead of a thread each.
    juce::dsp::ConvolutionMessageQueue kernelLoader;

    using ConvolutionPair = std::array<juce::dsp::Convolution, maxChannels>;
    ConvolutionPair makeConvolutions() { return { juce::dsp::Convolution (kernelLoader), juce::dsp::Convolution (kernelLoader) }; }

public:
    // The framework's convolutions receive every kernel, as the design hands them over; the
    // audio runs through the partitioned filters below, which compute the same filtering.
    ConvolutionPair xoLowPass { makeConvolutions() }, xoHighPass { makeConvolutions() },
                    xo2LowPass { makeConvolutions() }, xo2HighPass { makeConvolutions() };

    // Per channel: the crossover low-pass, whose complement is the high band, and the second low-pass.
    std::array<PartitionedConvolution, maxChannels> crossoverFilters, secondLowPassFilters;

    int numChannels = 2;

    juce::AudioProcessorValueTreeState parameters;

    int paramsInitialised = 0;
    int activeThisBlock = 1;
    int soloThisBlock = 0;
    std::atomic<int> solo { 0 };
    std::atomic<int> xoUpdatePending { 0 };

    SampleDelay dryDelay { 8192 };
    float latencySamples = 0.0f;
    float latencyRounded = 0.0f;
    int latencyUpdatePending = 0;
    int needsReprepare = 1;
    int blockSize = 4096;
    int prepared = 0;

private:
    static BusesProperties makeBusesProperties();
    static const juce::StringArray& parameterIDs();

    void processChunk (juce::AudioBuffer<float>& buffer);
    void applyLatency();
    void applyCompressorSetting (size_t slot, float value);
    void advanceXoTimers (float seconds);
    /** Sums the bands (the low band alone when soloed) into buffer, decoding mid and side. */
    void writeOutput (juce::AudioBuffer<float>& buffer, int activeChannels, bool lowBandOnly) noexcept;
    void updateScope (int activeChannels, int numSamples);
    void prepareConvolutions (const juce::dsp::ProcessSpec& monoSpec);
    void loadKernels (juce::dsp::Convolution& lowConvolution, juce::dsp::Convolution& highConvolution,
                      juce::AudioBuffer<float>& lowKernel, juce::AudioBuffer<float>& highKernel,
                      const juce::AudioBuffer<float>& lowDesign, const juce::AudioBuffer<float>& highDesign);

    // Compressor parameters in host order; the slot index is the parameter's index.
    static constexpr size_t numCompressorSettings = 7;
    ParameterMailbox<numCompressorSettings> compressorSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessor)
};
