#pragma once

#include "ThiranDelayLine.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined (__GNUC__) && (defined (__x86_64__) || defined (__i386__))
 #include <immintrin.h>
#endif

// Which way a per-sample test mostly goes, so that the compiler keeps that path in line and
// moves the other out of the loop's straight run (results unchanged).
#if defined (__GNUC__)
 #define VANTOREL_MOSTLY(condition) __builtin_expect (static_cast<bool> (condition), 1)
 #define VANTOREL_SELDOM(condition) __builtin_expect (static_cast<bool> (condition), 0)
#else
 #define VANTOREL_MOSTLY(condition) (condition)
 #define VANTOREL_SELDOM(condition) (condition)
#endif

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

#if defined (__GNUC__)
/** Four floats in one register; a CompressorLanePair uses the first two. */
using Floats4 = float __attribute__ ((vector_size (16)));
using Mask4 = int __attribute__ ((vector_size (16)));

/** Eight floats: the two lanes of four samples in a row. */
using Floats8 = float __attribute__ ((vector_size (32)));

/** result = a b + c rounded once in each lane: one instruction. Only called where the processor
    has it (vmath::fusesMultiplyAdds); the clones for such processors take it in line. (The
    vectors go by reference: code built without AVX may call the eight-lane one, and cannot
    pass AVX vectors by value.) */
 #if defined (__x86_64__) || defined (__i386__)
__attribute__ ((target ("fma"))) inline void fusedLanes (const Floats4& a, const Floats4& b, const Floats4& c, Floats4& result) noexcept
{
    result = (Floats4) _mm_fmadd_ps ((__m128) a, (__m128) b, (__m128) c);
}

__attribute__ ((target ("avx,fma"))) inline void fusedLanes (const Floats8& a, const Floats8& b, const Floats8& c, Floats8& result) noexcept
{
    result = (Floats8) _mm256_fmadd_ps ((__m256) a, (__m256) b, (__m256) c);
}
 #else
template <typename V>
VANTOREL_INLINE_IN_CLONES void fusedLanes (const V& a, const V& b, const V& c, V& result) noexcept
{
    for (int k = 0; k < (int) (sizeof (V) / sizeof (float)); ++k)
        result[k] = vmath::mulAdd<true> (a[k], b[k], c[k]);
}
 #endif
#endif

/** vmath::mulAdd for a float, or in each lane of a vector of floats. */
template <bool Fused, typename V>
VANTOREL_INLINE_IN_CLONES V mulAdd (V a, V b, V c) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return vmath::mulAdd<Fused> (a, b, c);
    else if constexpr (! Fused)
        return a * b + c;
    else
    {
        V result;
        fusedLanes (a, b, c, result);
        return result;
    }
}

/** The compressor's gain curve: three soft-knee stages, the later ones offset and fed with
    the earlier ones' reduction. V is float, or a vector of floats for several lanes at once
    (then every operation is done in every lane, and the results are those of float). */
template <typename V>
struct Knee
{
    V slope, halfWidth, lowerEdge, curvature, stage2Offset, stage3Offset;   // curvature: slope / (2 width)

    /** The settings of one stage's knee (width its full width) and of the later stages. */
    static Knee make (V slope, V width, V halfWidth, V stage2Offset, V stage3Offset) noexcept
    {
        const V zero {};
        return { slope, halfWidth, zero - halfWidth, width > zero ? slope / (width + width) : zero, stage2Offset, stage3Offset };
    }

    /** One stage: 0 below the knee, slope x v above it, quadratic between; u is v + halfWidth,
        which the gain curve forms with one operation less on its chain of dependent operations. */
    VANTOREL_INLINE_IN_CLONES V apply (V v, V u) const noexcept
    {
        const V zero {};
        return v < lowerEdge ? zero : (v <= halfWidth ? u * u * curvature : slope * v);
    }

    /** One stage for v. */
    VANTOREL_INLINE_IN_CLONES V operator() (V v) const noexcept { return apply (v, v + halfWidth); }

