#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateCodec.h"

#include <cmath>

namespace
{
    // value-to-text: the value with a fixed number of decimals, the unit glued on.
    std::function<juce::String (float, int)> textWith (int decimals, const char* suffix)
    {
        return [decimals, suffix] (float value, int) { return juce::String ((double) value, decimals) + suffix; };
    }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                          float start, float end, float interval, float skew,
                                                          float defaultValue, int decimals, const char* suffix)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            juce::NormalisableRange<float> (start, end, interval, skew),
                                                            defaultValue, juce::String(),
                                                            juce::AudioProcessorParameter::genericParameter,
                                                            textWith (decimals, suffix), nullptr);
    }
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout VantorelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeFloat ("comp",    "Compression",         0.0f,  100.0f, 1.0f, 1.0f, 55.0f, 0, "%"),
                makeFloat ("attack",  "Attack",              0.1f,  75.0f,  0.1f, 0.6f, 65.0f, 1, "ms"),
                makeFloat ("release", "Release",             10.0f, 300.0f, 0.2f, 0.6f, 62.0f, 1, "ms"),
                makeFloat ("floor",   "Range",               0.0f,  6.0f,   0.1f, 1.0f, 1.5f,  1, "dB"),
                makeFloat ("compmix", "Dynamics Mix",        0.0f,  100.0f, 1.0f, 1.0f, 33.0f, 0, "%"),
                makeFloat ("sat",     "Saturation",          0.0f,  100.0f, 1.0f, 1.0f, 50.0f, 0, "%"),
                makeFloat ("satmix",  "Saturation Mix",      0.0f,  100.0f, 1.0f, 1.0f, 33.0f, 0, "%"),
                makeFloat ("XOfreq",  "Crossover Frequency", 50.0f, 300.0f, 1.0f, 0.5f, 73.0f, 0, "Hz"),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "solo", 0 }, "Solo Bass", false),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 0 }, "Bypass", false));
    return layout;
}

const juce::StringArray& VantorelAudioProcessor::parameterIDs()
{
    static const juce::StringArray ids { "comp", "attack", "release", "floor", "compmix",
                                         "sat", "satmix", "XOfreq", "solo", "bypass" };
    return ids;
}

juce::AudioProcessor::BusesProperties VantorelAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

//==============================================================================
VantorelAudioProcessor::VantorelAudioProcessor()
    : AudioProcessor (makeBusesProperties()),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    for (auto& id : parameterIDs())
        parameters.addParameterListener (id, this);
}

VantorelAudioProcessor::~VantorelAudioProcessor() = default;

const juce::String VantorelAudioProcessor::getName() const { return "Vantorel"; }

//==============================================================================
void VantorelAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const int newChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    const int newBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    if (newSampleRate != sampleRate || newChannels != numChannels || newBlockSize != blockSize)
        needsReprepare = 1;

    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    numChannels = juce::jlimit (0, maxChannels, newChannels);

    for (int ch = 0; ch < numChannels; ++ch)
        highBandDelays[(size_t) ch].setMaximumDelayInSamples (8192);

    if (prepared == 1 && needsReprepare == 0)
        return;

    dryBuffer.setSize (numChannels, blockSize);

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) blockSize, 1 };

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        lowBuffers[ch].setSize (1, blockSize);
        highBuffers[ch].setSize (1, blockSize);

        for (auto* conv : { &xoLowPass[ch], &xoHighPass[ch], &xo2LowPass[ch], &xo2HighPass[ch] })
            conv->prepare (monoSpec);
    }

    RefreshParams();

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        for (auto* conv : { &xoLowPass[ch], &xoHighPass[ch], &xo2LowPass[ch], &xo2HighPass[ch] })
            conv->prepare (monoSpec);

        highBandDelays[ch].reset();
        highBandDelays[ch].prepare (monoSpec);
    }

    dryDelay.reset();
    dryDelay.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) juce::jmax (1, numChannels) });

    prepared = 1;
    applyLatency();
    latencyUpdatePending = 0;
    needsReprepare = 0;
}

void VantorelAudioProcessor::applyLatency()
{
    latencySamples = xo2KernelDelay + xoKernelDelay;
    latencyRounded = std::nearbyint (latencySamples);
    setLatencySamples ((int) latencySamples);
    dryDelay.setDelay (latencyRounded);

    for (int ch = 0; ch < numChannels; ++ch)
        highBandDelays[(size_t) ch].setDelay (xo2KernelDelay);
}

void VantorelAudioProcessor::releaseResources() {}

//==============================================================================
void VantorelAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    if (prepared == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    activeThisBlock = processingActive.load();
    soloThisBlock = solo.load();
}

//==============================================================================
void VantorelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "XOfreq")
    {
        xoFreq.store (newValue);
        timeSinceXoChange.store (0.0f);
        xoUpdatePending.store (1);
    }
    else if (parameterID == "solo")
    {
        solo.store ((int) newValue);
    }
    else if (parameterID == "bypass")
    {
        processingActive.store ((int) newValue == 0 ? 1 : 0);
    }
}

void VantorelAudioProcessor::RefreshParams()
{
    UpdateFiltersAndLatency (parameters.getRawParameterValue ("XOfreq")->load());

    solo.store ((int) parameters.getRawParameterValue ("solo")->load());
    processingActive.store (parameters.getRawParameterValue ("bypass")->load() == 0.0f ? 1 : 0);
}

void VantorelAudioProcessor::UpdateFiltersAndLatency (float f)
{
    if (prepared == 0)
        return;

    juce::ignoreUnused (f);
}

bool VantorelAudioProcessor::waitForKernels (int timeoutMilliseconds)
{
    juce::ignoreUnused (timeoutMilliseconds);
    return true;
}

//==============================================================================
double VantorelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VantorelAudioProcessor::acceptsMidi() const { return false; }
bool VantorelAudioProcessor::producesMidi() const { return false; }
bool VantorelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VantorelAudioProcessor::createEditor() { return new VantorelAudioProcessorEditor (*this); }
bool VantorelAudioProcessor::hasEditor() const { return true; }

int VantorelAudioProcessor::getNumPrograms() { return 1; }
int VantorelAudioProcessor::getCurrentProgram() { return 0; }
void VantorelAudioProcessor::setCurrentProgram (int) {}
const juce::String VantorelAudioProcessor::getProgramName (int) { return {}; }
void VantorelAudioProcessor::changeProgramName (int, const juce::String&) {}

void VantorelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateCodec::write (parameters, destData);
}

void VantorelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    StateCodec::read (parameters, data, sizeInBytes);
}

bool VantorelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorelAudioProcessor();
}
