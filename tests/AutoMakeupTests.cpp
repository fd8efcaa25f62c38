/*
 * Checks the automatic make-up gain stage. Before prepare, every call must leave the buffer and
 * the state alone. After prepare, the stage measures input and output levels and moves a
 * per-channel gain in dB towards their difference, within maxRateDbPerSecond and the min/max
 * bounds. It then ramps each buffer from the previous gain to the current one. The closed-loop
 * cases call MeasureRMSin, a fixed stage gain, ApplyMakeup, MeasureRMSout and UpdateMakeupRMS on
 * every block, in that order. The other cases set levels and gains directly to pin down
 * single-step arithmetic, the silence guard, the loudness path (unlimited at differences of 2 dB
 * or more) and when prepare resets.
 */
#include "AutoMakeup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// This format is shared by every test unless a case overrides it. The per-block rate limit m is
// maxRateDbPerSecond divided by blocksPerSecond.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double blocksPerSecond = rate / blockSize; // 93.75

// Holds the four tuning arguments prepare takes after the format: the smoothing time constant in
// seconds, the gain bounds in dB, and the rate limit in dB per second.
struct MakeupSettings
{
    float timeConstant, maxGainDb, minGainDb, maxRateDbPerSecond;
};

// The four instances the plug-in uses.
constexpr MakeupSettings compSettings { 4.0f, 15.0f, 0.0f, 0.2f };
constexpr MakeupSettings satSettings { 8.0f, 10.0f, -10.0f, 0.2f };
constexpr MakeupSettings chainSettings { 4.0f, 5.0f, -5.0f, 0.1f };
constexpr MakeupSettings outputSettings { 8.0f, 10.0f, -10.0f, 0.1f };

// Defaults to one channel at 48 kHz with 512-sample blocks, the format that all the worked numbers
// below assume.
void prepare (AutoMakeup& makeup, const MakeupSettings& s, int channels = 1, double sampleRate = rate, int maxBlock = blockSize)
{
    makeup.prepare (channels, sampleRate, maxBlock, s.timeConstant, s.maxGainDb, s.minGainDb, s.maxRateDbPerSecond);
}

// Every channel holds the constant value. A constant 0.5 has an RMS of about -6 dBFS.
juce::AudioBuffer<float> filled (int channels, int n, float value)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, n);
    return buffer;
}

//==============================================================================
TEST (AutoMakeupBasics, DoesNothingBeforePrepare)
{
    // A default-constructed instance reports the -200 floor as its loudness.
    AutoMakeup makeup;
    EXPECT_EQ (makeup.inputLoudness.load(), -200.0f);
    EXPECT_EQ (makeup.outputLoudness.load(), -200.0f);

    // Presetting 6 dB makes a skipped call visible: if ApplyMakeup ran, it would double the
    // samples.
    makeup.gainDb[0] = 6.0f;
    auto buffer = filled (1, 64, 0.5f);
    makeup.MeasureRMSin (buffer);
    makeup.ApplyMakeup (buffer);
    makeup.MeasureRMSout (buffer);
    makeup.UpdateMakeupRMS (64);
    makeup.inputLoudness = -10.0f;
    makeup.UpdateMakeupLUFS (64);

    EXPECT_EQ (buffer.getSample (0, 63), 0.5f);
    EXPECT_EQ (makeup.inputLevel[0], 0.0f);
    EXPECT_EQ (makeup.outputLevel[0], 0.0f);
    EXPECT_EQ (makeup.gainDb[0], 6.0f);
    EXPECT_EQ (makeup.previousGainDb[0], 0.0f);
}

