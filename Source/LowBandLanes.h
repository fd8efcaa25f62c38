#pragma once

#include "ThiranDelayLine.h"

#include <algorithm>
#include <cmath>

/**
    The per-sample rules of the low-band chain's two recursions, with their
    settings and state in plain values, so that the recursions of two channels
    can run in one loop: each channel's chain of dependent operations then
    overlaps with the other's. Used by AutoComp only; each rule is the
    compressor's or the waveshaper's, operation for operation.
*/
#if defined (__GNUC__)
 // Inlined into its callers, so that the callers' clones for wider instruction sets
 // compile the loops with them (an out-of-line copy would be built for the baseline only).
 #define VANTOREL_INLINE_LOOP __attribute__ ((always_inline)) inline
#else
 #define VANTOREL_INLINE_LOOP inline
#endif

namespace lowBandLanes
{
constexpr float dbToNeper = 0.115129255f; // ln(10) / 20: exp (dB * this) == 10^(dB / 20)

/** The soft knee of one stage of the gain curve. */
struct Knee
{
    float slope, width, halfWidth;
    float scale;          // 1 / (2 width), used when that is a power of two (then exact)
    bool scaleIsExact;

    static Knee make (float slope, float width, float halfWidth) noexcept
    {
        int exponent = 0;
        const bool exact = width > 0.0f && std::frexp (2.0f * width, &exponent) == 0.5f;
        return { slope, width, halfWidth, exact ? 1.0f / (2.0f * width) : 0.0f, exact };
    }

    /** 0 below the knee, slope x v above it, quadratic between. */
    float operator() (float v) const noexcept { return apply (v, scaleIsExact); }

    /** The same with scaleIsExact given, so that a loop can fix it at compile time. */
    float apply (float v, bool exact) const noexcept
    {
        if (v < -halfWidth)
            return 0.0f;
        if (v <= halfWidth)
        {
            const float u = v + halfWidth;
            return exact ? u * u * slope * scale : u * u * slope / (2.0f * width);
        }
        return slope * v;
    }

    /** Three stages, the later ones offset and fed with the earlier ones' reduction. */
    float gainCurve (float overshoot, float stage2Offset, float stage3Offset) const noexcept
    {
        return gainCurve (overshoot, stage2Offset, stage3Offset, scaleIsExact);
    }

    float gainCurve (float overshoot, float stage2Offset, float stage3Offset, bool exact) const noexcept
    {
        const float g1 = apply (overshoot, exact);
        const float e2 = (g1 * -0.3f - stage2Offset) + overshoot;
        const float g2 = apply (e2, exact);
        const float e3 = (overshoot - stage3Offset) + (g2 + g1) * -0.3f;
        const float g3 = apply (e3, exact);
        return g3 + g2 + g1;
    }
};

/** The per-sample rules test a few settings that stay fixed for a whole block. A lane's
    step<Variant> takes them from the bits of Variant instead (step<-1> reads them), so that
    runLanes can give each combination its own loop without those tests. */
constexpr int settingsReadPerSample = -1;

/** The compressor stage of one channel: detector, threshold, range, detector
    delay, three-stage gain curve, smoothing and excess transfer. */
struct CompressorLane
{
    // Settings for the block
    float detectorReleaseStep, thresholdOffset, fastReleaseAbove, fastReleaseStep, thresholdReleaseStep;
    float thresholdFloor, thresholdSmoothCoeff, rangeThresholdDb, rangeDepthDb, attackCoeff, releaseCoeff;
    float rangeReleaseCoeff, maxGainReduction, excessTransferCoeff, slope;
    Knee knee;
    float stage2Offset, stage3Offset;
    bool rangeEnabled;
    ThiranDelayLine::Cursor detectorDelay;

    // State
    float detector, target, threshold, range, reduction, staticReduction, excess;

    // Bits of a variant: the settings step<Variant> takes as fixed.
    static constexpr int rangeBit = 1, exactKneeBit = 2, fractionalDelayBit = 4, numVariants = 8;

    int variant() const noexcept
    {
        return (rangeEnabled ? rangeBit : 0) | (knee.scaleIsExact ? exactKneeBit : 0)
             | (detectorDelay.delayFrac != 0 ? fractionalDelayBit : 0);
    }

