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
    float operator() (float v) const noexcept
    {
        if (v < -halfWidth)
            return 0.0f;
        if (v <= halfWidth)
        {
            const float u = v + halfWidth;
            return scaleIsExact ? u * u * slope * scale : u * u * slope / (2.0f * width);
        }
        return slope * v;
    }

    /** Three stages, the later ones offset and fed with the earlier ones' reduction. */
    float gainCurve (float overshoot, float stage2Offset, float stage3Offset) const noexcept
    {
        const float g1 = (*this) (overshoot);
        const float e2 = (g1 * -0.3f - stage2Offset) + overshoot;
        const float g2 = (*this) (e2);
        const float e3 = (overshoot - stage3Offset) + (g2 + g1) * -0.3f;
        const float g3 = (*this) (e3);
        return g3 + g2 + g1;
    }
};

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

    /** One sample of level x (dB); returns gain reduction plus range reduction (dB). */
    float step (float x) noexcept
    {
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
        if (rangeEnabled && threshold + thresholdOffset - rangeThresholdDb > x)
            range += (rangeDepthDb - range) * attackCoeff;
        else
            range -= rangeReleaseCoeff * range;

        // The gain computer sees the detector late; the audio is not delayed.
        detectorDelay.push (detector);
        const float delayed = detectorDelay.pop();

        staticReduction = knee.gainCurve (delayed - threshold, stage2Offset, stage3Offset);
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

    /** One sample of level lvl (dB); returns the drive exponent in nepers. */
    float step (float lvl) noexcept
    {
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
        else if (holdMaySink)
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

/** out[l][i] = lanes[l].step (in[l][i]) for one or two lanes side by side. The lanes are
    copied into separate local objects, so that their state can stay in registers. */
#if defined (__GNUC__)
 // Inlined into its callers, so that the callers' clones for wider instruction sets
 // compile the loop with them (an out-of-line copy would be built for the baseline only).
 #define VANTOREL_INLINE_LOOP __attribute__ ((always_inline)) inline
#else
 #define VANTOREL_INLINE_LOOP inline
#endif

template <int Lanes, typename Lane>
VANTOREL_INLINE_LOOP void runLanes (Lane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    static_assert (Lanes == 1 || Lanes == 2);

    if constexpr (Lanes == 1)
    {
        Lane a = lanes[0];
        const float* inA = in[0];
        float* outA = out[0];

        for (int i = 0; i < n; ++i)
            outA[i] = a.step (inA[i]);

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
            outA[i] = a.step (x);
            outB[i] = b.step (y);
        }

        lanes[0] = a;
        lanes[1] = b;
    }
}
} // namespace lowBandLanes