    /** The three stages for the overshoot of level over threshold. Each sum is grouped so that
        the earlier stage's result comes last: it is what the next stage waits for; Fused, it
        joins the earlier stage's share of -0.3 in one operation (mulAdd). */
    template <bool Fused = false>
    VANTOREL_INLINE_IN_CLONES V gainCurve (V level, V threshold) const noexcept
    {
        const V share = V {} - 0.3f;
        const V overshoot = level - threshold;
        const V g1 = apply (overshoot, (level + halfWidth) - threshold);
        const V base2 = overshoot - stage2Offset;
        const V g2 = apply (mulAdd<Fused> (g1, share, base2), mulAdd<Fused> (g1, share, base2 + halfWidth));
        const V base3 = mulAdd<Fused> (g1, share, overshoot - stage3Offset);
        const V g3 = apply (mulAdd<Fused> (g2, share, base3), mulAdd<Fused> (g2, share, base3 + halfWidth));
        return (g1 + g2) + g3;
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
    float rangeReleaseCoeff, maxGainReduction, excessTransferCoeff;
    float excessToThreshold;   // excessTransferCoeff / slope; x 10 where the slope is at most 0.1
    Knee<float> knee;
    bool rangeEnabled;
    ThiranDelayLine::Cursor detectorDelay;

    // State
    float detector, target, threshold, range, reduction, staticReduction, excess;

    // Bits of a variant: the settings step<Variant> takes as fixed.
    static constexpr int rangeBit = 1, fractionalDelayBit = 2, numVariants = 4;

    int variant() const noexcept
    {
        return (rangeEnabled ? rangeBit : 0) | (detectorDelay.delayFrac != 0 ? fractionalDelayBit : 0);
    }

    /** One sample of level x (dB); returns gain reduction plus range reduction (dB). Fused:
        the smoothings' multiply-adds as one operation (vmath::mulAdd). */
    template <int Variant = settingsReadPerSample, bool Fused = false>
    VANTOREL_INLINE_IN_CLONES float step (float x) noexcept
    {
        constexpr bool fixed = Variant >= 0;
        const bool withRange = fixed ? (Variant & rangeBit) != 0 : rangeEnabled;
        const bool fractionalDelay = fixed ? (Variant & fractionalDelayBit) != 0 : detectorDelay.delayFrac != 0;

        // Peak detector: instant rise, fixed fall per sample.
        detector = x >= detector ? x : detector - detectorReleaseStep;
        detector = std::max (detector, -200.0f);

        // Threshold target: holds the envelope minus the offset, falls slowly, faster when high.
        // (Rises of the target, range attacks and reduction beyond the limit are rare.)
        const float t = detector - thresholdOffset;
        if (VANTOREL_SELDOM (t >= target))
        {
            target = t;
        }
        else
        {
            target -= target > fastReleaseAbove ? fastReleaseStep : thresholdReleaseStep;
            if (target < thresholdFloor)
                target = thresholdFloor;
        }

        threshold = vmath::mulAdd<Fused> (target - threshold, thresholdSmoothCoeff, threshold);

        // Range: attenuate material far below the smoothed peak envelope.
        if (VANTOREL_SELDOM (withRange && threshold + thresholdOffset - rangeThresholdDb > x))
            range = vmath::mulAdd<Fused> (rangeDepthDb - range, attackCoeff, range);
        else
            range = vmath::mulAdd<Fused> (-rangeReleaseCoeff, range, range);

        // The gain computer sees the detector late; the audio is not delayed.
        detectorDelay.push (detector);
        const float delayed = detectorDelay.template pop<Fused> (fractionalDelay);

        staticReduction = knee.template gainCurve<Fused> (delayed, threshold);
        float r = reduction;
        r = vmath::mulAdd<Fused> (staticReduction - r, staticReduction > r ? attackCoeff : releaseCoeff, r);

        // Reduction beyond the limit is moved, a share per sample, into a higher threshold.
        if (VANTOREL_SELDOM (r > maxGainReduction))
        {
            const float beyond = r - maxGainReduction;
            excess = beyond * excessTransferCoeff;
            threshold += beyond * excessToThreshold;
            r -= excess;
            if (r < 0.0f)
                r = 0.0f;
        }

        reduction = r;
        return r + range;
    }
};

#if defined (__GNUC__)
 #define VANTOREL_PAIRED_COMPRESSOR 1

/** The two lanes of v, repeated for four samples. */
VANTOREL_INLINE_IN_CLONES Floats8 repeatForFour (Floats4 v) noexcept
{
    return Floats8 { v[0], v[1], v[0], v[1], v[0], v[1], v[0], v[1] };
}

/** Two CompressorLanes in the lanes of one register: each operation of
    CompressorLane::step is done for both at once, in the same order, so the
    results are the same bit for bit (CompressorLane::step<Variant, Fused>).
    The detector delay lines stay two rings; only their samples pass through
    the register. */
template <bool Fused>
struct CompressorLanePair
{
    // Settings for the block
    Floats4 detectorReleaseStep, thresholdOffset, fastReleaseAbove, fastReleaseStep, thresholdReleaseStep;
    Floats4 thresholdFloor, thresholdSmoothCoeff, rangeThresholdDb, rangeDepthDb, attackCoeff, releaseCoeff;
    Floats4 rangeReleaseCoeff, maxGainReduction, excessTransferCoeff, excessToThreshold, delayAlpha;
    Knee<Floats4> knee;
    Knee<Floats8> kneeOfFour;
    ThiranDelayLine::Cursor lineA, lineB;
    size_t position = 0;   // both rings' write position in a run of linesContiguousBit
    Floats4 lastRead {};   // in such a run with a fractional delay: the samples the last pop read first

