/*
 * Exercises the saturation stage of AutoComp and the level tracking behind it, using the support
 * helpers configure, run, sine and pinAtZeroDb. The settings tests read the drive, post gain,
 * oversampling factor and smoothing coefficients that setSaturation and configure derive. The
 * stage tests feed sines and compare the output with a delayed copy of the input, or measure
 * harmonic amplitudes. A random-automation test bounds the whole chain's output. The last two
 * tests drive lowBandLanes::ShaperLane directly and check its batch loop and quiet-run shortcuts
 * against a per-sample rule written out in the test.
 */
#include "LowBandTestSupport.h"
#include "LowBandLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace lowband;

namespace
{
/** Amplitude of the component at hz over `length` samples from `from` (whole periods). */
double amplitudeAt (const std::vector<float>& x, size_t from, size_t length, double hz)
{
    // A single-bin Fourier sum: the samples are correlated with a cosine and a sine at hz, using
    // the absolute index from + i at the support header's rate.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double phase = twoPi * hz * (double) (from + i) / rate;
        re += x[from + i] * std::cos (phase);
        im += x[from + i] * std::sin (phase);
    }
    // Over whole periods, a sine of amplitude A gives a magnitude of A x length / 2, so
    // multiplying by 2 / length returns A. For example, 0.25 over 1000 samples sums to 125, and 2
    // x 125 / 1000 = 0.25. Over partial periods, leakage skews the result.
    return 2.0 * std::sqrt (re * re + im * im) / (double) length;
}

/** Saturation only: compressor mixed out, range off, the wet signal alone. */
Settings saturationOnly (float satPercent, float satMixPercent = 100.0f)
{
    Settings s;
    s.sat = satPercent;
    s.satMix = satMixPercent;
    s.compMix = 0.0f;
    s.floor = 0.0f;
    return s;
}
} // namespace

//==============================================================================
struct SaturationCase { float percent, driveDb, postGainDb; };

TEST (SaturationSettings, AmountSetsDriveAndPostGain)
{
    // The expected drive is linear in the amount: -40 + 0.52 x 50 = -14. The post gain at 50 % is
    // 4.8 x 0.5^6 = 0.075, so it rises steeply near the top. The 130 and -10 cases show clamping
    // to the 100 % and 0 % ends.
    for (const auto& k : { SaturationCase { 0.0f, -40.0f, 0.0f },
                           SaturationCase { 50.0f, -14.0f, 0.075f },
                           SaturationCase { 100.0f, 12.0f, 4.8f },
                           SaturationCase { 130.0f, 12.0f, 4.8f },
                           SaturationCase { -10.0f, -40.0f, 0.0f } })
    {
        SCOPED_TRACE (k.percent);
        AutoComp comp;
        comp.setSaturation (k.percent);
        EXPECT_NEAR (comp.satDriveDb, k.driveDb, 1e-4f);
        EXPECT_NEAR (comp.satPostGainDb, k.postGainDb, 1e-5f);
    }
}

struct RateCase { double sampleRate; int factor; };

TEST (SaturationSettings, OversamplesByTwoBelow160kHz)
{
    // 159999 and 160000 pin the switch from 2x to no oversampling at exactly 160 kHz.
    for (const auto& k : { RateCase { 44100.0, 2 }, RateCase { 96000.0, 2 }, RateCase { 159999.0, 2 },
                           RateCase { 160000.0, 1 }, RateCase { 192000.0, 1 } })
    {
        SCOPED_TRACE (k.sampleRate);
        AutoComp comp;
        configure (comp, {}, k.sampleRate);
        const double osRate = k.factor * k.sampleRate;

        EXPECT_EQ (comp.oversamplingFactor, k.factor);
        // Integer division gives one stage at 2x and none at 1x.
        EXPECT_EQ (comp.oversamplingStages, k.factor / 2);
        if (k.factor == 2)
        {
            EXPECT_GT (comp.oversamplingLatency, 1.0f);
            EXPECT_EQ (comp.oversamplingLatency, comp.oversampler.getLatencyInSamples());
        }
        else
        {
            EXPECT_EQ (comp.oversamplingLatency, 0.0f);
        }
        // The hold release step is scaled by the oversampled rate, so it is 0.4 per second of
        // input at any sample rate.
        EXPECT_NEAR (comp.satHoldReleaseStep * osRate, 0.4, 1e-5);
        // One-pole coefficients: a 10 ms attack and a 50 ms level time at the oversampled rate.
        // For example, at 48 kHz x 2 the attack coefficient is 1 - exp(-1/960), about 0.00104.
        // Threshold smoothing uses 4 s at the base rate.
        EXPECT_NEAR (comp.satAttackCoeff, 1.0 - std::exp (-1.0 / (0.01 * osRate)), 1e-7);
        EXPECT_NEAR (comp.satLevelCoeff, 1.0 - std::exp (-1.0 / (0.05 * osRate)), 1e-7);
        EXPECT_NEAR (comp.thresholdSmoothCoeff, 1.0 - std::exp (-1.0 / (4.0 * k.sampleRate)), 1e-9);
    }
}

