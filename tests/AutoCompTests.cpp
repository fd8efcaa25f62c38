/*
 * Tests the low-band compressor through shared helpers: configure applies a Settings set, run
 * feeds samples in blocks and returns the output, and dc, sine and concat build input. Settings
 * tests read the fields derived from amount, attack and range, and curve tests sweep knee and
 * gainCurve. A fixture runs the compressor alone and follows its detector, threshold, gain
 * reduction and range stage over level steps. Process tests check pass-through, behaviour before
 * prepare, and independence from block size.
 */
#include "LowBandTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lowband;

namespace
{
// Converts decibels to a natural-log exponent (ln 10 / 20), so exp (-dB * neper) is the linear
// gain; for example, 6 dB gives exp (-0.69), about 0.50.
constexpr float neper = 0.115129255f;

/** One-pole coefficient for a time constant in milliseconds at the test rate. */
float coeffForMs (double ms, double sampleRate = rate)
{
    // The coefficient is 1 - exp (-1 / samples in the time constant). For example, 61.75 ms at 48
    // kHz is 2964 samples, giving about 3.37e-4.
    return (float) (1.0 - std::exp (-1.0 / (ms * 0.001 * sampleRate)));
}
} // namespace

//==============================================================================
struct AmountCase { float percent, offset, stage2, stage3, cap; };

