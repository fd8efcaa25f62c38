#include "StressSupport.h"
#include "InputGuard.h"

#include <gtest/gtest.h>

// Input no musician means to send but every host sometimes delivers: minutes of
// silence, denormals, absurd levels, DC, NaN and infinities.

using namespace stress;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

/** True for roughly `share` of the (ch, i) positions, the same ones every time. */
bool sometimes (int ch, juce::int64 i, float share)
{
    return hashNoise (99, ch, i) * 0.5f + 0.5f < share;
}

/** Bass material with NaN, infinities and absurd finite values mixed in, and
    the same signal as the input guard promises to turn it into. */
struct PoisonedSignal
{
    static float poisoned (int ch, juce::int64 i)
    {
        const float clean = bass (48000.0) (ch, i);

        if (i >= 48000 && i < 62400)             return inf;        // 0.3 s of +inf on both channels
        if (i >= 96000 && i < 98400 && ch == 0)  return notANumber;        // 50 ms of NaN on one channel
        if (sometimes (ch, i, 0.001f))           return notANumber;        // scattered NaN
        if (sometimes (ch + 2, i, 0.0005f))      return -inf;
        if (sometimes (ch + 4, i, 0.0005f))      return clean < 0.0f ? -1.0e30f : largest;
        return clean;
    }

    static float repaired (int ch, juce::int64 i)
    {
        const float x = poisoned (ch, i);

        if (! std::isfinite (x))
            return 0.0f;

        return std::abs (x) > InputGuard::maxMagnitude ? std::copysign (InputGuard::maxMagnitude, x) : x;
    }
};

Signal silence()
{
    return [] (int, juce::int64) { return 0.0f; };
}
}

TEST (HostileInput, OutputStaysCleanAndTheChainRecovers)
{
    struct Case
    {
        const char* name;
        Signal signal;
        double seconds;
        float comp, sat; // per cent
    };

    const auto loud = bass (48000.0, 100.0f); // about +40 dBFS peaks
    const auto quiet = bass (48000.0, 0.001f);
    const auto quietSamples = (juce::int64) (scaledSeconds (90.0, 3.0) * 48000.0);

    const Case cases[] = {
        { "silence for minutes", silence(), scaledSeconds (180.0, 10.0), 55.0f, 50.0f },
        { "denormals only", [] (int ch, juce::int64 i) { return 1.0e-39f * hashNoise (5, ch, i); },
          scaledSeconds (30.0, 3.0), 55.0f, 50.0f },
        { "+40 dBFS noise, full drive", noise (100.0f), scaledSeconds (10.0, 2.0), 100.0f, 100.0f },
        // After a long quiet passage the saturation's level tracker sits at its
        // floor, so a sudden loud burst meets the clipper at its highest drive.
        { "quiet for 90 s, then +40 dBFS, full drive",
          [=] (int ch, juce::int64 i) { return i < quietSamples ? quiet (ch, i) : loud (ch, i); },
          (double) quietSamples / 48000.0 + 3.0, 100.0f, 100.0f },
        { "DC at full scale", [] (int ch, juce::int64) { return ch == 0 ? 1.0f : -1.0f; },
          scaledSeconds (10.0, 2.0), 55.0f, 50.0f },
        { "DC at +40 dBFS", [] (int, juce::int64) { return 100.0f; }, scaledSeconds (10.0, 2.0), 100.0f, 100.0f },
        { "NaN and infinities mixed in", PoisonedSignal::poisoned, scaledSeconds (10.0, 3.0), 55.0f, 50.0f },
        { "one channel all NaN", [] (int ch, juce::int64 i) { return ch == 1 ? notANumber : bass (48000.0) (ch, i); },
          scaledSeconds (5.0, 1.0), 55.0f, 50.0f },
        { "largest floats, alternating", [] (int, juce::int64 i) { return (i & 1) ? largest : -largest; },
          scaledSeconds (5.0, 1.0), 100.0f, 100.0f },
    };

    for (const auto& c : cases)
    {
        VantorelAudioProcessor p;
        prepare (p, 48000.0, 512);
        setParameter (p, "comp", c.comp);
        setParameter (p, "sat", c.sat);

        Feeder feeder (p);
        feeder.runSeconds (c.seconds, c.signal, 512);

        EXPECT_EQ (feeder.check.nonFinite, 0) << c.name;
        EXPECT_EQ (feeder.check.subnormal, 0) << c.name;
        expectProcessesNormally (p, c.name);
    }
}