TEST (SaturationSettings, RebuildsWhenTheRateCrosses160kHz)
{
    AutoComp comp;
    const auto in = sine (0.3f, 60.0, 4800);

    configure (comp, {}, 48000.0);
    const float latency = comp.oversamplingLatency;
    run (comp, in);

    // Crossing to 192 kHz must drop the oversampler and its latency. The output must stay finite
    // while the filters are rebuilt.
    configure (comp, {}, 192000.0);
    EXPECT_EQ (comp.oversamplingFactor, 1);
    EXPECT_EQ (comp.oversamplingLatency, 0.0f);
    for (float y : run (comp, in))
        ASSERT_TRUE (std::isfinite (y));

    // The return to 48 kHz also changes the last argument of configure and run to 1024. The
    // rebuilt oversampler must still report the latency measured the first time.
    configure (comp, {}, 48000.0, 1024);
    EXPECT_EQ (comp.oversamplingFactor, 2);
    EXPECT_EQ (comp.oversamplingLatency, latency);
    for (float y : run (comp, in, 1024))
        ASSERT_TRUE (std::isfinite (y));
}

//==============================================================================
struct AlignmentCase { double sampleRate; float satMixPercent; double tolerance; };

TEST (SaturationStage, WetAndDryLagTheInputByTheOversamplingLatency)
{
    // At 0 % the clipper is nearly linear, so wet and dry should both be the input, delayed.
    for (const auto& k : { AlignmentCase { 48000.0, 0.0f, 1e-6 }, AlignmentCase { 48000.0, 100.0f, 1e-4 },
                           AlignmentCase { 192000.0, 0.0f, 1e-6 }, AlignmentCase { 192000.0, 100.0f, 1e-4 } })
    {
        SCOPED_TRACE (testing::Message() << k.sampleRate << " Hz, mix " << k.satMixPercent);
        AutoComp comp;
        configure (comp, saturationOnly (0.0f, k.satMixPercent), k.sampleRate);
        // Both makeup stages are pinned at 0 dB, so any remaining difference from the delayed
        // input comes from the clipper or the alignment.
        pinAtZeroDb (comp.chainMakeup, k.sampleRate);
        pinAtZeroDb (comp.satMakeup, k.sampleRate);

        // Half a second of input is checked only from its first tenth of a second on, which skips
        // the settling of the level tracking.
        const int n = (int) (k.sampleRate / 2);
        const auto in = sine (0.25f, 80.0, n, k.sampleRate);
        const auto out = run (comp, in);
        const double latency = comp.oversamplingLatency;

        double worst = 0.0;
        for (size_t i = (size_t) (k.sampleRate / 10); i < in.size(); ++i)
        {
            // The reference is the input sine shifted by the reported latency, which may be
            // fractional. The tighter tolerance at mix 0 applies because only the dry path reaches
            // the output.
            const double delayed = 0.25 * std::sin (twoPi * 80.0 * ((double) i - latency) / k.sampleRate);
            worst = std::max (worst, std::abs (out[i] - delayed));
        }
        EXPECT_LE (worst, k.tolerance);
    }
}