TEST (AutoMakeupBasics, WorkedNumbersForFourSecondsAtFortyEightKilohertz)
{
    AutoMakeup makeup;
    prepare (makeup, compSettings);

    // smoothingCoeff is 1 / (timeConstant * rate) = 1 / (4 * 48000) ≈ 5.208e-6 per sample. Over
    // 512 samples that is about 0.002667 per block.
    EXPECT_NEAR (makeup.smoothingCoeff, 5.208e-6, 0.01 * 5.208e-6);
    EXPECT_NEAR (makeup.smoothingCoeff * blockSize, 0.002667, 0.01 * 0.002667);

    // A 6 dB difference asks for about 0.016 dB; the rate limit gives almost exactly m.
    const double m = 0.2 / blocksPerSecond;
    // m = 0.2 dB/s spread over 93.75 blocks per second.
    EXPECT_NEAR (m, 0.002133, 1.0e-6);
    // The measured levels are set directly, skipping the meters. Input 0 dB and output -6 dB mean
    // the stage lost 6 dB, so the gain must rise.
    makeup.inputLevel[0] = 0.0f;
    makeup.outputLevel[0] = -6.0f;
    makeup.UpdateMakeupRMS (blockSize);

    // previousGainDb keeps the gain from before the update, which was 0 dB after prepare.
    EXPECT_EQ (makeup.previousGainDb[0], 0.0f);
    // The requested 6 * 0.002667 ≈ 0.016 dB is about 7.5 m, so the limiter saturates within 0.5 %
    // of m.
    EXPECT_NEAR (makeup.gainDb[0], m, 0.005 * m);
}

//==============================================================================
struct ClosedLoopCase
{
    const char* name;
    MakeupSettings settings;
    float stageDb;        // what the stage does to the level
    // The run length. The block count is seconds * 93.75, truncated: 10 s gives 937 blocks.
    double seconds;
    float expectedGainDb; // after the run
    // A tolerance of zero means the final gain must land exactly on a bound.
    float tolerance;
    double maxStepOverM;  // largest step per block relative to m (the rational tanh exceeds 1 slightly)
};

class AutoMakeupClosedLoop : public ::testing::TestWithParam<ClosedLoopCase> {};

// Runs a stage with a fixed gain on a sine, in the owners' calling order.
TEST_P (AutoMakeupClosedLoop, FollowsTheStageWithinRateAndLimits)
{
    const auto& c = GetParam();
    AutoMakeup makeup;
    prepare (makeup, c.settings);

    // Passing -1000 as the floor means only values at or below -1000 dB map to silence. Every case
    // here lies within ±20 dB.
    const float stageGain = juce::Decibels::decibelsToGain (c.stageDb, -1000.0f);
    const double m = c.settings.maxRateDbPerSecond / blocksPerSecond;
    juce::AudioBuffer<float> buffer (1, blockSize);
    long long t = 0;
    double largestStep = 0.0;
    // Both extremes start at 0 dB, the gain right after prepare.
    float lowest = 0.0f, highest = 0.0f;

    for (int block = 0; block < (int) (c.seconds * blocksPerSecond); ++block)
    {
        // t runs on across blocks, so the half-scale 220 Hz sine stays continuous and its RMS
        // steady, at about -9 dBFS.
        for (int i = 0; i < blockSize; ++i, ++t)
            buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) t / rate));

        // The input is measured before the stage gain and the output after the make-up. The update
        // therefore sees the residual error left after correction.
        makeup.MeasureRMSin (buffer);
        buffer.applyGain (stageGain);
        makeup.ApplyMakeup (buffer);
        makeup.MeasureRMSout (buffer);
        makeup.UpdateMakeupRMS (blockSize);

        // The step per block is the change from previousGainDb, which is checked against m at the
        // end.
        largestStep = std::max (largestStep, (double) std::abs (makeup.gainDb[0] - makeup.previousGainDb[0]));
        lowest = std::min (lowest, makeup.gainDb[0]);
        highest = std::max (highest, makeup.gainDb[0]);
    }

    EXPECT_NEAR (makeup.gainDb[0], c.expectedGainDb, c.tolerance);
    EXPECT_LE (largestStep, c.maxStepOverM * m);
    EXPECT_LE (highest, c.settings.maxGainDb);
    EXPECT_GE (lowest, c.settings.minGainDb);
}