    // State
    Floats4 detector, target, threshold, range, reduction, staticReduction, excess, delayState;   // detector: before its floor

    /** A variant bit of the pair's own: the two detector delay lines are in step
        (ThiranDelayLine::Cursor::inStep) and a run's writes and reads stay clear of the rings'
        ends, so that one plain position, without wrapping, serves both rings (most runs: the
        rings hold far more samples than a block). */
    static constexpr int linesContiguousBit = 4;

    bool linesContiguous (int n) const noexcept { return ThiranDelayLine::Cursor::contiguousInStep (lineA, lineB, n); }

    /** Before a run of a variant with linesContiguousBit: the rings' position of the first write. */
    void startContiguous() noexcept { position = lineA.written & lineA.mask; }

    /** After such a run, where only position moved: the lines' counts brought up to date. */
    void finishContiguous (int n) noexcept
    {
        lineA.written += (size_t) n;
        lineB.written = lineA.written;
    }

    CompressorLanePair (const CompressorLane& a, const CompressorLane& b) noexcept
        : detectorReleaseStep (pair (a.detectorReleaseStep, b.detectorReleaseStep)),
          thresholdOffset (pair (a.thresholdOffset, b.thresholdOffset)),
          fastReleaseAbove (pair (a.fastReleaseAbove, b.fastReleaseAbove)),
          fastReleaseStep (pair (a.fastReleaseStep, b.fastReleaseStep)),
          thresholdReleaseStep (pair (a.thresholdReleaseStep, b.thresholdReleaseStep)),
          thresholdFloor (pair (a.thresholdFloor, b.thresholdFloor)),
          thresholdSmoothCoeff (pair (a.thresholdSmoothCoeff, b.thresholdSmoothCoeff)),
          rangeThresholdDb (pair (a.rangeThresholdDb, b.rangeThresholdDb)),
          rangeDepthDb (pair (a.rangeDepthDb, b.rangeDepthDb)),
          attackCoeff (pair (a.attackCoeff, b.attackCoeff)),
          releaseCoeff (pair (a.releaseCoeff, b.releaseCoeff)),
          rangeReleaseCoeff (pair (a.rangeReleaseCoeff, b.rangeReleaseCoeff)),
          maxGainReduction (pair (a.maxGainReduction, b.maxGainReduction)),
          excessTransferCoeff (pair (a.excessTransferCoeff, b.excessTransferCoeff)),
          excessToThreshold (pair (a.excessToThreshold, b.excessToThreshold)),
          delayAlpha (pair (a.detectorDelay.alpha, b.detectorDelay.alpha)),
          knee { pair (a.knee.slope, b.knee.slope), pair (a.knee.halfWidth, b.knee.halfWidth),
                 pair (a.knee.lowerEdge, b.knee.lowerEdge), pair (a.knee.curvature, b.knee.curvature),
                 pair (a.knee.stage2Offset, b.knee.stage2Offset), pair (a.knee.stage3Offset, b.knee.stage3Offset) },
          kneeOfFour { repeatForFour (knee.slope), repeatForFour (knee.halfWidth), repeatForFour (knee.lowerEdge),
                       repeatForFour (knee.curvature), repeatForFour (knee.stage2Offset), repeatForFour (knee.stage3Offset) },
          lineA (a.detectorDelay), lineB (b.detectorDelay),
          detector (pair (a.detector, b.detector)),
          target (pair (a.target, b.target)),
          threshold (pair (a.threshold, b.threshold)),
          range (pair (a.range, b.range)),
          reduction (pair (a.reduction, b.reduction)),
          staticReduction (pair (a.staticReduction, b.staticReduction)),
          excess (pair (a.excess, b.excess)),
          delayState (pair (a.detectorDelay.state, b.detectorDelay.state))
    {
    }

    /** Hands the state back to the lanes it came from. */
    void keep (CompressorLane& a, CompressorLane& b) const noexcept
    {
        a.detectorDelay = lineA;
        b.detectorDelay = lineB;
        a.detectorDelay.state = delayState[0];
        b.detectorDelay.state = delayState[1];
        const Floats4 floored = flooredDetector();
        a.detector = floored[0];
        b.detector = floored[1];
        a.target = target[0];
        b.target = target[1];
        a.threshold = threshold[0];
        b.threshold = threshold[1];
        a.range = range[0];
        b.range = range[1];
        a.reduction = reduction[0];
        b.reduction = reduction[1];
        a.staticReduction = staticReduction[0];
        b.staticReduction = staticReduction[1];
        a.excess = excess[0];
        b.excess = excess[1];
    }

    /** The most samples of a part. A run goes through its samples in parts: the detectors and
        thresholds of a part are tracked (trackSample), its gain curves formed four samples to
        a register (curvesOfPart), and its reductions smoothed (reduceSample) in the same loop
        as the next part is tracked, so that the two chains of dependent operations overlap
        while each loop keeps its few values in registers. */
    static constexpr int partFrames = 32;