TEST (SaturationStage, DistortionRisesWithTheAmount)
{
    // A 50 Hz sine at -12 dB, measured over whole periods once the level tracking has settled.
    std::vector<double> thd;
    for (float percent : { 0.0f, 50.0f, 100.0f })
    {
        AutoComp comp;
        configure (comp, saturationOnly (percent));
        const auto out = run (comp, sine (0.25f, 50.0, 2 * (int) rate));

        // The second second of a two-second run holds exactly 50 periods of 50 Hz, as amplitudeAt
        // needs.
        const size_t from = (size_t) rate, length = (size_t) rate;
        const double fundamental = amplitudeAt (out, from, length, 50.0);
        double harmonics = 0.0;
        // THD is the root-sum-square of harmonics 2 to 20 over the fundamental.
        for (int h = 2; h <= 20; ++h)
            harmonics += std::pow (amplitudeAt (out, from, length, 50.0 * h), 2.0);
        thd.push_back (std::sqrt (harmonics) / fundamental);

        if (percent == 0.0f)
            EXPECT_NEAR (fundamental, 0.25, 0.25 * 1e-3); // passes nearly unchanged
    }
    // Each step up in amount must raise the THD at least tenfold, and at 100 % it must exceed 10
    // %.
    EXPECT_LT (thd[0], 1e-4);
    EXPECT_GT (thd[1], 10.0 * thd[0]);
    EXPECT_GT (thd[2], 10.0 * thd[1]);
    EXPECT_GT (thd[2], 0.1);
}

TEST (SaturationStage, PostGainRampsOverOneBlockThenHolds)
{
    AutoComp comp;
    configure (comp, saturationOnly (0.0f));
    pinAtZeroDb (comp.chainMakeup);
    pinAtZeroDb (comp.satMakeup);
    // Half a second of settling comes before the post gain is changed.
    run (comp, sine (0.25f, 80.0, (int) rate / 2));

    // The field is written directly rather than through setSaturation, so only the post gain
    // moves.
    comp.satPostGainDb = 6.0f; // the drive stays at -40 dB, so the clipper stays linear
    const float endGain = std::pow (10.0f, 6.0f / 20.0f);
    // The second run continues the sine from sample first, keeping the input continuous across the
    // two runs.
    const int first = (int) rate / 2;
    const auto out = run (comp, sine (0.25f, 80.0, 2 * block, rate, first));

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) ((int) i + first) - comp.oversamplingLatency;
        const double delayed = 0.25 * std::sin (twoPi * 80.0 * t / rate);
        // The gain is expected to ramp linearly from 1 to endGain over one block and then hold.
        // For example, halfway through the block the gain is 1 + 0.995 x 0.5, about 1.498.
        const double gain = i < (size_t) block ? 1.0 + (endGain - 1.0) * (double) i / block : endGain;
        ASSERT_NEAR (out[i], gain * delayed, 2e-4) << i;
    }
}

struct HoldCase { float percent; double sampleRate; float holdAfterOneSecond; };

TEST (SaturationStage, LevelHoldSinksOnlyWhileTheStageBarelyBoosts)
{
    // From its start at -25 dB, with quiet input, the hold sinks about 0.4 dB/s; not with 4.8 dB of post gain.
    for (const auto& k : { HoldCase { 0.0f, 48000.0, -25.4f }, HoldCase { 0.0f, 192000.0, -25.4f },
                           HoldCase { 100.0f, 48000.0, -25.0f } })
    {
        SCOPED_TRACE (testing::Message() << k.percent << "% " << k.sampleRate);
        AutoComp comp;
        configure (comp, saturationOnly (k.percent), k.sampleRate);
        // One second of a 0.001-amplitude sine (-60 dB) is quiet enough that the detector never
        // reaches the hold. At 0 % the hold sinks from -25 to about -25.4; at 100 % it stays at
        // -25.
        run (comp, sine (0.001f, 60.0, (int) k.sampleRate, k.sampleRate));
        EXPECT_NEAR (comp.satLevelHold[0], k.holdAfterOneSecond, 0.05f);
        // The level is never left above the hold, so once the hold sinks, the level equals it
        // exactly.
        EXPECT_EQ (comp.satLevel[0], comp.satLevelHold[0]);
    }
}

TEST (SaturationStage, PeakDetectorHoldsABurstThroughQuietMaterial)
{
    AutoComp comp;
    configure (comp, saturationOnly (50.0f));
    run (comp, sine (0.5f, 60.0, (int) rate / 5));
    const float burstPeak = comp.satPeak[0];
    // 20 log10(0.5) = -6.02 dB.
    EXPECT_NEAR (burstPeak, -6.02f, 0.5f);

    run (comp, sine (0.001f, 60.0, (int) rate));
    // The detector does not fall in the quiet second. Whenever the detector is at or above the
    // hold, the hold is pulled back up to it, so both stay at the burst's peak.
    EXPECT_EQ (comp.satPeak[0], burstPeak);
    EXPECT_EQ (comp.satLevelHold[0], burstPeak);
}