TEST (HostileInput, UnusableSamplesAreProcessedAsTheGuardRepairsThem)
{
    // NaN and infinities count as silence and absurd magnitudes are limited:
    // the output is exactly that of the repaired input, through the whole chain
    // and through the bypass path alike.
    VantorelAudioProcessor poisoned, repaired;
    Feeder feedPoisoned (poisoned), feedRepaired (repaired);
    juce::int64 differences = 0;
    std::vector<float> reference;

    for (auto* p : { &poisoned, &repaired })
        prepare (*p, 48000.0, 256);

    const auto bypassSometimes = [] (VantorelAudioProcessor& p)
    {
        return [&p] (int block)
        {
            p.parameters.getParameter ("bypass")->setValueNotifyingHost (block >= 700 && block < 900 ? 1.0f : 0.0f);
        };
    };

    feedRepaired.onOutput = [&] (const juce::AudioBuffer<float>& block, juce::int64)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            reference.insert (reference.end(), block.getReadPointer (ch), block.getReadPointer (ch) + block.getNumSamples());
    };

    size_t next = 0;
    feedPoisoned.onOutput = [&] (const juce::AudioBuffer<float>& block, juce::int64)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                differences += block.getSample (ch, i) == reference[next++] ? 0 : 1;
    };

    const auto samples = (juce::int64) (scaledSeconds (6.0, 3.0) * 48000.0);
    const auto blocks = [] { return 256; };
    feedRepaired.run (samples, PoisonedSignal::repaired, blocks, bypassSometimes (repaired));
    feedPoisoned.run (samples, PoisonedSignal::poisoned, blocks, bypassSometimes (poisoned));

    EXPECT_EQ (feedPoisoned.check.nonFinite, 0);
    EXPECT_EQ (differences, 0);
}

TEST (HostileInput, LevelIsBackToNormalWithinLatencyAndLoudnessWindowAfterNaN)
{
    // One second of NaN in the middle of a mix: once the input is finite again,
    // the output follows the level of an undisturbed run after the latency plus
    // the 3 s loudness window.
    const double rate = 48000.0;
    const auto music = bass (rate);
    const auto burstStart = (juce::int64) (1.5 * rate), burstEnd = (juce::int64) (2.5 * rate);
    const auto total = (juce::int64) (8 * rate);
    const Signal disturbed = [&] (int ch, juce::int64 i) { return i >= burstStart && i < burstEnd ? notANumber : music (ch, i); };

    std::vector<double> levels[2];
    const int block = 480;

    for (int run = 0; run < 2; ++run)
    {
        VantorelAudioProcessor p;
        prepare (p, rate, block);
        Feeder feeder (p);
        feeder.onOutput = [&] (const juce::AudioBuffer<float>& out, juce::int64)
        {
            levels[run].push_back (20.0 * std::log10 (juce::jmax (1e-9f, out.getRMSLevel (0, 0, out.getNumSamples()))));
        };
        feeder.run (total, run == 0 ? disturbed : music, [=] { return block; });
        EXPECT_EQ (feeder.check.nonFinite, 0);

        if (run == 0)
        {
            const auto settled = burstEnd + 724 + (juce::int64) (3 * rate);
            const size_t firstSettledBlock = (size_t) ((settled + block - 1) / block);
            ASSERT_LT (firstSettledBlock + 100, (size_t) (total / block));
            levels[0].erase (levels[0].begin(), levels[0].begin() + (long) firstSettledBlock);
        }
        else
        {
            levels[1].erase (levels[1].begin(), levels[1].end() - (long) levels[0].size());
        }
    }

    double worst = 0.0;
    for (size_t k = 0; k < levels[0].size(); ++k)
        worst = juce::jmax (worst, std::abs (levels[0][k] - levels[1][k]));

    EXPECT_LT (worst, 1.0) << "dB between the disturbed and the undisturbed output";
}