    /** What the passes give for each sample of a part: lanes a and b side by side. */
    struct Part
    {
        alignas (32) float delayed[2 * partFrames], targets[2 * partFrames], thresholds[2 * partFrames],
            ranges[2 * partFrames], curves[2 * partFrames];
    };

    /** Before the first trackSample of a run. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES void beginTracking() noexcept
    {
        if constexpr ((Variant & linesContiguousBit) != 0 && (Variant & CompressorLane::fractionalDelayBit) != 0)
        {
            const size_t older = position - (size_t) lineA.delayInt - 1;
            lastRead = pair (lineA.ring[older], lineB.ring[older]);
        }
    }

    /** The first half of step for sample k of a part (in[k], lanes a and b): the detectors,
        and the thresholds and ranges as they are if no excess is transferred into the
        thresholds before them. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES void trackSample (const float* inA, const float* inB, int k, Part& part) noexcept
    {
        const Floats4 x = pair (inA[k], inB[k]);
        storePair (part.delayed + 2 * k, trackDetector<Variant> (x));
        storePair (part.targets + 2 * k, target);
        trackThreshold<Variant> (x, target);
        storePair (part.thresholds + 2 * k, threshold);
        storePair (part.ranges + 2 * k, range);
    }

    /** trackSample for samples from ... to - 1 of a part. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES void trackPart (const float* inA, const float* inB, int from, int to, Part& part) noexcept
    {
        for (int k = from; k < to; ++k)
            trackSample<Variant> (inA, inB, k, part);
    }

    /** The thresholds and ranges of a part's first m samples tracked again, from the threshold
        and range as they are now (after excess was transferred before them). */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES void retrackThresholds (const float* inA, const float* inB, int m, Part& part) noexcept
    {
        for (int k = 0; k < m; ++k)
        {
            trackThreshold<Variant> (pair (inA[k], inB[k]), loadPair (part.targets + 2 * k));
            storePair (part.thresholds + 2 * k, threshold);
            storePair (part.ranges + 2 * k, range);
        }
    }

    /** The gain curves of a tracked part, four samples to a register. */
    VANTOREL_INLINE_IN_CLONES void curvesOfPart (Part& part, int m) const noexcept
    {
        int k = 0;
        for (; k + 4 <= m; k += 4)
            storeEight (part.curves + 2 * k, kneeOfFour.template gainCurve<Fused> (loadEight (part.delayed + 2 * k),
                                                                                   loadEight (part.thresholds + 2 * k)));
        for (; k < m; ++k)
            storePair (part.curves + 2 * k, knee.template gainCurve<Fused> (loadPair (part.delayed + 2 * k),
                                                                          loadPair (part.thresholds + 2 * k)));
    }

    /** The rest of step for sample k of a part whose curves are known, writing out[k]; unless
        the reduction goes beyond the limit: then nothing changes and it returns false, and
        reduceBeyondLimit takes over from that sample. */
    VANTOREL_INLINE_IN_CLONES bool reduceSample (const Part& part, int k, float* outA, float* outB) noexcept
    {
        const Floats4 r = smoothReduction (loadPair (part.curves + 2 * k));

        if (VANTOREL_SELDOM (isBeyondLimit (r)))
            return false;

        reduction = r;
        write (r + loadPair (part.ranges + 2 * k), outA + k, outB + k);
        return true;
    }

    /** After reduceSample for a part's last sample (m - 1) went through. */
    VANTOREL_INLINE_IN_CLONES void finishPart (const Part& part, int m) noexcept
    {
        staticReduction = loadPair (part.curves + 2 * (m - 1));
    }