//==============================================================================
TEST (LowBandChain, OutputStaysFiniteAndBoundedUnderRandomAutomation)
{
    // Extreme and random settings, changed between blocks of random length, on
    // silence, tiny, normal and loud noise: the output stays finite and within
    // the largest total gain the chain can apply.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    // Amplitude 0 makes the bound below require an output of exactly zero.
    for (float amplitude : { 0.0f, 1e-30f, 1e-3f, 0.5f, 10.0f })
    {
        SCOPED_TRACE (amplitude);
        AutoComp comp;
        Settings extreme { 100.0f, 0.1f, 10.0f, 6.0f, 100.0f, 100.0f, 100.0f };
        configure (comp, extreme, 44100.0, 512);

        // Denormals are flushed for the whole loop, as in a real audio callback.
        juce::ScopedNoDenormals noDenormals;
        juce::AudioBuffer<float> buffer (1, 512);
        for (int b = 0; b < 400; ++b)
        {
            comp.settMOT (unit (rng));
            comp.setAttack (0.1f + 74.9f * unit (rng));
            comp.setRelease (10.0f + 290.0f * unit (rng));
            comp.setRange (6.0f * unit (rng));
            comp.setCompMix (100.0f * unit (rng));
            comp.setSaturation (100.0f * unit (rng));
            comp.setSatMix (100.0f * unit (rng));

            // u lies in [0, 1), so blocks run from 1 to 511 samples and always fit the 512-sample
            // buffer.
            const int n = 1 + (int) (511.0f * unit (rng));
            // The last flag keeps the allocation when the buffer is resized, so each block reuses
            // the same memory.
            buffer.setSize (1, n, false, false, true);
            for (int i = 0; i < n; ++i)
                buffer.setSample (0, i, amplitude * (2.0f * unit (rng) - 1.0f));

            comp.process (buffer);
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample (0, i);
                ASSERT_TRUE (std::isfinite (y)) << b << ":" << i;
                // 60 times the input amplitude, about 35.6 dB, is the bound on the chain's total
                // gain.
                ASSERT_LE (std::abs (y), 60.0f * amplitude) << b << ":" << i;
            }
            ASSERT_TRUE (std::isfinite (comp.getNetGainDb()));
        }
    }
}

//==============================================================================
// The level tracking's loops floor the peak detector where it is read rather than on every
// sample, and skip its fall when the step is 0 (the plug-in's constant). With a falling
// detector, which the plug-in never uses, they must still follow the rule as written:
// the detector floored at -200 on every sample, and a rise starting from the floor.
TEST (SaturationStage, LevelTrackingFollowsThePlainRuleWithAFallingDetector)
{
    struct Tracker { float peak, hold, level; };
    const float attack = 0.05f, holdStep = 0.5f, levelCoeff = 0.02f;

    const auto plainStep = [&] (Tracker& t, float lvl, float fallStep, bool maySink)
    {
        // The detector rises by a one-pole attack when the input is at or above it and otherwise
        // falls by fallStep. It is then floored at -200 on every sample.
        t.peak = lvl >= t.peak ? t.peak * (1.0f - attack) + lvl * attack : t.peak - fallStep;
        t.peak = std::max (t.peak, -200.0f);

        if (t.peak >= t.hold)
        {
            // The hold jumps up to the detector, and the level is lifted by the same amount.
            t.level += t.peak - t.hold;
            t.hold = t.peak;
        }
        else if (maySink)
        {
            t.hold = t.hold - holdStep;
        }
        if (t.hold < -60.0f)
            t.hold = -60.0f;

        // The level eases up toward the hold but drops to it at once. For example, with the hold
        // at -20 and the level at -30, one step gives -29.8.
        t.level = t.hold > t.level ? t.level + (t.hold - t.level) * levelCoeff : t.hold;
        return t.level;
    };

    // Loud, then far below the floor for long enough to fall through it, then rising again.
    std::vector<float> levels;
    // The ramp falls from -6 to -9.9, then 300 samples sit at -400, then the input rises from -250
    // to 48.5. With a fall of 3 the detector reaches the -200 floor and must rise from it once the
    // input passes -200.
    for (int i = 0; i < 40; ++i)
        levels.push_back (-6.0f - 0.1f * (float) i);
    levels.insert (levels.end(), 300, -400.0f);
    for (int i = 0; i < 200; ++i)
        levels.push_back (-250.0f + 1.5f * (float) i);

    // A fall step of 0 is the plug-in's case; 3 exercises the falling path that the plug-in skips.
    for (const float fallStep : { 0.0f, 3.0f })
        for (const bool maySink : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "fall " << fallStep << ", hold may sink " << maySink);
            lowBandLanes::ShaperLane lane {};
            // keep mirrors the (1 - attack) factor of the plain rule.
            lane.keep = 1.0f - attack;
            lane.attackCoeff = attack;
            lane.peakReleaseStep = fallStep;
            lane.holdReleaseStep = holdStep;
            lane.levelCoeff = levelCoeff;
            lane.holdMaySink = maySink;
            lane.peak = lane.fall = -200.0f;
            lane.hold = lane.level = -60.0f;

            std::vector<float> tracked (levels.size());
            const float* in = levels.data();
            float* out = tracked.data();
            lowBandLanes::runLanes<1, false> (&lane, &in, &out, (int) levels.size());

            Tracker plain { -200.0f, -60.0f, -60.0f };
            for (size_t i = 0; i < levels.size(); ++i)
                ASSERT_EQ (tracked[i], plainStep (plain, levels[i], fallStep, maySink)) << "sample " << i;

            EXPECT_EQ (lane.peak, plain.peak);
            EXPECT_EQ (lane.hold, plain.hold);
        }
}