//==============================================================================
TEST (SaturationClipper, MatchesTheFrameworkTanhWhereSinglePrecisionSuffices)
{
    // Ordinary samples keep their exact single-precision result.
    for (const float k : { 0.01f, 1.0f, 37.5f, 3981.0f })
        for (float v = 1.0e-6f; v < 0.99e5f; v *= 1.013f)
            for (const float sign : { 1.0f, -1.0f })
            {
                const float y = sign * v / k;
                ASSERT_EQ (AutoComp::softClip (y, k), juce::dsp::FastMathApproximations::tanh (y * k) / k)
                    << "y " << y << " k " << k;
            }
}

TEST (SaturationClipper, StaysFiniteAndContinuousForHugeDrive)
{
    for (const float k : { 1.0f, 37.5f, 3981.0f })
    {
        // Across the switch to double precision the curve does not jump.
        const float below = AutoComp::softClip (0.99999e5f / k, k), above = AutoComp::softClip (1.00001e5f / k, k);
        EXPECT_NEAR (above / below, 1.0f, 1e-4f) << k;

        for (float y = 1.0e5f / k; std::isfinite (y); y *= 3.7f)
            for (const float sign : { 1.0f, -1.0f })
            {
                const float out = AutoComp::softClip (sign * y, k);
                ASSERT_TRUE (std::isfinite (out)) << "y " << sign * y << " k " << k;
                EXPECT_EQ (out > 0.0f, sign > 0.0f);
                EXPECT_LE (std::abs (out), y) << "the clipper never amplifies";
            }
    }
}

TEST (SaturationClipper, LoudBurstAfterALongQuietPassageStaysFinite)
{
    // What 90 s of quiet material leaves behind: the level tracker at its -60 dB
    // floor, so at full drive k is about 4000 and a +40 dBFS burst drives the
    // clipper to |y k| near 4e5, where single precision overflowed.
    AutoComp comp;
    comp.prepare (48000.0, 480);
    comp.setCompMix (0.0f);   // the burst reaches the saturation unreduced
    comp.setSaturation (100.0f);
    comp.setSatMix (100.0f);
    comp.updateOversampling();
    comp.satLevelHold[0] = comp.satLevel[0] = -60.0f;

    juce::AudioBuffer<float> burst (1, 480);
    for (int i = 0; i < 480; ++i)
        burst.setSample (0, i, 100.0f * (float) std::sin (0.008 * i));

    comp.process (burst);

    for (int i = 0; i < 480; ++i)
        ASSERT_TRUE (std::isfinite (burst.getSample (0, i))) << i;

    // Clipped, not passed through: after the stage's gains the burst (peak 100) stays far below its
    // input (passed through unclipped, it comes out above 100).
    EXPECT_LT (burst.getMagnitude (0, 0, 480), 10.0f);
}

TEST (HostileInput, EmptyBlocksLeaveTheMakeupStagesAlone)
{
    AutoMakeup makeup;
    makeup.prepare (2, 48000.0, 512, 4.0f, 15.0f, -5.0f, 0.2f);
    makeup.gainDb = { 3.0f, -2.0f };
    makeup.previousGainDb = { 2.5f, -1.5f };
    makeup.inputLevel = { -10.0f, -20.0f };
    makeup.outputLevel = { -16.0f, -14.0f };
    makeup.inputLoudness = -12.0f;
    makeup.outputLoudness = -20.0f;

    juce::AudioBuffer<float> empty (2, 0);
    makeup.MeasureRMSin (empty);
    makeup.ApplyMakeup (empty);
    makeup.MeasureRMSout (empty);
    makeup.UpdateMakeupRMS (0);
    makeup.UpdateMakeupLUFS (0);

    EXPECT_EQ (makeup.gainDb, (std::vector<float> { 3.0f, -2.0f }));
    EXPECT_EQ (makeup.previousGainDb, (std::vector<float> { 2.5f, -1.5f }));
}