    /** The rest of step for sample k of a part, whose reduction goes beyond the limit, and for
        its later samples one by one from their detectors (up to m - 1). The threshold and
        range then end as the part's last sample leaves them. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES void reduceBeyondLimit (const Part& part, const float* inA, const float* inB, int k, int m,
                                                      float* outA, float* outB) noexcept
    {
        staticReduction = loadPair (part.curves + 2 * k);
        threshold = loadPair (part.thresholds + 2 * k);
        range = loadPair (part.ranges + 2 * k);
        reduction = transferExcess (smoothReduction (staticReduction));
        write (reduction + range, outA + k, outB + k);

        for (int later = k + 1; later < m; ++later)
            write (stepFromDetector<Variant> (pair (inA[later], inB[later]), loadPair (part.targets + 2 * later),
                                              loadPair (part.delayed + 2 * later)),
                   outA + later, outB + later);
    }

    /** reduceSample for a part's m (> 0) samples, then finishPart, or reduceBeyondLimit from
        the first sample whose reduction goes beyond the limit. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES void reducePart (const Part& part, const float* inA, const float* inB, int m,
                                               float* outA, float* outB) noexcept
    {
        for (int k = 0; k < m; ++k)
        {
            if (! reduceSample (part, k, outA, outB))
            {
                reduceBeyondLimit<Variant> (part, inA, inB, k, m, outA, outB);
                return;
            }
        }

        finishPart (part, m);
    }

private:
    static Floats4 pair (float a, float b) noexcept { return Floats4 { a, b, a, b }; }

    static Floats4 loadPair (const float* p) noexcept { return Floats4 { p[0], p[1], p[0], p[1] }; }

    static void storePair (float* p, Floats4 v) noexcept { std::memcpy (p, &v, 2 * sizeof (float)); }

    static Floats8 loadEight (const float* p) noexcept
    {
        Floats8 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    static void storeEight (float* p, Floats8 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    static void write (Floats4 v, float* a, float* b) noexcept
    {
        *a = v[0];
        *b = v[1];
    }

    /** The detector, the threshold target and the detector delay; gives the delayed detector. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES Floats4 trackDetector (Floats4 x) noexcept
    {
        static_assert (Variant >= 0);
        constexpr bool fractionalDelay = (Variant & CompressorLane::fractionalDelayBit) != 0;

        // The detector's floor is taken where it is read, so that a sample waits for the one
        // before through a comparison and a choice only. The same values are read: the rise
        // that a sample below the floor may start from a running value below it is read as
        // the floor, which the floored rule's fall would have given (the step is not negative).
        detector = x >= detector ? x : detector - detectorReleaseStep;
        const Floats4 floored = flooredDetector();

        // The target's two possible falls are formed before the choice between them, off its
        // chain of dependent operations.
        const Floats4 t = floored - thresholdOffset;
        Floats4 fastFall = target - fastReleaseStep, slowFall = target - thresholdReleaseStep;
        fastFall = fastFall < thresholdFloor ? thresholdFloor : fastFall;
        slowFall = slowFall < thresholdFloor ? thresholdFloor : slowFall;
        const Floats4 lowered = target > fastReleaseAbove ? fastFall : slowFall;
        target = t >= target ? t : lowered;

        if constexpr ((Variant & linesContiguousBit) != 0)
        {
            // One position for both rings, without wrapping: the counts are brought up to date
            // when the run ends.
            lineA.ring[position] = floored[0];
            lineB.ring[position] = floored[1];
            const Floats4 delayed = popDelayedContiguous<fractionalDelay>();
            ++position;
            return delayed;
        }

        lineA.push (floored[0]);
        lineB.push (floored[1]);
        return popDelayed<fractionalDelay>();
    }

    VANTOREL_INLINE_IN_CLONES Floats4 flooredDetector() const noexcept
    {
        const Floats4 zero {};
        return detector < -200.0f ? zero - 200.0f : detector;
    }

    /** The threshold's smoothing towards the target, and the range. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES void trackThreshold (Floats4 x, Floats4 newTarget) noexcept
    {
        constexpr bool withRange = (Variant & CompressorLane::rangeBit) != 0;

        threshold = mulAdd<Fused> (newTarget - threshold, thresholdSmoothCoeff, threshold);

        const Floats4 rangeReleased = mulAdd<Fused> (-rangeReleaseCoeff, range, range);
        if constexpr (withRange)
        {
            const Floats4 rangeAttacked = mulAdd<Fused> (rangeDepthDb - range, attackCoeff, range);
            range = threshold + thresholdOffset - rangeThresholdDb > x ? rangeAttacked : rangeReleased;
        }
        else
        {
            range = rangeReleased;
        }
    }

    /** The rest of step, once the detector has been tracked. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES Floats4 stepFromDetector (Floats4 x, Floats4 newTarget, Floats4 delayed) noexcept
    {
        trackThreshold<Variant> (x, newTarget);
        staticReduction = knee.template gainCurve<Fused> (delayed, threshold);
        Floats4 r = smoothReduction (staticReduction);

        // Mostly neither lane is beyond the limit: a branch then keeps the excess transfer
        // off the threshold's chain of dependent operations.
        if (isBeyondLimit (r))
            r = transferExcess (r);

        reduction = r;
        return r + range;
    }

    VANTOREL_INLINE_IN_CLONES Floats4 smoothReduction (Floats4 s) const noexcept
    {
        const Floats4 r = reduction;
        return mulAdd<Fused> (s - r, s > r ? attackCoeff : releaseCoeff, r);
    }

    VANTOREL_INLINE_IN_CLONES bool isBeyondLimit (Floats4 r) const noexcept
    {
       #if defined (__SSE__)
        // One comparison of both lanes and one test of its two bits.
        return (_mm_movemask_ps ((__m128) (r > maxGainReduction)) & 3) != 0;
       #else
        return r[0] > maxGainReduction[0] || r[1] > maxGainReduction[1];
       #endif
    }

    /** Moves a share of the reduction beyond the limit into the threshold, in the lanes beyond it. */
    VANTOREL_INLINE_IN_CLONES Floats4 transferExcess (Floats4 r) noexcept
    {
        const Floats4 zero {};
        const Mask4 beyondLimit = r > maxGainReduction;
        const Floats4 beyond = r - maxGainReduction;
        const Floats4 q = beyond * excessTransferCoeff;
        excess = beyondLimit ? q : excess;
        threshold = beyondLimit ? threshold + beyond * excessToThreshold : threshold;
        Floats4 reduced = r - q;
        reduced = reduced < 0.0f ? zero : reduced;
        return beyondLimit ? reduced : r;
    }