// The cases are fixed ratios of the percentage: offset 0.25, stage 2 0.072, stage 3 0.126 and cap
// 0.1875. So 55 % gives 13.75, 3.96, 6.93 and 10.3125.
TEST (AutoCompSettings, CompressionAmountSetsOffsetsAndCap)
{
    for (const auto& k : { AmountCase { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                           AmountCase { 55.0f, 13.75f, 3.96f, 6.93f, 10.3125f },
                           AmountCase { 100.0f, 25.0f, 7.2f, 12.6f, 18.75f } })
    {
        SCOPED_TRACE (k.percent);
        AutoComp comp;
        Settings s;
        s.comp = k.percent;
        configure (comp, s);
        run (comp, dc (0.0f, block));

        EXPECT_NEAR (comp.thresholdOffset, k.offset, 1e-5f);
        EXPECT_NEAR (comp.stage2Offset, k.stage2, 1e-5f);
        EXPECT_NEAR (comp.stage3Offset, k.stage3, 1e-5f);
        EXPECT_NEAR (comp.maxGainReduction, k.cap, 1e-5f);
    }
}

struct AttackCase { float ms; double sampleRate; float lookaheadMs, delaySamples, smoothedMs; };

// Attack splits 5 % to lookahead and 95 % to smoothing. 65 ms gives 3.25 ms, which is 156 samples
// of detector delay at 48 kHz, and 61.75 ms of smoothing. The delay may be fractional: 0.1 ms
// gives 0.24 samples.
TEST (AutoCompSettings, AttackSplitsIntoLookaheadAndSmoothing)
{
    for (const auto& k : { AttackCase { 65.0f, 48000.0, 3.25f, 156.0f, 61.75f },
                           AttackCase { 0.1f, 48000.0, 0.005f, 0.24f, 0.095f },
                           AttackCase { 75.0f, 44100.0, 3.75f, 165.375f, 71.25f } })
    {
        SCOPED_TRACE (k.ms);
        AutoComp comp;
        Settings s;
        s.attack = k.ms;
        configure (comp, s, k.sampleRate);

        EXPECT_NEAR (comp.lookaheadMs, k.lookaheadMs, 1e-5f);
        EXPECT_NEAR (comp.detectorDelaySamples, k.delaySamples, 1e-3f);
        EXPECT_NEAR (comp.attackCoeff, coeffForMs (k.smoothedMs, k.sampleRate), 1e-6f);
        EXPECT_LT (comp.attackCoeff, 1.0f);
    }
}

// setAttack leaves the lookahead at zero until prepareFixedSettings has run, so the order of these
// calls matters.
TEST (AutoCompSettings, LookaheadNeedsTheFixedSettings)
{
    AutoComp comp;
    comp.setAttack (65.0f);
    EXPECT_EQ (comp.lookaheadMs, 0.0f);

    comp.prepareFixedSettings();
    comp.setAttack (65.0f);
    EXPECT_NEAR (comp.lookaheadMs, 3.25f, 1e-5f);
}

struct RangeCase { float db; int enabled; float thresholdDb; };

// The switch turns on somewhere between 0.01 and 0.1 dB of depth. The threshold distance shrinks
// from 69.55 dB at zero depth to 25 dB at 6 dB.
TEST (AutoCompSettings, RangeDepthSetsSwitchAndDistance)
{
    for (const auto& k : { RangeCase { 0.0f, 0, 69.55f },
                           RangeCase { 0.01f, 0, 68.1629f },
                           RangeCase { 0.1f, 1, 64.1905f },
                           RangeCase { 1.5f, 1, 47.5f },
                           RangeCase { 6.0f, 1, 25.0f } })
    {
        SCOPED_TRACE (k.db);
        AutoComp comp;
        comp.setRange (k.db);
        EXPECT_EQ (comp.rangeEnabled, k.enabled);
        EXPECT_NEAR (comp.rangeThresholdDb, k.thresholdDb, 1e-3f);
    }
}

struct AmountChangeCase { float from, to, scale; };

TEST (AutoCompSettings, AmountChangeShiftsRunningState)
{
    // 100 % -> 0 % scales by 1/26; the other way the scale is capped at 1.5.
    for (const auto& k : { AmountChangeCase { 1.0f, 0.0f, 1.0f / 26.0f },
                           AmountChangeCase { 0.0f, 1.0f, 1.5f } })
    {
        SCOPED_TRACE (k.from);
        AutoComp comp;
        Settings s;
        s.comp = k.from * 100.0f;
        configure (comp, s);
        comp.thresholdTarget[0] = -30.0f;
        comp.threshold[0] = -32.0f;
        comp.gainReduction[0] = 5.2f;
        comp.compMakeup.gainDb[0] = 2.6f;

        comp.settMOT (k.to);

        // Threshold and target move down 25 dB per whole unit of amount added. Going from 1 to 0
        // gives a delta of -25: the threshold goes from -32 to -7, the gain reduction from 5.2 to
        // 0.2, and the make-up from 2.6 to 0.1 - 0.625 = -0.525.
        const float delta = 25.0f * (k.to - k.from);
        EXPECT_NEAR (comp.thresholdTarget[0], -30.0f - delta, 1e-4f);
        EXPECT_NEAR (comp.threshold[0], -32.0f - delta, 1e-4f);
        EXPECT_NEAR (comp.gainReduction[0], 5.2f * k.scale, 1e-5f);
        EXPECT_NEAR (comp.compMakeup.gainDb[0], 2.6f * k.scale + 0.025f * delta, 1e-5f);
    }
}

//==============================================================================
TEST (AutoCompCurve, ContinuousMonotonicAndZeroBelowTheKnee)
{
    for (float amount : { 0.0f, 0.55f, 1.0f })
    {
        SCOPED_TRACE (amount);
        AutoComp comp;
        comp.prepareFixedSettings();
        comp.settMOT (amount);

        // The knee is zero at -2 dB and has reached 1.5 at +2 dB, with no step just above that
        // point.
        EXPECT_EQ (comp.knee (-2.0f), 0.0f);
        EXPECT_NEAR (comp.knee (2.0f), 1.5f, 1e-6f);
        EXPECT_NEAR (comp.knee (2.0001f), 1.5f, 1e-3f);
        EXPECT_EQ (comp.gainCurve (-2.01f), 0.0f);

        // No jump anywhere: the three stages together rise by less than 3 dB per dB.
        constexpr float step = 0.001f;
        float previous = comp.gainCurve (-10.0f);
        for (float e = -10.0f + step; e < 40.0f; e += step)
        {
            const float g = comp.gainCurve (e);
            ASSERT_GE (g, previous) << e;
            ASSERT_LE (g - previous, 3.0f * step) << e;
            previous = g;
        }
    }
}

//==============================================================================
/** The compressor alone (full mix, no range, no saturation), after two seconds of
    silence have flushed the start-up state out of the detector delay. */
class CompressorDynamics : public ::testing::Test
{
protected:
    void SetUp() override { start (55.0f); }

    void start (float amountPercent, float attackMs = 65.0f)
    {
        Settings s;
        s.comp = amountPercent;
        s.attack = attackMs;
        s.compMix = 100.0f;
        s.floor = 0.0f;
        configure (comp, s);
        comp.saturationEnabled = 0;
        run (comp, dc (0.0f, 2 * (int) rate));
    }

    /** Runs sample by sample and records a field after every sample. */
    std::vector<float> trace (const std::vector<float>& input, const std::vector<float>& field)
    {
        std::vector<float> values;
        // field refers to one of comp's own arrays, so reading field[0] in the per-sample callback
        // records its value after each sample.
        run (comp, input, 1, [&] (int) { values.push_back (field[0]); });
        return values;
    }

    AutoComp comp;
};

TEST_F (CompressorDynamics, LevelJumpMovesDetectorAtOnceAndGainAfterTheLookahead)
{
    ASSERT_LT (comp.gainReduction[0], 1e-6f);
    const float thresholdBefore = comp.threshold[0];

    // Silence to -20 dB: the detector and the threshold target follow at once ...
    run (comp, dc (0.1f, 1), 1);
    EXPECT_NEAR (comp.detectorLevel[0], -20.0f, 1e-4f);
    // The target is the level minus the 13.75 dB offset of 55 %: -20 - 13.75.
    EXPECT_NEAR (comp.thresholdTarget[0], -33.75f, 1e-4f);
    EXPECT_NEAR (comp.threshold[0], thresholdBefore, 0.01f);

    // ... the gain reduction only once the detector delay (156 samples) has passed.
    const auto r = trace (dc (0.1f, 399), comp.gainReduction);
    const auto delay = (size_t) std::lround (comp.detectorDelaySamples);
    // Sample 0 of the step ran above, so r[i] is the state after sample i + 1. The reduction first
    // shows at r[155], 156 samples after the step began.
    EXPECT_LT (r[delay - 2], 1e-6f);
    EXPECT_GT (r[delay - 1], 1e-3f);

    // It then rises with the attack coefficient, towards a static reduction that
    // barely moves while the threshold creeps up.
    const float target = comp.staticGainReduction[0];
    // A one-pole rise: after k samples the reduction is target times (1 - (1 - attackCoeff)^k).
    // r[delay - 1] is k = 1, and r[delay + 98] is k = 100.
    const auto expected = [&] (size_t k) { return target * (1.0f - std::pow (1.0f - comp.attackCoeff, (float) k)); };
    EXPECT_NEAR (r[delay - 1], expected (1), 0.02f * expected (1));
    EXPECT_NEAR (r[delay + 98], expected (100), 0.02f * expected (100));
}

struct ReleaseCase { float amplitude, amountPercent, silenceSeconds, targetAfter; };

// Worked cases: 0.1 is -20 dB, held at -33.75 and 2 dB lower after 1 s. 10.0 is +20 dB with a 5 dB
// offset, so +15, falling at 10 dB/s to 12.5 after 0.25 s; after 1 s it reaches +10 at 0.5 s, then
// loses 1 dB more. 0.001 is -60 dB, held at -73.75, which would fall below the -75 floor.
TEST_F (CompressorDynamics, AfterSignalStopsDetectorAndThresholdTargetFall)
{
    // DC holds the target at level - offset; in silence it falls 2 dB/s, 10 dB/s above +10 dB, to -75 dB.
    for (const auto& k : { ReleaseCase { 0.1f, 55.0f, 1.0f, -35.75f },
                           ReleaseCase { 10.0f, 20.0f, 0.25f, 12.5f },
                           ReleaseCase { 10.0f, 20.0f, 1.0f, 9.0f },
                           ReleaseCase { 0.001f, 55.0f, 1.0f, -75.0f } })
    {
        SCOPED_TRACE (testing::Message() << k.amplitude << " " << k.silenceSeconds);
        start (k.amountPercent);
        run (comp, dc (k.amplitude, (int) rate / 2));
        const float level = 20.0f * std::log10 (k.amplitude);

        run (comp, dc (0.0f, 100), 100);
        EXPECT_NEAR (comp.detectorLevel[0], level - 1.0f, 1e-3f);

        run (comp, dc (0.0f, (int) (k.silenceSeconds * rate) - 100));
        EXPECT_NEAR (comp.thresholdTarget[0], k.targetAfter, 0.05f);
    }
}

TEST_F (CompressorDynamics, GainReductionReleasesWithTheReleaseTime)
{
    run (comp, dc (0.1f, (int) rate / 2));
    ASSERT_GT (comp.gainReduction[0], 5.0f);

    // Once the delayed detector has dropped below the knee, only the release acts.
    run (comp, dc (0.0f, 1), 1);
    // Steps sample by sample until the static reduction is zero, so the decay measured next is the
    // release alone.
    while (comp.staticGainReduction[0] > 0.0f)
        run (comp, dc (0.0f, 1), 1);
    const float before = comp.gainReduction[0];

    // The test expects 62 ms to be one release time constant, leaving 1/e of the reduction.
    run (comp, dc (0.0f, (int) std::lround (0.062 * rate)));
    EXPECT_NEAR (comp.gainReduction[0] / before, std::exp (-1.0f), 0.01f);
}

TEST_F (CompressorDynamics, CompressedSignalCarriesTheGainReduction)
{
    // With both make-up stages at 0 dB, the output is the input times exp (-(gain reduction +
    // range) * neper).
    pinAtZeroDb (comp.compMakeup);
    pinAtZeroDb (comp.chainMakeup);
    const auto out = run (comp, dc (0.1f, (int) rate / 2));

    ASSERT_GT (comp.gainReduction[0], 5.0f);
    const float gain = std::exp (-(comp.gainReduction[0] + comp.rangeReduction[0]) * neper);
    EXPECT_NEAR (out.back(), 0.1f * gain, 1e-6f);
    EXPECT_FLOAT_EQ (comp.getNetGainDb(), -(comp.gainReduction[0] + comp.rangeReduction[0]));
}

struct CapCase { float amountPercent, attackMs; };

TEST_F (CompressorDynamics, GainReductionDoesNotStayAboveItsCap)
{
    for (const auto& k : { CapCase { 30.0f, 65.0f }, CapCase { 30.0f, 0.1f },
                           CapCase { 55.0f, 65.0f }, CapCase { 55.0f, 0.1f },
                           CapCase { 100.0f, 65.0f }, CapCase { 100.0f, 0.1f } })
    {
        SCOPED_TRACE (testing::Message() << k.amountPercent << "% " << k.attackMs << " ms");
        start (k.amountPercent, k.attackMs);

        // A quiet second, then a jump of 34 dB held for two seconds.
        const auto r = trace (concat (sine (0.01f, 60.0, (int) rate), sine (0.5f, 60.0, 2 * (int) rate)),
                              comp.gainReduction);
        const float cap = comp.maxGainReduction;

        float peak = 0.0f, lateExcess = 0.0f;
        for (size_t i = 0; i < r.size(); ++i)
        {
            peak = std::max (peak, r[i]);
            // From two seconds on, a full second has passed since the jump, and the reduction must
            // sit within 0.05 dB of the cap.
            if (i >= 2 * (size_t) rate)
                lateExcess = std::max (lateExcess, r[i] - cap);
        }
        EXPECT_GT (peak, cap + 0.1f); // the jump does push past the cap ...
        EXPECT_LT (lateExcess, 0.05f); // ... but the excess is moved into the threshold
    }
}

TEST_F (CompressorDynamics, ZeroAmountKeepsGainReductionNearZero)
{
    for (float attack : { 65.0f, 0.1f })
    {
        SCOPED_TRACE (attack);
        start (0.0f, attack);
        const int second = (int) rate;
        const auto r = trace (concat (concat (sine (0.01f, 60.0, second), sine (0.5f, 60.0, second)),
                                      sine (0.05f, 60.0, second)),
                              comp.gainReduction);

        float settled = 0.0f, overall = 0.0f;
        for (size_t i = 0; i < r.size(); ++i)
        {
            overall = std::max (overall, r[i]);
            // Skips the first tenth of each one-second segment, which covers the 100 ms after each
            // level change.
            if (i % (size_t) second > (size_t) second / 10) // 100 ms after each change
                settled = std::max (settled, r[i]);
        }
        EXPECT_LT (settled, 0.05f);
        if (attack > 10.0f)
            EXPECT_LT (overall, 0.5f);
    }
}

struct RangeStageCase { float depthDb, quietAmplitude, afterAttackTime, settled; };

TEST_F (CompressorDynamics, RangeStageAttenuatesMaterialFarBelowTheEnvelope)
{
    // After a loud second (-10.5 dB), material 30 dB down is pulled down by the depth,
    // with the attack's smoothing time; 10 dB down is left alone.
    const auto attackSamples = (int) std::lround (61.75e-3 * rate);
    // The smoothing time is 95 % of the 65 ms attack. After that long the reduction has covered 1
    // - 1/e of the depth, about 3.79 of 6 dB.
    const float oneTimeConstant = 1.0f - std::exp (-1.0f);
    for (const auto& k : { RangeStageCase { 6.0f, 0.01f, 6.0f * oneTimeConstant, 6.0f },
                           RangeStageCase { 6.0f, 0.1f, 0.0f, 0.0f },
                           RangeStageCase { 0.0f, 0.01f, 0.0f, 0.0f } })
    {
        SCOPED_TRACE (testing::Message() << k.depthDb << " dB, quiet " << k.quietAmplitude);
        start (55.0f);
        comp.setRelease (300.0f);
        comp.setRange (k.depthDb);
        // 0.3 is about -10.5 dB. 0.01 (-40 dB) lies about 30 dB below it, and 0.1 (-20 dB) about
        // 10 dB below.
        run (comp, dc (0.3f, (int) rate));
        ASSERT_EQ (comp.rangeReduction[0], 0.0f);

        run (comp, dc (k.quietAmplitude, attackSamples));
        EXPECT_NEAR (comp.rangeReduction[0], k.afterAttackTime, 0.05f);
        run (comp, dc (k.quietAmplitude, (int) rate / 2));
        EXPECT_NEAR (comp.rangeReduction[0], k.settled, 0.05f);
    }

    // Switched off, the attenuation decays with a 1 ms time constant.
    start (55.0f);
    comp.setRange (6.0f);
    run (comp, dc (0.3f, (int) rate));
    run (comp, dc (0.00316f, (int) rate / 2));
    const float engaged = comp.rangeReduction[0];
    ASSERT_GT (engaged, 5.9f);
    comp.setRange (0.0f);
    // rate / 1000 samples is 1 ms, one time constant, so 1/e of the attenuation should remain.
    run (comp, dc (0.00316f, (int) rate / 1000));
    EXPECT_NEAR (comp.rangeReduction[0], engaged * std::exp (-1.0f), 0.02f * engaged);
}

//==============================================================================
TEST (AutoCompProcess, ZeroCompressorMixWithoutSaturationPassesTheInput)
{
    AutoComp comp;
    Settings s;
    s.compMix = 0.0f;
    configure (comp, s);
    comp.saturationEnabled = 0;

    const auto in = concat (sine (0.3f, 60.0, (int) rate), sine (0.01f, 90.0, (int) rate));
    // With the compressor mixed out and saturation off, the output must match the input bit for
    // bit.
    EXPECT_EQ (run (comp, in), in);
}

TEST (AutoCompProcess, DoesNothingBeforePrepare)
{
    AutoComp comp;
    comp.settMOT (1.0f);
    comp.setAttack (10.0f);
    comp.updateOversampling();

    const auto in = sine (0.5f, 60.0, 1000);
    // Without prepare, the input passes through unchanged even after the setters and
    // updateOversampling, and the net gain stays at 0 dB.
    EXPECT_EQ (run (comp, in, 1000), in);
    EXPECT_EQ (comp.getNetGainDb(), 0.0f);
}

TEST (AutoCompProcess, LongBlocksMatchTheSameAudioInMaximumSizedBlocks)
{
    constexpr int maxBlock = 256;
    AutoComp whole, split;
    configure (whole, {}, rate, maxBlock);
    configure (split, {}, rate, maxBlock);

    const auto in = concat (sine (0.05f, 70.0, 2 * (int) rate), sine (0.6f, 70.0, 1000, rate, 2 * (int) rate));
    // Blocks four times the prepared maximum must give output identical, sample by sample, to
    // blocks of exactly that maximum.
    const auto a = run (whole, in, 4 * maxBlock);
    const auto b = run (split, in, maxBlock);
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
    EXPECT_EQ (whole.getNetGainDb(), split.getNetGainDb());
    // The net gain is the compressor make-up minus the gain reduction and range attenuation, all
    // on channel 0.
    EXPECT_FLOAT_EQ (whole.getNetGainDb(),
                     whole.compMakeup.gainDb[0] - (whole.gainReduction[0] + whole.rangeReduction[0]));
}