// Expected gains follow the rate and the bounds. Comp at 0.2 dB/s gains about 2 dB in 10 s; chain
// at 0.1 dB/s about 1 dB. A -20 dB loss clamps at +15, a +20 dB boost clamps at -10, and comp's
// minimum of 0 keeps a +6 dB stage from lowering the gain. The two cases that reach a bound allow
// steps of up to 1.25 m.
INSTANTIATE_TEST_SUITE_P (
    Stages, AutoMakeupClosedLoop,
    ::testing::Values (
        // 0.2 dB/s: after 10 s at most 2 dB of the 6 dB asked for.
        ClosedLoopCase { "compRisesAtRateLimit", compSettings, -6.0f, 10.0, 1.9f, 0.12f, 1.002 },
        ClosedLoopCase { "compSettlesOnLoss", compSettings, -6.0f, 90.0, 6.0f, 0.1f, 1.002 },
        ClosedLoopCase { "compStopsAtMaximum", compSettings, -20.0f, 100.0, 15.0f, 0.0f, 1.25 },
        ClosedLoopCase { "compNeverCutsGain", compSettings, 6.0f, 20.0, 0.0f, 0.0f, 1.002 },
        ClosedLoopCase { "satStopsAtMinimum", satSettings, 20.0f, 120.0, -10.0f, 0.0f, 1.25 },
        ClosedLoopCase { "chainRisesAtItsRate", chainSettings, -3.0f, 10.0, 0.95f, 0.08f, 1.002 },
        ClosedLoopCase { "chainSettlesOnGain", chainSettings, 3.0f, 90.0, -3.0f, 0.1f, 1.002 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct SilenceCase
{
    const char* name;
    // The levels in dB written straight into inputLevel and outputLevel, and the gain before the
    // single update.
    float inputDb, outputDb, startGainDb;
    int expectedDirection; // sign of the gain change
};

class AutoMakeupSilenceGuard : public ::testing::TestWithParam<SilenceCase> {};

TEST_P (AutoMakeupSilenceGuard, MovesOnlyTowardsUnityInSilence)
{
    const auto& c = GetParam();
    AutoMakeup makeup;
    prepare (makeup, satSettings);
    // Writing the levels directly bypasses the meters, so one UpdateMakeupRMS shows which way a
    // single step goes.
    makeup.gainDb[0] = c.startGainDb;
    makeup.inputLevel[0] = c.inputDb;
    makeup.outputLevel[0] = c.outputDb;

    makeup.UpdateMakeupRMS (blockSize);
    const float change = makeup.gainDb[0] - c.startGainDb;

    // Reduces the change to -1, 0 or 1, since each comparison converts to 0 or 1.
    EXPECT_EQ ((change > 0.0f) - (change < 0.0f), c.expectedDirection) << "change " << change;
}

// With input at -130 dB, the gain may only move towards 0 dB. A raised gain holds when more gain
// is asked for and falls when less is. A cut gain does the mirror image. An input of -120 dB
// already counts as audible, so there the gain rises freely.
INSTANTIATE_TEST_SUITE_P (
    Levels, AutoMakeupSilenceGuard,
    ::testing::Values (SilenceCase { "silentInputHoldsRaisedGain", -130.0f, -140.0f, 3.0f, 0 },
                       SilenceCase { "silentInputLowersRaisedGain", -130.0f, -125.0f, 3.0f, -1 },
                       SilenceCase { "silentInputHoldsCutGain", -130.0f, -125.0f, -3.0f, 0 },
                       SilenceCase { "silentInputRaisesCutGain", -130.0f, -140.0f, -3.0f, 1 },
                       SilenceCase { "flooredSilenceHoldsGain", -200.0f, -200.0f, 3.0f, 0 },
                       SilenceCase { "thresholdIsNotSilence", -120.0f, -130.0f, 3.0f, 1 },
                       SilenceCase { "audibleInputRaisesGain", -60.0f, -70.0f, 3.0f, 1 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct LoudnessCase
{
    const char* name;
    float inputLufs, outputLufs;
    // The expected change after one update, from a start of 1 dB.
    double expectedStepDb;
};

class AutoMakeupLoudness : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P (AutoMakeupLoudness, FollowsLargeDifferencesUnlimited)
{
    const auto& c = GetParam();
    AutoMakeup makeup;
    // Two channels, because the loudness path drives every channel from one pair of measurements:
    // channel 1 must equal channel 0.
    prepare (makeup, outputSettings, 2);
    makeup.gainDb[0] = 1.0f;
    // The atomic loudness values are set directly in LUFS, with no meter involved.
    makeup.inputLoudness = c.inputLufs;
    makeup.outputLoudness = c.outputLufs;

    makeup.UpdateMakeupLUFS (blockSize);

    EXPECT_EQ (makeup.previousGainDb[0], 1.0f);
    EXPECT_NEAR (makeup.gainDb[0] - 1.0f, c.expectedStepDb, 0.01 * std::abs (c.expectedStepDb));
    EXPECT_EQ (makeup.gainDb[1], makeup.gainDb[0]);
    EXPECT_EQ (makeup.previousGainDb[1], makeup.previousGainDb[0]);
}

// 8 s at 48 kHz, n = 512: blockCoeff = 512 / 384000; m = 0.1 / 93.75.
constexpr double outputBlockCoeff = 512.0 / (8.0 * 48000.0);
constexpr double outputM = 0.1 / 93.75;

// Differences of 2 dB or more step by difference * blockCoeff; 5 dB gives 0.00667 dB, above m ≈
// 0.00107. Smaller differences step by m * tanh(difference * blockCoeff / m). For 0.5 dB the ratio
// is 0.625, so the step is about 0.00059 dB.
INSTANTIATE_TEST_SUITE_P (
    Differences, AutoMakeupLoudness,
    ::testing::Values (
        LoudnessCase { "fiveDbUp", -20.0f, -25.0f, 5.0 * outputBlockCoeff },
        LoudnessCase { "fiveDbDown", -25.0f, -20.0f, -5.0 * outputBlockCoeff },
        LoudnessCase { "exactlyTwoDbIsUnlimited", -20.0f, -22.0f, 2.0 * outputBlockCoeff },
        LoudnessCase { "nearlyTwoDbIsLimited", -20.0f, -21.9f, outputM * std::tanh (1.9 * outputBlockCoeff / outputM) },
        LoudnessCase { "smallDifferenceIsLimited", -20.0f, -20.5f, outputM * std::tanh (0.5 * outputBlockCoeff / outputM) }),
    [] (const auto& info) { return std::string (info.param.name); });

// An input of -150 LUFS is treated as silent, so a 10 LU shortfall must leave the 2 dB gain on
// both channels alone.
TEST (AutoMakeupLoudnessGuard, SilentInputDoesNotRaiseGain)
{
    AutoMakeup makeup;
    prepare (makeup, outputSettings, 2);
    makeup.gainDb[0] = 2.0f;
    makeup.inputLoudness = -150.0f;
    makeup.outputLoudness = -160.0f;

    makeup.UpdateMakeupLUFS (blockSize);

    EXPECT_EQ (makeup.gainDb[0], 2.0f);
    EXPECT_EQ (makeup.gainDb[1], 2.0f);
}

TEST (AutoMakeupLoudnessGuard, KeepsWithinLimitsOverManyBlocks)
{
    AutoMakeup makeup;
    prepare (makeup, outputSettings, 2);
    makeup.inputLoudness = -10.0f;
    makeup.outputLoudness = -40.0f;

    // The fixed 30 LU difference asks for 0.04 dB per block, which reaches 10 dB after 250 blocks.
    // The gain must then stay exactly on the bound for the remaining blocks.
    for (int block = 0; block < 20000; ++block)
        makeup.UpdateMakeupLUFS (blockSize);

    EXPECT_EQ (makeup.gainDb[0], 10.0f);
    EXPECT_EQ (makeup.gainDb[1], 10.0f);
}

//==============================================================================
struct PrepareCase
{
    const char* name;
    int channels;
    double sampleRate;
    int maxBlock;
    // Whether the new format should wipe the gains, levels and meters back to their initial
    // values.
    bool resets;
};

class AutoMakeupPrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P (AutoMakeupPrepare, ResetsOnlyWhenTheFormatChanges)
{
    const auto& c = GetParam();
    AutoMakeup makeup;
    // The stereo 48 kHz, 512-sample baseline that each case then changes, or leaves unchanged.
    prepare (makeup, compSettings, 2);

    // 200 blocks of constant 0.5 push the input meter above -10 dB, so a kept meter can be told
    // apart from a reset one.
    auto loud = filled (2, blockSize, 0.5f);
    for (int i = 0; i < 200; ++i)
        makeup.MeasureRMSin (loud);
    // Distinct per-channel values show whether prepare cleared them or kept them.
    makeup.gainDb = { 3.0f, 4.0f };
    makeup.previousGainDb = { 2.0f, 3.5f };
    ASSERT_GT (makeup.inputLevel[0], -10.0f);

    makeup.prepare (c.channels, c.sampleRate, c.maxBlock, 8.0f, 9.0f, -9.0f, 0.5f);

    // New settings are always taken.
    EXPECT_EQ (makeup.maxGainDb, 9.0f);
    EXPECT_EQ (makeup.minGainDb, -9.0f);
    EXPECT_EQ (makeup.maxRateDbPerSecond, 0.5f);
    // smoothingCoeff is recomputed even when nothing resets. In the sampleRate case it becomes 1 /
    // (8 * 44100).
    EXPECT_NEAR (makeup.smoothingCoeff, 1.0 / (8.0 * c.sampleRate), 0.01 / (8.0 * c.sampleRate));

    if (c.resets)
    {
        EXPECT_EQ (makeup.gainDb, std::vector<float> ((size_t) c.channels, 0.0f));
        EXPECT_EQ (makeup.previousGainDb, std::vector<float> ((size_t) c.channels, 0.0f));
        EXPECT_EQ (makeup.inputLevel, std::vector<float> ((size_t) c.channels, -200.0f));
        EXPECT_EQ (makeup.outputLevel, std::vector<float> ((size_t) c.channels, -200.0f));
        EXPECT_EQ (makeup.inputRms.getRMSlevel (0), -200.0f);
        // The loudness meter is rebuilt for the new channel count.
        EXPECT_EQ (makeup.inputLoudnessMeter.numChannels, c.channels);
    }
    else
    {
        EXPECT_EQ (makeup.gainDb, (std::vector<float> { 3.0f, 4.0f }));
        EXPECT_EQ (makeup.previousGainDb, (std::vector<float> { 2.0f, 3.5f }));
        EXPECT_GT (makeup.inputRms.getRMSlevel (0), -10.0f);
    }
}

// Only an unchanged channel count, rate and block size keeps the state. Changing any one of them
// resets it.
INSTANTIATE_TEST_SUITE_P (Formats, AutoMakeupPrepare,
                          ::testing::Values (PrepareCase { "unchanged", 2, rate, blockSize, false },
                                             PrepareCase { "blockSize", 2, rate, 1024, true },
                                             PrepareCase { "sampleRate", 2, 44100.0, blockSize, true },
                                             PrepareCase { "channels", 1, rate, blockSize, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
class AutoMakeupRamp : public ::testing::Test
{
protected:
    // Stereo with the saturator settings. The ramp tests set the gains directly.
    void SetUp() override { prepare (makeup, satSettings, 2); }

    AutoMakeup makeup;
};

TEST_F (AutoMakeupRamp, RampsLinearlyFromPreviousToCurrentGain)
{
    constexpr int n = 100;
    auto buffer = filled (2, n, 1.0f);
    // 6.0206 dB is a factor of 2. Channel 0 ramps from gain 1 towards 2, and channel 1 from 0.5
    // towards 1.
    makeup.previousGainDb = { 0.0f, -6.0206f };
    makeup.gainDb = { 6.0206f, 0.0f };

    makeup.ApplyMakeup (buffer);

    for (int i = 0; i < n; ++i)
    {
        // Sample i gets the linear-amplitude gain i/n of the way along. The last sample (i = 99)
        // is therefore 1.99, and the target gain is first applied whole in the next block.
        EXPECT_NEAR (buffer.getSample (0, i), 1.0f + (float) i / n, 1.0e-4f) << "sample " << i;
        EXPECT_NEAR (buffer.getSample (1, i), 0.5f + 0.5f * (float) i / n, 1.0e-4f) << "sample " << i;
    }
}

TEST_F (AutoMakeupRamp, EqualGainsApplyAConstantGain)
{
    auto buffer = filled (2, 64, 0.25f);
    // With equal previous and current gains there is no ramp, only one constant factor per
    // channel.
    makeup.previousGainDb = { 6.0206f, 0.0f };
    makeup.gainDb = { 6.0206f, 0.0f };

    makeup.ApplyMakeup (buffer);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NEAR (buffer.getSample (0, i), 0.5f, 1.0e-5f);
        EXPECT_EQ (buffer.getSample (1, i), 0.25f) << "0 dB must leave the samples untouched";
    }
}

TEST_F (AutoMakeupRamp, LeavesAClearedBufferClear)
{
    // The buffer keeps its cleared flag only if ApplyMakeup does not write to it, even though the
    // gains here are non-zero.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    makeup.gainDb = { 6.0f, -6.0f };

    makeup.ApplyMakeup (buffer);

    EXPECT_TRUE (buffer.hasBeenCleared());
}
} // namespace