    /** popDelayed for a run of linesContiguousBit, after the write at position. */
    template <bool fractional>
    VANTOREL_INLINE_IN_CLONES Floats4 popDelayedContiguous() noexcept
    {
        const size_t at1 = position - (size_t) lineA.delayInt;
        const Floats4 value1 = pair (lineA.ring[at1], lineB.ring[at1]);
        if constexpr (! fractional)
            return delayState = value1;

        // The sample before value1 is the one the last pop read as its value1.
        const Floats4 value2 = lastRead;
        lastRead = value1;
        return delayState = mulAdd<Fused> (delayAlpha, value1 - delayState, value2);
    }

    /** ThiranDelayLine::Cursor::pop of both lines. */
    template <bool fractional>
    VANTOREL_INLINE_IN_CLONES Floats4 popDelayed() noexcept
    {
        const size_t newestA = lineA.written - 1, newestB = lineB.written - 1;
        const Floats4 value1 = pair (lineA.ring[(newestA - (size_t) lineA.delayInt) & lineA.mask],
                                     lineB.ring[(newestB - (size_t) lineB.delayInt) & lineB.mask]);
        if constexpr (! fractional)
            return delayState = value1;

        const Floats4 value2 = pair (lineA.ring[(newestA - (size_t) lineA.delayInt - 1) & lineA.mask],
                                     lineB.ring[(newestB - (size_t) lineB.delayInt - 1) & lineB.mask]);
        return delayState = mulAdd<Fused> (delayAlpha, value1 - delayState, value2);
    }
};

/** The loop of runCompressorPairOfVariant for a variant of the pair. */
template <int Variant, bool Fused>
VANTOREL_INLINE_IN_CLONES void runCompressorPair (CompressorLanePair<Fused>& lanePair, const float* const* in, float* const* out, int n) noexcept
{
    const float* inA = in[0];
    const float* inB = in[1];
    float* outA = out[0];
    float* outB = out[1];

    if (n <= 0)
        return;

    using LanePair = CompressorLanePair<Fused>;
    using Part = typename LanePair::Part;
    constexpr int wholePart = LanePair::partFrames;

    int start = 0, m = std::min (wholePart, n);
    Part first, second;
    lanePair.template beginTracking<Variant>();
    lanePair.template trackPart<Variant> (inA, inB, 0, m, first);
    lanePair.curvesOfPart (first, m);

    // Reduces the part from start (m samples, tracked into part) and tracks the next into next;
    // false at the end of the run. Always inlined, and called with the two buffers in turn, so
    // that each call's buffers lie at fixed places (as a function of its own the lambda would
    // also be built for the baseline only).
    const auto advance = [&] (Part& part, Part& next) VANTOREL_INLINE_LAMBDA
    {
        const int nextStart = start + m;
        const int nextM = std::min (wholePart, n - nextStart);
        float* partOutA = outA + start;
        float* partOutB = outB + start;

        if (m == wholePart && nextM == wholePart)
        {
            // This part's reductions and the next part's tracking side by side.
            const float* nextA = inA + nextStart;
            const float* nextB = inB + nextStart;
            int k = 0;

            for (; k < wholePart; ++k)
            {
                if (! lanePair.reduceSample (part, k, partOutA, partOutB))
                    break;

                lanePair.template trackSample<Variant> (nextA, nextB, k, next);
            }

            if (k == wholePart)
            {
                lanePair.finishPart (part, wholePart);
            }
            else
            {
                // Excess moved into the thresholds: the next part's samples tracked so far have
                // their thresholds and ranges tracked again from this part's last ones.
                lanePair.template reduceBeyondLimit<Variant> (part, inA + start, inB + start, k, wholePart, partOutA, partOutB);
                lanePair.template retrackThresholds<Variant> (nextA, nextB, k, next);
                lanePair.template trackPart<Variant> (nextA, nextB, k, wholePart, next);
            }
        }
        else
        {
            lanePair.template reducePart<Variant> (part, inA + start, inB + start, m, partOutA, partOutB);
            lanePair.template trackPart<Variant> (inA + nextStart, inB + nextStart, 0, nextM, next);
        }

        if (nextM <= 0)
            return false;

        lanePair.curvesOfPart (next, nextM);
        start = nextStart;
        m = nextM;
        return true;
    };

    while (advance (first, second) && advance (second, first))
    {
    }

    if constexpr ((Variant & CompressorLanePair<Fused>::linesContiguousBit) != 0)
        lanePair.finishContiguous (n);
}

/** runLanesOfVariant<2, Variant> for two compressor lanes of that variant, in one register. */
template <int Variant, bool Fused>
VANTOREL_INLINE_IN_CLONES void runCompressorPairOfVariant (CompressorLane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    CompressorLanePair<Fused> lanePair (lanes[0], lanes[1]);

    if (lanePair.linesContiguous (n))
    {
        lanePair.startContiguous();
        runCompressorPair<Variant | CompressorLanePair<Fused>::linesContiguousBit, Fused> (lanePair, in, out, n);
    }
    else
        runCompressorPair<Variant, Fused> (lanePair, in, out, n);

    lanePair.keep (lanes[0], lanes[1]);
}

#endif

/** The waveshaper's level tracking of one channel: peak detector, level hold
    and tracked level, at the oversampled rate. */
struct ShaperLane
{
    // Settings for the block
    float keep, attackCoeff, peakReleaseStep, holdReleaseStep, levelCoeff;
    bool holdMaySink;