// A run of samples below the holding detector is taken as a whole where the lane says it rests
// or sinks (ShaperLane::quietRun): its steps must then be the lane's own, one by one, and a run
// in which the hold would reach the detector must not be called sinking.
TEST (SaturationStage, QuietRunsFollowTheLaneStepByStep)
{
    using Lane = lowBandLanes::ShaperLane;
    constexpr int variant = Lane::holdMaySinkBit, samples = 64;
    const float step = 0.01f;

    struct Case { const char* name; float peak, hold, level; Lane::QuietRun expected; };
    // With a 0.01 step over 64 samples the hold can sink 0.64. From -59.7 it is floored at -60 and
    // still counts as sinking. From -20 it would reach a detector at -20.3 after 30 samples, so
    // that run is other.
    const Case cases[] = {
        { "resting on the detector", -12.0f, -12.0f, -12.0f, Lane::QuietRun::steady },
        { "resting on the floor", -200.0f, -60.0f, -60.0f, Lane::QuietRun::steady },
        { "sinking far above the detector", -40.0f, -20.0f, -20.0f, Lane::QuietRun::sinking },
        { "sinking onto the floor", -200.0f, -59.7f, -59.7f, Lane::QuietRun::sinking },
        { "sinking onto the detector within the run", -20.3f, -20.0f, -20.0f, Lane::QuietRun::other },
        { "level below the hold", -40.0f, -20.0f, -21.0f, Lane::QuietRun::other },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Lane lane {};
        lane.keep = 0.9f;
        lane.attackCoeff = 0.1f;
        lane.holdReleaseStep = step;
        lane.levelCoeff = 0.02f;
        lane.holdMaySink = true;
        lane.peak = lane.fall = c.peak;
        lane.hold = c.hold;
        lane.level = c.level;
        lane.samplesRiseFrom();

        const auto run = lane.quietRun<variant> (samples);
        EXPECT_EQ ((int) run, (int) c.expected);

        Lane stepped = lane, taken = lane;
        // running carries the hold across the sinkStep calls, and endSinking writes it back into
        // the lane.
        float running = lane.hold;
        for (int i = 0; i < samples; ++i)
        {
            const float expected = stepped.stepFromSample<variant, false> (0.0f);
            // A steady run leaves the level constant, so every per-sample result must equal it. A
            // sinking run must match each step exactly.
            if (run == Lane::QuietRun::steady)
                ASSERT_EQ (taken.level, expected) << "sample " << i;
            else if (run == Lane::QuietRun::sinking)
                ASSERT_EQ (taken.sinkStep (running), expected) << "sample " << i;
        }

        if (run == Lane::QuietRun::sinking)
            taken.endSinking (running);
        // For other runs only the classification is checked.
        if (run != Lane::QuietRun::other)
        {
            EXPECT_EQ (taken.hold, stepped.hold);
            EXPECT_EQ (taken.level, stepped.level);
        }
    }
}
