#include "StressSupport.h"

#include <gtest/gtest.h>

// The processor driven as a careless or hostile host would drive it, on one
// thread: odd sample rates and layouts, preparation cycles in any order,
// block sizes from nothing to far beyond the prepared maximum, and every
// parameter automated in every block.

using namespace stress;

namespace
{
/** Block sizes a host may use after preparing for maxBlock: anything from 0 to
    twice the maximum, biased towards the edges. */
std::function<int()> unrulyBlockSizes (juce::Random& random, int maxBlock)
{
    return [&random, maxBlock]
    {
        switch (random.nextInt (8))
        {
            case 0:  return 0;
            case 1:  return 1;
            case 2:  return maxBlock;
            case 3:  return maxBlock + 1;
            case 4:  return 2 * maxBlock;
            default: return 1 + random.nextInt (maxBlock);
        }
    };
}

Signal bassAndNoise (double rate)
{
    const auto low = bass (rate);
    const auto hiss = noise (0.1f, 3);
    return [=] (int ch, juce::int64 i) { return low (ch, i) + hiss (ch, i); };
}
}

TEST (HostStress, RatesLayoutsAndPreparationCyclesInAnyOrder)
{
    // Rates, layouts and maximum block sizes change between preparations, with
    // and without releaseResources in between.
    struct Step { double rate; int channels; int maxBlock; bool releaseAfter; };
    const Step steps[] = {
        { 8000.0,   2, 64,   false }, { 384000.0, 2, 8192, true  }, { 44100.0,  1, 512,  false },
        { 192000.0, 1, 7,    true  }, { 22050.0,  2, 4096, false }, { 352800.0, 1, 333,  false },
        { 96000.0,  2, 1024, true  }, { 11025.0,  1, 8192, false }, { 48000.0,  2, 480,  false },
        { 48000.0,  2, 480,  true  }, { 176400.0, 2, 2048, false }, { 32000.0,  1, 100,  true  },
    };

    VantorelAudioProcessor p;
    juce::Random random (5);
    Feeder feeder (p);

    for (const auto& s : steps)
    {
        const auto context = juce::String (s.rate) + " Hz, " + juce::String (s.channels) + " ch, max "
                           + juce::String (s.maxBlock);
        setChannels (p, s.channels);
        prepare (p, s.rate, s.maxBlock);

        ASSERT_EQ (p.numChannels, s.channels) << context;
        EXPECT_EQ (p.getLatencySamples(), (int) (p.xoKernelDelay + p.xo2KernelDelay)) << context;

        feeder.run ((juce::int64) (scaledSeconds (0.4, 0.1) * s.rate), bassAndNoise (s.rate),
                    unrulyBlockSizes (random, s.maxBlock));
        EXPECT_EQ (feeder.check.nonFinite, 0) << context;

        if (s.releaseAfter)
            p.releaseResources();
    }

    expectProcessesNormally (p, "after the preparation cycles");
}

TEST (HostStress, BlockSizesVaryFromNothingToBeyondTheMaximum)
{
    // With bypass on, the output is the input delayed by the latency whatever the
    // block sizes, so any slip in how blocks are cut up or pieced together shows.
    for (const int maxBlock : { 1, 64, 512, 8192 })
    {
        VantorelAudioProcessor p;
        prepare (p, 48000.0, maxBlock);
        setParameter (p, "bypass", 1.0f);

        const int latency = p.getLatencySamples();
        ASSERT_EQ (latency, 724);

        juce::Random random (maxBlock);
        Feeder feeder (p);
        const auto input = bassAndNoise (48000.0);
        juce::int64 mismatches = 0;

        feeder.onOutput = [&] (const juce::AudioBuffer<float>& block, juce::int64 start)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto at = start + i;
                    const float expected = at < latency ? 0.0f : input (ch, at - latency);
                    mismatches += block.getSample (ch, i) == expected ? 0 : 1;
                }
        };

        // One-sample blocks cost a convolution pass per sample: a shorter run does.
        const auto samples = (juce::int64) ((maxBlock == 1 ? 0.05 : scaledSeconds (1.0, 0.25)) * 48000.0);
        feeder.run (samples, input, unrulyBlockSizes (random, maxBlock));
        EXPECT_EQ (mismatches, 0) << "maximum block " << maxBlock;

        // The same unruly blocks through the whole chain.
        feeder.onOutput = nullptr;
        setParameter (p, "bypass", 0.0f);
        feeder.run (samples, input, unrulyBlockSizes (random, maxBlock));
        EXPECT_EQ (feeder.check.nonFinite, 0) << "maximum block " << maxBlock;

        expectProcessesNormally (p, "maximum block " + std::to_string (maxBlock));
    }
}