    // State
    float peak, hold, level;
    float fall;   // the detector before its floor of -200 dB: peak = max (fall, -200)

    static constexpr int holdMaySinkBit = 1, detectorFallsBit = 2, numVariants = 4;

    int variant() const noexcept
    {
        return (holdMaySink ? holdMaySinkBit : 0) | (peakReleaseStep != 0.0f ? detectorFallsBit : 0);
    }

    /** One sample of level lvl (dB); returns the tracked level (dB), from which the clipper
        forms its drive (the drive's arithmetic then runs in vector lanes, off this loop).
        (Fused is for runLanes, which runs both kinds of lanes: the rule has no multiply-add on
        its usual path.) */
    template <int Variant = settingsReadPerSample, bool Fused = false>
    VANTOREL_INLINE_IN_CLONES float step (float lvl) noexcept
    {
        const bool falls = Variant >= 0 ? (Variant & detectorFallsBit) != 0 : peakReleaseStep != 0.0f;

        // Between the waveform's peaks the detector falls, the hold follows it down (it may sink
        // faster) and the level stays on the hold: the paths most samples take.

        // Peak detector of the oversampled signal. The floor is taken where the detector is read
        // (peak) and kept off the running value (fall), so that a sample waits for the previous
        // one's subtraction only: below the floor, falling further changes nothing read, since
        // the step is not negative. With a step of 0 the detector holds between rises.
        if (VANTOREL_SELDOM (lvl >= peak))
            rise (lvl);
        else if (falls)
        {
            fall = fall - peakReleaseStep;
            peak = std::max (fall, -200.0f);
        }

        return followDetector<Variant>();
    }

    // For a detector that holds (a variant without detectorFallsBit): the samples themselves.

    /** The least magnitude whose level may reach the detector: a sample below it keeps the
        detector as it is, so its level is not needed (samplesRiseFrom sets it). */
    float risesFrom;

    /** Sets risesFrom for the detector as it is now. It lies 0.01 dB (and a little more, for
        the exponential's rounding) below the detector's level, far more than the few units in
        the last place by which vmath::levelDb may lie below a sample's exact level; as the
        detector only rises, it stays a safe bound while the detector rises. */
    VANTOREL_INLINE_IN_CLONES void samplesRiseFrom() noexcept
    {
        risesFrom = vmath::exp ((peak - 0.01f) * dbToNeper) * 0.9999f;
    }

    /** step<Variant> of the sample's level for a detector that holds: only a sample from
        risesFrom up has its level taken, as vmath::levelsDb gives it where Fused is
        vmath::fusesMultiplyAdds(). */
    template <int Variant, bool Fused>
    VANTOREL_INLINE_IN_CLONES float stepFromSample (float sample) noexcept
    {
        static_assert (Variant >= 0 && (Variant & detectorFallsBit) == 0);

        if (VANTOREL_SELDOM (! (std::abs (sample) < risesFrom)))
        {
            const float lvl = vmath::levelDb<Fused> (sample);
            if (lvl >= peak)
                rise (lvl);
        }

        return followDetector<Variant>();
    }

    // Runs of samples below risesFrom, for a detector that holds: no sample of such a run
    // reaches the detector, so each step reads the lane's state only.

    /** What such a run does to the lane. steady: a step leaves the state as it is (bit for bit)
        and gives level, and so does every step of the run. sinking: the hold sinks by its step
        each sample, floored at -60 dB, and stays above the detector through a run of up to
        samples, the level on it (sinkStep). other: neither, or not sure. */
    enum class QuietRun { steady, sinking, other };

