/*
 * Tests the processor's fixed answers to the host, its accepted bus layouts and what preparation
 * does to its state. Queries run on fresh processors; the lifecycle tests then call prepareToPlay
 * repeatedly with the same or changed settings and read the prepared flag, channel count and
 * buffer sizes directly. One test checks that processBlock before any preparation passes audio
 * through untouched.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Input and output sets are given separately so mismatched pairs can be tried.
juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Uniform noise in [-1, 1), seeded so every run gets the same buffer.
juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}
}

TEST (ProcessorLifecycle, IdentityAndSmallOverrides)
{
    VantorelAudioProcessor p;
    EXPECT_EQ (p.getName(), "Vantorel");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    // Selecting another program and renaming one have no effect: there is only program 0 and its
    // name stays empty.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    // The host sees no bypass parameter from the processor, although the parameter tree holds one
    // with the ID "bypass".
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorLifecycle, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    VantorelAudioProcessor p;
    struct Case { Set in, out; bool accepted; };
    // Only mono to mono and stereo to stereo pass; mismatched, multichannel and disabled buses all
    // fail.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorLifecycle, BeforePreparationAudioPassesUnchanged)
{
    VantorelAudioProcessor p;
    auto buffer = noise (2, 300, 1);
    const auto original = buffer;
    juce::MidiBuffer midi;
    // The unprepared processor must leave every sample bit for bit as it was.
    p.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (ProcessorLifecycle, RepeatedPreparationWithSameSettingsKeepsBuffers)
{
    VantorelAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.prepared, 1);
    EXPECT_EQ (p.needsReprepare, 0);
    EXPECT_EQ (p.numChannels, 2);
    EXPECT_EQ (p.dryBuffer.getNumSamples(), 512);

    // The address of the low band's storage shows whether the buffers were reallocated.
    const auto* lowStorage = p.lowBuffers[0].getReadPointer (0);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.lowBuffers[0].getReadPointer (0), lowStorage) << "no full preparation expected";

    // A larger block size resizes the dry buffer and the low band buffers to the new size.
    p.prepareToPlay (48000.0, 1024);
    EXPECT_EQ (p.blockSize, 1024);
    EXPECT_EQ (p.dryBuffer.getNumSamples(), 1024);
    EXPECT_EQ (p.lowBuffers[0].getNumSamples(), 1024);

    p.releaseResources();
    // Releasing resources leaves the prepared flag set.
    EXPECT_EQ (p.prepared, 1);
}

TEST (ProcessorLifecycle, ChannelCountFollowsTheMainInputBus)
{
    VantorelAudioProcessor p;
    // Changing the layout before a preparation sets the channel count that preparation uses.
    ASSERT_TRUE (p.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.numChannels, 1);

    ASSERT_TRUE (p.setBusesLayout (layoutOf (Set::stereo(), Set::stereo())));
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.numChannels, 2);
    EXPECT_EQ (p.dryBuffer.getNumChannels(), 2);
}
