#include "StressSupport.h"

#include <gtest/gtest.h>

// What the standard plug-in validators check, run against the processor
// directly. (Rate and block changes without releaseResources are part of
// HostStress.RatesLayoutsAndPreparationCyclesInAnyOrder; parameters set from the
// message and the audio thread at once, and the state round trip, are the
// ThreadedHost tests.)

using namespace stress;

TEST (Validator, NoiseAtCommonRatesAndBlockSizesGivesCleanOutput)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 64, 128, 256, 512, 1024 })
        {
            VantorelAudioProcessor p;
            prepare (p, rate, block);
            Feeder feeder (p);
            feeder.runSeconds (scaledSeconds (1.0, 0.25), noise (1.0f, (juce::uint64) block), block);

            EXPECT_EQ (feeder.check.nonFinite, 0) << rate << " Hz, block " << block;
            EXPECT_EQ (feeder.check.subnormal, 0) << rate << " Hz, block " << block;
        }
}

TEST (Validator, ParametersChangedBetweenSubBlocksOf32)
{
    VantorelAudioProcessor p;
    prepare (p, 44100.0, 512);
    juce::Random random (41);
    Feeder feeder (p);

    // Host blocks of 512 cut into sub-blocks of 32, with random changes in between.
    feeder.run ((juce::int64) (scaledSeconds (4.0, 1.0) * 44100.0), noise (1.0f), [] { return 32; },
                [&] (int)
                {
                    if (random.nextInt (4) == 0)
                        p.getParameters()[random.nextInt (10)]->setValueNotifyingHost (random.nextFloat());
                });

    EXPECT_EQ (feeder.check.nonFinite, 0);
    EXPECT_EQ (feeder.check.subnormal, 0);
    expectProcessesNormally (p, "after the automation");
}

TEST (Validator, EveryValueTextReadsBackThroughTextToValue)
{
    // Text to value to text gives the same text, and the value read back lies
    // within the text's own precision (half a step of the parameter's interval).
    VantorelAudioProcessor p;
    juce::Random random (43);

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();

        for (int trial = 0; trial < 300; ++trial)
        {
            const float normalised = trial == 0 ? 0.0f : trial == 1 ? 1.0f : random.nextFloat();
            const auto text = param->getText (normalised, 1024);
            const float readBack = param->getValueForText (text);

            EXPECT_EQ (param->getText (readBack, 1024), text) << ranged->getParameterID();
            EXPECT_NEAR (ranged->convertFrom0to1 (readBack), ranged->convertFrom0to1 (normalised),
                         juce::jmax (range.interval * 0.51f, 1e-4f))
                << ranged->getParameterID() << " " << text;
        }
    }
}