    template <int Variant>
    VANTOREL_INLINE_IN_CLONES QuietRun quietRun (int samples) const noexcept
    {
        static_assert (Variant >= 0 && (Variant & detectorFallsBit) == 0);
        constexpr bool maySink = (Variant & holdMaySinkBit) != 0;

        ShaperLane next = *this;
        const float tracked = next.template followDetector<Variant>();
        if (sameBits (next.hold, hold) && sameBits (next.level, level) && sameBits (tracked, level))
            return QuietRun::steady;

        // The hold must stay above the detector until the run's last step: below -60 dB the
        // floor keeps it there; otherwise a margin far wider than the rounding of the falls.
        if (maySink && sameBits (level, hold) && peak < hold
            && (peak < -60.0f || peak < hold - (float) (samples + 1) * holdReleaseStep - 0.001f))
            return QuietRun::sinking;

        return QuietRun::other;
    }

    /** A step of a sinking run from the hold's running value (the hold before its floor, hold
        at the start), which falls by the step; returns the tracked level, the floored hold.
        Flooring where the hold is read gives the same values: below the floor, falling further
        changes nothing read. */
    VANTOREL_INLINE_IN_CLONES float sinkStep (float& running) const noexcept
    {
        running -= holdReleaseStep;
        return running < -60.0f ? -60.0f : running;
    }

    /** After a sinking run: the hold and the level where its steps left them. */
    VANTOREL_INLINE_IN_CLONES void endSinking (float running) noexcept
    {
        hold = running < -60.0f ? -60.0f : running;
        level = hold;
    }

private:
    static bool sameBits (float a, float b) noexcept
    {
        uint32_t x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }

    VANTOREL_INLINE_IN_CLONES void rise (float lvl) noexcept
    {
        fall = peak * keep + lvl * attackCoeff;
        peak = std::max (fall, -200.0f);
    }

    /** The hold and the level after the detector's step; returns the level. */
    template <int Variant>
    VANTOREL_INLINE_IN_CLONES float followDetector() noexcept
    {
        const bool maySink = Variant >= 0 ? (Variant & holdMaySinkBit) != 0 : holdMaySink;

        // Level hold: follows rises at once, sinks slowly.
        if (VANTOREL_MOSTLY (peak >= hold))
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

        if (VANTOREL_SELDOM (hold > level))
            level += (hold - level) * levelCoeff;
        else
            level = hold;

        return level;
    }
};

/** The loop of runLanes for one variant. The lanes are copied into separate local objects,
    so that their state can stay in registers; two compressor lanes of a fixed variant run in
    the lanes of one register instead. */
template <int Lanes, int Variant, bool Fused, typename Lane>
VANTOREL_INLINE_IN_CLONES void runLanesOfVariant (Lane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    static_assert (Lanes == 1 || Lanes == 2);

#if VANTOREL_PAIRED_COMPRESSOR
    if constexpr (Lanes == 2 && Variant >= 0 && std::is_same_v<Lane, CompressorLane>)
        runCompressorPairOfVariant<Variant, Fused> (lanes, in, out, n);
    else
#endif
    if constexpr (Lanes == 1)
    {
        Lane a = lanes[0];
        const float* inA = in[0];
        float* outA = out[0];

        for (int i = 0; i < n; ++i)
            outA[i] = a.template step<Variant, Fused> (inA[i]);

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
            outA[i] = a.template step<Variant, Fused> (x);
            outB[i] = b.template step<Variant, Fused> (y);
        }

        lanes[0] = a;
        lanes[1] = b;
    }
}

/** runLanesOfVariant<Lanes, variant>: the run-time variant picks its loop among those made
    at compile time, from Variant up. */
template <int Lanes, bool Fused, typename Lane, int Variant = 0>
VANTOREL_INLINE_IN_CLONES void runLanesOfVariantFrom (int variant, Lane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    if constexpr (Variant < Lane::numVariants)
    {
        if (variant == Variant)
            runLanesOfVariant<Lanes, Variant, Fused> (lanes, in, out, n);
        else
            runLanesOfVariantFrom<Lanes, Fused, Lane, Variant + 1> (variant, lanes, in, out, n);
    }
}

/** out[l][i] = lanes[l].step<Variant, Fused> (in[l][i]) for one or two lanes side by side, in
    the loop made for the lanes' fixed settings (or, where two lanes differ in them, one that
    reads them). */
template <int Lanes, bool Fused, typename Lane>
VANTOREL_INLINE_IN_CLONES void runLanes (Lane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    const int variant = lanes[0].variant();

    if (Lanes == 2 && lanes[1].variant() != variant)
        runLanesOfVariant<Lanes, settingsReadPerSample, Fused> (lanes, in, out, n);
    else
        runLanesOfVariantFrom<Lanes, Fused> (variant, lanes, in, out, n);
}
} // namespace lowBandLanes