    /** One sample of level x (dB); returns gain reduction plus range reduction (dB). */
    template <int Variant = settingsReadPerSample>
    VANTOREL_INLINE_LOOP float step (float x) noexcept
    {
        constexpr bool fixed = Variant >= 0;
        const bool withRange = fixed ? (Variant & rangeBit) != 0 : rangeEnabled;
        const bool exactKnee = fixed ? (Variant & exactKneeBit) != 0 : knee.scaleIsExact;
        const bool fractionalDelay = fixed ? (Variant & fractionalDelayBit) != 0 : detectorDelay.delayFrac != 0;

        // Peak detector: instant rise, fixed fall per sample.
        detector = x >= detector ? x : detector - detectorReleaseStep;
        detector = std::max (detector, -200.0f);

        // Threshold target: holds the envelope minus the offset, falls slowly, faster when high.
        const float t = detector - thresholdOffset;
        if (t >= target)
        {
            target = t;
        }
        else
        {
            target -= target > fastReleaseAbove ? fastReleaseStep : thresholdReleaseStep;
            if (target < thresholdFloor)
                target = thresholdFloor;
        }

        threshold += (target - threshold) * thresholdSmoothCoeff;

        // Range: attenuate material far below the smoothed peak envelope.
        if (withRange && threshold + thresholdOffset - rangeThresholdDb > x)
            range += (rangeDepthDb - range) * attackCoeff;
        else
            range -= rangeReleaseCoeff * range;

        // The gain computer sees the detector late; the audio is not delayed.
        detectorDelay.push (detector);
        const float delayed = detectorDelay.pop (fractionalDelay);

        staticReduction = knee.gainCurve (delayed - threshold, stage2Offset, stage3Offset, exactKnee);
        float r = reduction;
        r += (staticReduction - r) * (staticReduction > r ? attackCoeff : releaseCoeff);

        // Reduction beyond the limit is moved, a share per sample, into a higher threshold.
        if (r > maxGainReduction)
        {
            const float q = (r - maxGainReduction) * excessTransferCoeff;
            excess = q;
            threshold += slope > 0.1f ? q / slope : q * 10.0f;
            r -= q;
            if (r < 0.0f)
                r = 0.0f;
        }

        reduction = r;
        return r + range;
    }
};

/** The waveshaper's level tracking of one channel: peak detector, level hold
    and tracked level, at the oversampled rate. */
struct ShaperLane
{
    // Settings for the block
    float keep, attackCoeff, peakReleaseStep, holdReleaseStep, levelCoeff, driveDb;
    bool holdMaySink;

    // State
    float peak, hold, level;

    static constexpr int holdMaySinkBit = 1, numVariants = 2;

    int variant() const noexcept { return holdMaySink ? holdMaySinkBit : 0; }

    /** One sample of level lvl (dB); returns the drive exponent in nepers. */
    template <int Variant = settingsReadPerSample>
    VANTOREL_INLINE_LOOP float step (float lvl) noexcept
    {
        const bool maySink = Variant >= 0 ? (Variant & holdMaySinkBit) != 0 : holdMaySink;

        // Peak detector of the oversampled signal.
        if (lvl >= peak)
            peak = peak * keep + lvl * attackCoeff;
        else
            peak = peak - peakReleaseStep;
        peak = std::max (peak, -200.0f);

        // Level hold: follows rises at once, sinks slowly.
        if (peak >= hold)
        {
            level += peak - hold;
            hold = peak;
        }
        else if (maySink)
        {
            hold = hold - holdReleaseStep;
        }
        if (hold < -60.0f)
            hold = -60.0f;

        if (hold > level)
            level += (hold - level) * levelCoeff;
        else
            level = hold;

        return (driveDb - level) * dbToNeper;
    }
};

/** The loop of runLanes for one variant. The lanes are copied into separate local objects,
    so that their state can stay in registers. */
template <int Lanes, int Variant, typename Lane>
VANTOREL_INLINE_LOOP void runLanesOfVariant (Lane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    static_assert (Lanes == 1 || Lanes == 2);

    if constexpr (Lanes == 1)
    {
        Lane a = lanes[0];
        const float* inA = in[0];
        float* outA = out[0];

        for (int i = 0; i < n; ++i)
            outA[i] = a.template step<Variant> (inA[i]);

        lanes[0] = a;
    }
    else
    {
        Lane a = lanes[0], b = lanes[1];
        const float* inA = in[0];
        const float* inB = in[1];
        float* outA = out[0];
        float* outB = out[1];

        for (int i = 0; i < n; ++i)
        {
            const float x = inA[i], y = inB[i];
            outA[i] = a.template step<Variant> (x);
            outB[i] = b.template step<Variant> (y);
        }

        lanes[0] = a;
        lanes[1] = b;
    }
}

/** runLanesOfVariant<Lanes, variant>: the run-time variant picks its loop among those made
    at compile time, from Variant up. */
template <int Lanes, typename Lane, int Variant = 0>
VANTOREL_INLINE_LOOP void runLanesOfVariantFrom (int variant, Lane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    if constexpr (Variant < Lane::numVariants)
    {
        if (variant == Variant)
            runLanesOfVariant<Lanes, Variant> (lanes, in, out, n);
        else
            runLanesOfVariantFrom<Lanes, Lane, Variant + 1> (variant, lanes, in, out, n);
    }
}

/** out[l][i] = lanes[l].step (in[l][i]) for one or two lanes side by side, in the loop made
    for the lanes' fixed settings (or, where two lanes differ in them, one that reads them). */
template <int Lanes, typename Lane>
VANTOREL_INLINE_LOOP void runLanes (Lane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    const int variant = lanes[0].variant();

    if (Lanes == 2 && lanes[1].variant() != variant)
        runLanesOfVariant<Lanes, settingsReadPerSample> (lanes, in, out, n);
    else
        runLanesOfVariantFrom<Lanes> (variant, lanes, in, out, n);
}
} // namespace lowBandLanes