TEST (HostStress, EveryParameterAutomatedEveryBlockWhileTheCrossoverSweeps)
{
    VantorelAudioProcessor p;
    prepare (p, 48000.0, 256);
    juce::Random random (17);
    Feeder feeder (p);
    auto* crossover = p.parameters.getParameter ("XOfreq");
    int rebuilds = 0;

    // Host automation arrives on the audio thread, just before each block.
    feeder.run ((juce::int64) (scaledSeconds (8.0, 2.0) * 48000.0), bassAndNoise (48000.0),
                unrulyBlockSizes (random, 256),
                [&] (int)
                {
                    const double t = (double) feeder.position / 48000.0;

                    for (auto* param : p.getParameters())
                        if (param != crossover)
                            param->setValueNotifyingHost (random.nextFloat());

                    crossover->setValueNotifyingHost ((float) (0.5 + 0.5 * std::sin (3.0 * t)));
                    rebuilds += p.timeSinceKernelUpdate == 0.0f ? 1 : 0;
                });

    EXPECT_EQ (feeder.check.nonFinite, 0);
    EXPECT_GT (rebuilds, 0) << "the sweep must rebuild the crossover";

    // Once the sweep stops, the last crossover is built and its latency reported.
    setParameter (p, "bypass", 0.0f);
    feeder.runSeconds (2.2, bass (48000.0), 256);
    EXPECT_EQ (p.latencyUpdatePending, 0);
    EXPECT_EQ (p.getLatencySamples(), (int) (p.xoKernelDelay + p.xo2KernelDelay));

    expectProcessesNormally (p, "after the automation");
}

TEST (HostStress, ParameterValuesAHostShouldNotSendChangeNothingForTheWorse)
{
    // Normalised values outside 0...1 are clamped by the framework; NaN arrives
    // at the listener as is and must not reach the chain. (Bypass stays off, so
    // that the chain's own output is what is checked.)
    VantorelAudioProcessor p;
    prepare (p, 48000.0, 512);
    Feeder feeder (p);
    auto* bypass = p.parameters.getParameter ("bypass");

    const auto expectChainIntact = [&p] (const juce::String& context)
    {
        EXPECT_EQ (p.processingActive.load(), 1) << context;
        EXPECT_TRUE (p.solo.load() == 0 || p.solo.load() == 1) << context;
        EXPECT_TRUE (std::isfinite (p.xoFreq.load())) << context;

        for (auto& c : p.compressors)
            for (const float setting : { c.thresholdOffset, c.attackCoeff, c.releaseCoeff, c.compMix,
                                         c.rangeThresholdDb, c.satDriveDb, c.satMix })
                EXPECT_TRUE (std::isfinite (setting)) << context;
    };

    for (const float bad : { -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() })
    {
        for (auto* param : p.getParameters())
            if (param != bypass)
                param->setValueNotifyingHost (bad);

        feeder.runSeconds (0.2, bass (48000.0), 512);
        EXPECT_EQ (feeder.check.nonFinite, 0) << bad;
        expectChainIntact (juce::String (bad));
    }

    // A full preparation applies every stored value again, NaN included.
    for (auto* param : p.getParameters())
        if (param != bypass)
            param->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    prepare (p, 44100.0, 512);
    feeder.runSeconds (0.2, bass (44100.0), 512);
    EXPECT_EQ (feeder.check.nonFinite, 0);
    expectChainIntact ("after a preparation");

    expectProcessesNormally (p, "after bad parameter values");
}
