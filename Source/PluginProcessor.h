#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/**
    Vantorel's audio processor: owns the parameters, the crossover, the
    low-band chain and the values the editor shows.

    Threads: the host's audio thread runs processBlock; the preparation and
    state calls never overlap it; parameterChanged may arrive on any thread.
    Everything the other threads touch while blocks run is atomic.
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

    /** For offline use: blocks the calling (non-audio) thread until every crossover
        kernel handed to the convolutions is in use, or the timeout passes.
        Returns true when all kernels are live. */
    bool waitForKernels (int timeoutMilliseconds);

    //==============================================================================
    static constexpr int maxChannels = 2;

    double sampleRate = 44100.0;

    std::atomic<int> processingActive { 1 };

    std::atomic<float> xoFreq { 73.0f };
    float xoKernelDelay = 0.0f;
    float xo2KernelDelay = 0.0f;
    float xo2Freq = 2500.0f;
    const float xo2Ratio = 10.0f;

    using LinearDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    std::array<LinearDelay, maxChannels> highBandDelays { LinearDelay (0), LinearDelay (0) };

    // Seconds of processed audio; the XOfreq listener resets the first from any thread.
    std::atomic<float> timeSinceXoChange { 0.0f };
    float timeSinceKernelUpdate = 0.0f;

    juce::AudioBuffer<float> dryBuffer;
    std::array<juce::AudioBuffer<float>, maxChannels> lowBuffers, highBuffers;
    std::array<juce::AudioBuffer<float>, maxChannels> xoLowKernels, xoHighKernels, xo2LowKernels, xo2HighKernels;
    std::array<juce::dsp::Convolution, maxChannels> xoLowPass, xoHighPass, xo2LowPass, xo2HighPass;

    int numChannels = 2;

    juce::AudioProcessorValueTreeState parameters;

    int paramsInitialised = 0;
    int activeThisBlock = 1;
    int soloThisBlock = 0;
    std::atomic<int> solo { 0 };
    std::atomic<int> xoUpdatePending { 0 };

    LinearDelay dryDelay { 8192 };
    float latencySamples = 0.0f;
    float latencyRounded = 0.0f;
    int latencyUpdatePending = 0;
    int needsReprepare = 1;
    int blockSize = 4096;
    int prepared = 0;

private:
    static BusesProperties makeBusesProperties();
    void applyLatency();

    static const juce::StringArray& parameterIDs();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessor)
};
