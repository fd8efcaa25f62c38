#include "StressSupport.h"

#include <gtest/gtest.h>

#include <map>

// The processor with audio running on a thread of its own while the test's
// thread (the message thread) and others change parameters, save and restore
// the state, and open and close the editor: what a host does at once. These
// are the cases the thread sanitizer build runs.

using namespace stress;

namespace
{
std::map<juce::String, float> parameterValues (VantorelAudioProcessor& p)
{
    std::map<juce::String, float> values;

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());

    return values;
}

juce::MemoryBlock stateOf (VantorelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** Every compressor setting and switch matches what the current parameter values give. */
void expectChainFollowsParameters (VantorelAudioProcessor& p)
{
    const auto value = [&] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };

    for (size_t ch = 0; ch < (size_t) p.numChannels; ++ch)
    {
        AutoComp expected;
        expected.prepare (p.sampleRate, p.blockSize);
        expected.settMOT (value ("comp") * 0.01f);
        expected.setRelease (value ("release"));
        expected.setCompMix (value ("compmix"));
        expected.setSaturation (value ("sat"));
        expected.setSatMix (value ("satmix"));
        expected.setRange (value ("floor"));
        expected.setAttack (value ("attack"));

        const auto& c = p.compressors[ch];
        EXPECT_EQ (c.thresholdOffset, expected.thresholdOffset) << ch;
        EXPECT_EQ (c.releaseCoeff, expected.releaseCoeff) << ch;
        EXPECT_EQ (c.compMix, expected.compMix) << ch;
        EXPECT_EQ (c.satDriveDb, expected.satDriveDb) << ch;
        EXPECT_EQ (c.satMix, expected.satMix) << ch;
        EXPECT_EQ (c.rangeDepthDb, expected.rangeDepthDb) << ch;
        EXPECT_EQ (c.attackCoeff, expected.attackCoeff) << ch;
    }

    EXPECT_EQ (p.solo.load(), value ("solo") >= 0.5f ? 1 : 0);
    EXPECT_EQ (p.processingActive.load(), value ("bypass") >= 0.5f ? 0 : 1);
    EXPECT_EQ (p.xoFreq.load(), value ("XOfreq"));
}
}

TEST (ThreadedHost, ParametersSetFromSeveralThreadsWhileAudioRuns)
{
    // Blocks of 32 with automation on the audio thread, while the message
    // thread and a third thread set every parameter at random.
    VantorelAudioProcessor p;
    prepare (p, 48000.0, 32);

    const int blocks = scaled (15000, 500);
    std::atomic<bool> done { false };

    AudioThread audio (p, 32, [&p] (juce::Random& random)
    {
        auto& params = p.getParameters();
        params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
    });

    std::thread other ([&]
    {
        juce::Random random (23);
        while (! done.load())
            randomiseParameters (p, random);
    });

    juce::Random random (29);
    while (audio.blocksDone() < blocks)
        randomiseParameters (p, random);

    done = true;
    other.join();
    const auto check = audio.stop();
    EXPECT_EQ (check.nonFinite, 0);

    // Once the changes stop, the next block brings the chain to the final values.
    // (Each parameter passes through both ends first: the framework's listener
    // skips a value it believes delivered, and two threads setting one parameter
    // at the same moment can leave that belief stale.)
    for (auto* param : p.getParameters())
        for (const float v : { 0.0f, 1.0f, random.nextFloat() })
            param->setValueNotifyingHost (v);

    Feeder feeder (p);
    feeder.runSeconds (0.01, bass (48000.0), 32);
    expectChainFollowsParameters (p);
    expectProcessesNormally (p, "after the concurrent automation");
}

TEST (ThreadedHost, StateSavedAndRestoredWhileAudioRuns)
{
    VantorelAudioProcessor p;
    prepare (p, 44100.0, 128);
    AudioThread audio (p, 128);
    audio.waitForBlocks (10);

    juce::Random random (31);

    for (int round = 0; round < scaled (200, 10); ++round)
    {
        // Read the state, set every parameter at random, restore: every parameter
        // returns, and the state written after the restore is the one restored.
        randomiseParameters (p, random);
        const auto saved = stateOf (p);
        const auto values = parameterValues (p);

        randomiseParameters (p, random);
        p.setStateInformation (saved.getData(), (int) saved.getSize());

        ASSERT_EQ (parameterValues (p), values) << "round " << round;
        ASSERT_EQ (stateOf (p), saved) << "round " << round;
    }

    const auto check = audio.stop();
    EXPECT_EQ (check.nonFinite, 0);
    EXPECT_GT (audio.blocksDone(), 10);
    expectProcessesNormally (p, "after the state changes");
}

TEST (ThreadedHost, EditorOpenedAndClosedWhileAudioRuns)
{
    {
        // Opened before any preparation, as some hosts do.
        VantorelAudioProcessor p;
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        pumpMessages (20);
    }

    VantorelAudioProcessor p;
    prepare (p, 48000.0, 256);

    AudioThread audio (p, 256, [&p] (juce::Random& random)
    {
        if (random.nextInt (50) == 0)
            p.getParameters()[random.nextInt (10)]->setValueNotifyingHost (random.nextFloat());
    });

    juce::Random random (37);

    for (int round = 0; round < scaled (40, 4); ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (p.getActiveEditor(), editor.get());

        // Let its timers run, paint it, and move a control the way a user would.
        pumpMessages (random.nextInt (40));
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_FALSE (image.isNull());
        randomiseParameters (p, random);
        pumpMessages (random.nextInt (20));

        editor.reset();
        EXPECT_EQ (p.getActiveEditor(), nullptr);
    }

    const auto check = audio.stop();
    EXPECT_EQ (check.nonFinite, 0);
    expectProcessesNormally (p, "after the editor sessions");
}
