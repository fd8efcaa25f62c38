#include "RealFFT.h"
#include "VectorMath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#if VANTOREL_USE_FFTW
 #include "FftwWisdom.h"
 #include <fftw3.h>
#else
 #include <juce_dsp/juce_dsp.h>
#endif

namespace
{
constexpr size_t alignment = 64;

/** An interleaved spectrum of `bins` bins into a split one (real parts, then at stride the imaginary). */
VANTOREL_VECTOR_CLONES
void splitSpectrum (const float* interleaved, float* destination, int bins, int stride) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        destination[k] = interleaved[2 * k];
        destination[stride + k] = interleaved[2 * k + 1];
    }
}

/** A split spectrum of `bins` bins into an interleaved one. */
VANTOREL_VECTOR_CLONES
void interleaveSpectrum (const float* split, float* destination, int bins, int stride) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        destination[2 * k] = split[k];
        destination[2 * k + 1] = split[stride + k];
    }
}
}

void AlignedFloats::allocate (size_t size)
{
    memory.reset();
    count = 0;

    if (size == 0)
        return;

    const size_t bytes = (size * sizeof (float) + alignment - 1) / alignment * alignment;
    auto* block = static_cast<float*> (std::aligned_alloc (alignment, bytes));

    if (block == nullptr)
        throw std::bad_alloc();

    std::memset (block, 0, bytes);
    memory.reset (block);
    count = size;
}

void AlignedFloats::Free::operator() (float* block) const noexcept
{
    std::free (block);
}

//==============================================================================
#if VANTOREL_USE_FFTW

struct RealFFT::Plans
{
    // From 16 points on: a complex FFT of half the size over the even and odd samples, and a pass
    // that separates their spectra. FFTW's estimated complex plans are so much faster than its
    // estimated real-input ones that a forward and inverse pair costs a third to a half less
    // (64 to 2048 points).
    bool halfSizeComplex = false;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    AlignedFloats twiddles;  // cos and sin of 2 pi k / size for k = 0 ... size / 4, interleaved
    AlignedFloats cosines, sines;  // the same, apart
};

namespace
{
bool builtInWisdomTaken = false;

/** The built-in wisdom, offered to this FFTW if it is the one the wisdom was made with. FFTW
    checks the wisdom's signature too and takes all or nothing; where it cannot use an entry
    on this processor, it plans that size as it would without. */
bool offerBuiltInWisdom()
{
    if (std::strcmp (fftwf_version, builtInWisdom::fftwVersion) != 0)
        return false;

    bool taken = true;
    for (const char* entry : builtInWisdom::entries)
        taken = fftwf_import_wisdom_from_string (entry) != 0 && taken;

    return taken;
}

// FFTW's planner is not thread-safe; executing plans is. The lock covers our own plans;
// where FFTW's thread library is there, FFTW is also told to lock its planner itself, which
// covers other code in the host that plans with the same library.
std::mutex& plannerLock()
{
    static std::mutex lock;
    static std::once_flag once;

    std::call_once (once, []
    {
       #if VANTOREL_FFTW_THREAD_SAFE_PLANNER
        fftwf_make_planner_thread_safe();
       #endif
        const std::lock_guard<std::mutex> guard (lock);
        builtInWisdomTaken = offerBuiltInWisdom();
    });

    return lock;
}

/** Z, the half-size spectrum of z[m] = x[2 m] + i x[2 m + 1], into X, the spectrum of x. Bins k and
    half - k depend on each other only: the lower half runs forwards, the upper backwards. Bin j of
    the lower half is written at lowRe [Step j], lowIm [Step j], of the upper half at upRe [-Step j],
    upIm [-Step j]: Step 2 for interleaved spectra (in place too), 1 for split ones. */
// Always inlined: the vector passes' leftover bins then run in the callers' instruction set.
// (Called as a function, this baseline SSE code ran after AVX code without the upper
// halves of the registers cleared, which stalled every call.)
template <int Step>
VANTOREL_INLINE_IN_CLONES void separatePairsScalar (const float* lower, const float* upper, const float* twiddles, int count,
                                                    float* lowRe, float* lowIm, float* upRe, float* upIm) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const float zkRe = lower[2 * j], zkIm = lower[2 * j + 1];
        const float zmRe = upper[-2 * j], zmIm = upper[-2 * j + 1];
        const float c = twiddles[2 * j], s = twiddles[2 * j + 1];

        // Even samples' spectrum E and odd samples' O at bin k; X[k] = E + W^k O, X[half - k] = conj (E - W^k O).
        const float eRe = 0.5f * (zkRe + zmRe), eIm = 0.5f * (zkIm - zmIm);
        const float oRe = 0.5f * (zkIm + zmIm), oIm = -0.5f * (zkRe - zmRe);
        const float tRe = c * oRe + s * oIm, tIm = c * oIm - s * oRe;

        lowRe[Step * j] = eRe + tRe;
        lowIm[Step * j] = eIm + tIm;
        upRe[-Step * j] = eRe - tRe;
        upIm[-Step * j] = tIm - eIm;
    }
}

/** One pair of combinePairs: bins k and half - k of the spectrum of x into those of z (times 2). */
VANTOREL_INLINE_IN_CLONES void combinePair (float xkRe, float xkIm, float xmRe, float xmIm, float c, float s,
                                            float* lower, float* upper) noexcept
{
    const float aRe = xkRe + xmRe, aIm = xkIm - xmIm;
    const float bRe = xkRe - xmRe, bIm = xkIm + xmIm;
    const float uRe = c * bRe - s * bIm, uIm = c * bIm + s * bRe;

    lower[0] = aRe - uIm;
    lower[1] = aIm + uRe;
    upper[0] = aRe + uIm;
    upper[1] = uRe - aIm;
}

/** The inverse of separatePairs, times 2 (so that the half-size inverse gives size times x). */
VANTOREL_INLINE_IN_CLONES void combinePairsScalar (float* __restrict lower, float* __restrict upper, const float* __restrict twiddles, int count) noexcept
{
    for (int j = 0; j < count; ++j)
        combinePair (lower[2 * j], lower[2 * j + 1], upper[-2 * j], upper[-2 * j + 1], twiddles[2 * j], twiddles[2 * j + 1],
                     lower + 2 * j, upper - 2 * j);
}

/** combinePairsScalar from a split spectrum (bin j of the lower half at lowRe [j], lowIm [j], of
    the upper half at upRe [-j], upIm [-j]) into an interleaved one (at lower [2 j], upper [-2 j]). */
VANTOREL_INLINE_IN_CLONES void combinePairsFromSplitScalar (const float* lowRe, const float* lowIm, const float* upRe, const float* upIm,
                                                            const float* cosines, const float* sines, int count,
                                                            float* __restrict lower, float* __restrict upper) noexcept
{
    for (int j = 0; j < count; ++j)
        combinePair (lowRe[j], lowIm[j], upRe[-j], upIm[-j], cosines[j], sines[j], lower + 2 * j, upper - 2 * j);
}

#if ! defined (VANTOREL_SHUFFLE_PAIRS) && defined (__has_builtin)
 #if __has_builtin (__builtin_shufflevector)
  #define VANTOREL_SHUFFLE_PAIRS 1
 #endif
#endif

#if VANTOREL_SHUFFLE_PAIRS
/* The same passes several bins at a time, on interleaved complex values: the upper bins are
   loaded and stored in reversed order, and every lane computes what the scalar loop computes
   for it, operation for operation (where the passes fuse multiply-adds, the two may fuse
   differently, which moves a bin's result by rounding only). Eight bins per step in 16 lanes where the processor has
   512-bit registers (hasWideRegisters), then four in 8, then the scalar loop. */
template <int Lanes> struct FloatLanesOf;
template <> struct FloatLanesOf<4>  { using Type = float __attribute__ ((vector_size (16))); };
template <> struct FloatLanesOf<8>  { using Type = float __attribute__ ((vector_size (32))); };
template <> struct FloatLanesOf<16> { using Type = float __attribute__ ((vector_size (64))); };

// The helpers are inline and local, so the note that wide vector arguments pass differently
// with and without AVX concerns no interface.
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

template <int Lanes>
struct BinLanes
{
    using V = typename FloatLanesOf<Lanes>::Type;

    static V load (const float* p) noexcept     { V v; std::memcpy (&v, p, sizeof v); return v; }
    static void store (float* p, V v) noexcept  { std::memcpy (p, &v, sizeof v); }
    static V splat (float x) noexcept           { V v; for (int k = 0; k < Lanes; ++k) v[k] = x; return v; }
    static V alternate (float even, float odd) noexcept
    {
        V v;
        for (int k = 0; k < Lanes; ++k)
            v[k] = (k & 1) == 0 ? even : odd;
        return v;
    }

    template <size_t... I> static V reverseBins (V v, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (v, v, (Lanes - 2 - 2 * (int) (I / 2) + (int) (I % 2))...); }
    template <size_t... I> static V swapParts (V v, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (v, v, (int) (I ^ 1)...); }
    template <size_t... I> static V realsOf (V v, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (v, v, (int) (I & ~size_t (1))...); }
    template <size_t... I> static V imagsOf (V v, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (v, v, (int) (I | 1)...); }
    /** Real parts from a, imaginary parts from b. */
    template <size_t... I> static V mix (V a, V b, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (a, b, (int) ((I & 1) != 0 ? Lanes + I : I)...); }

    static constexpr auto all = std::make_index_sequence<Lanes>();
    static V reverseBins (V v) noexcept { return reverseBins (v, all); }
    static V swapParts (V v) noexcept   { return swapParts (v, all); }
    static V realsOf (V v) noexcept     { return realsOf (v, all); }
    static V imagsOf (V v) noexcept     { return imagsOf (v, all); }
    static V mix (V a, V b) noexcept    { return mix (a, b, all); }

    static constexpr int bins = Lanes / 2;

    /** One step of separatePairs for the bins j ... j + bins - 1: their values, interleaved, in
        lowerBins, and those of their partners half - k, interleaved, in upperBins (in lane order,
        that is backwards in memory). */
    VANTOREL_INLINE_IN_CLONES static void separateStep (const float* lower, const float* upper, const float* twiddles, int j,
                                                        V& lowerBins, V& upperBins) noexcept
    {
        const V half = splat (0.5f);
        const V minusHalf = -half;
        const V plusMinus = alternate (1.0f, -1.0f);

        const V zk = load (lower + 2 * j);
        const V zm = reverseBins (load (upper - 2 * j - (Lanes - 2)));
        const V tw = load (twiddles + 2 * j);
        const V sum = zk + zm, difference = zk - zm;

        const V e = half * mix (sum, difference);                                 // eRe, eIm
        const V o = mix (half * swapParts (sum), minusHalf * swapParts (difference));  // oRe, oIm
        const V t = realsOf (tw) * o + (imagsOf (tw) * swapParts (o)) * plusMinus;

        lowerBins = e + t;
        upperBins = mix (e - t, t - e);
    }

    /** separatePairs for the bins from j on, as many steps as fit in count; returns the next j. */
    VANTOREL_INLINE_IN_CLONES static int separate (float* lower, float* upper, const float* twiddles, int j, int count) noexcept
    {
        for (; j + bins <= count; j += bins)
        {
            V lowerBins, upperBins;
            separateStep (lower, upper, twiddles, j, lowerBins, upperBins);
            store (lower + 2 * j, lowerBins);
            store (upper - 2 * j - (Lanes - 2), reverseBins (upperBins));
        }

        return j;
    }

    /** combinePairs for the bins from j on, as many steps as fit in count; returns the next j. */
    VANTOREL_INLINE_IN_CLONES static int combine (float* lower, float* upper, const float* twiddles, int j, int count) noexcept
    {
        const V minusPlus = alternate (-1.0f, 1.0f);

        for (; j + bins <= count; j += bins)
        {
            const V xk = load (lower + 2 * j);
            const V xm = reverseBins (load (upper - 2 * j - (Lanes - 2)));
            const V tw = load (twiddles + 2 * j);
            const V sum = xk + xm, difference = xk - xm;

            const V a = mix (sum, difference);   // aRe, aIm
            const V b = mix (difference, sum);   // bRe, bIm
            const V u = realsOf (tw) * b + (imagsOf (tw) * swapParts (b)) * minusPlus;
            const V uSwapped = swapParts (u);

            store (lower + 2 * j, a + uSwapped * minusPlus);
            store (upper - 2 * j - (Lanes - 2), reverseBins (mix (a + uSwapped, uSwapped - a)));
        }

        return j;
    }
};

/** combinePairsFromSplitScalar for Bins bins at a time: the split spectrum's parts load whole,
    each lane computes what the scalar loop computes for its bin, and the results are interleaved
    (and the upper bins reversed) as they are stored. Down to four bins a step, so that the same
    bins as in combinePairs are left to the scalar loop; the two scalar loops may still fuse
    multiply-adds differently, so the interleaved and the split inverse agree to rounding. */
template <int Bins>
struct SplitBinLanes
{
    using H = typename FloatLanesOf<Bins>::Type;

    static H load (const float* p) noexcept     { H v; std::memcpy (&v, p, sizeof v); return v; }
    static void store (float* p, H v) noexcept  { std::memcpy (p, &v, sizeof v); }

    template <size_t... I> static H reverse (H v, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (v, v, (Bins - 1 - (int) I)...); }
    static H reverse (H v) noexcept { return reverse (v, std::make_index_sequence<Bins>()); }

    /** Where float p of the interleaved output from bin firstBin on comes from: the real (even p)
        or imaginary part, from lane b of the bins in lane order, or b from the end if reversed. */
    static constexpr int laneOf (int firstBin, bool reversed, int p) noexcept
    {
        const int bin = firstBin + p / 2;
        return (reversed ? Bins - 1 - bin : bin) + (p % 2) * Bins;
    }

    template <int FirstBin, bool Reversed, size_t... I> static H interleave (H re, H im, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (re, im, laneOf (FirstBin, Reversed, (int) I)...); }
    template <int FirstBin, bool Reversed> static H interleave (H re, H im) noexcept
    { return interleave<FirstBin, Reversed> (re, im, std::make_index_sequence<Bins>()); }

    static H splat (float x) noexcept { H v; for (int k = 0; k < Bins; ++k) v[k] = x; return v; }

    /** The real (Part 0) or imaginary parts of the Bins interleaved bins in a and b (a the first
        half), in memory order or reversed. */
    template <int Part, bool Reversed, size_t... I> static H partsOf (H a, H b, std::index_sequence<I...>) noexcept
    { return __builtin_shufflevector (a, b, (2 * (Reversed ? Bins - 1 - (int) I : (int) I) + Part)...); }
    template <int Part, bool Reversed> static H partsOf (const float* p) noexcept
    { return partsOf<Part, Reversed> (load (p), load (p + Bins), std::make_index_sequence<Bins>()); }

    /** separatePairsScalar<1> for the bins from j on, as many steps as fit in count; returns the
        next j. The operations are BinLanes::separateStep's, on the parts apart (no shuffles between
        them), in the same order, so that they fuse the same way and give the same bits. */
    VANTOREL_INLINE_IN_CLONES static int separate (const float* lower, const float* upper, const float* cosines, const float* sines,
                                                   int j, int count, float* lowRe, float* lowIm, float* upRe, float* upIm) noexcept
    {
        const H half = splat (0.5f);
        const H minusHalf = -half;

        for (; j + Bins <= count; j += Bins)
        {
            const float* upperFirst = upper - 2 * j - 2 * (Bins - 1);
            const H zkRe = partsOf<0, false> (lower + 2 * j), zkIm = partsOf<1, false> (lower + 2 * j);
            const H zmRe = partsOf<0, true> (upperFirst), zmIm = partsOf<1, true> (upperFirst);
            const H c = load (cosines + j), s = load (sines + j);

            const H sumRe = zkRe + zmRe, sumIm = zkIm + zmIm;
            const H differenceRe = zkRe - zmRe, differenceIm = zkIm - zmIm;
            const H eRe = half * sumRe, eIm = half * differenceIm;
            const H oRe = half * sumIm, oIm = minusHalf * differenceRe;
            const H tRe = c * oRe + s * oIm, tIm = c * oIm - s * oRe;

            store (lowRe + j, eRe + tRe);
            store (lowIm + j, eIm + tIm);
            store (upRe - j - (Bins - 1), reverse (eRe - tRe));
            store (upIm - j - (Bins - 1), reverse (tIm - eIm));
        }

        return j;
    }

    VANTOREL_INLINE_IN_CLONES static int combine (const float* lowRe, const float* lowIm, const float* upRe, const float* upIm,
                                                  const float* cosines, const float* sines, int j, int count,
                                                  float* lower, float* upper) noexcept
    {
        for (; j + Bins <= count; j += Bins)
        {
            const H xkRe = load (lowRe + j), xkIm = load (lowIm + j);
            const H xmRe = reverse (load (upRe - j - (Bins - 1))), xmIm = reverse (load (upIm - j - (Bins - 1)));
            const H c = load (cosines + j), s = load (sines + j);

            const H aRe = xkRe + xmRe, aIm = xkIm - xmIm;
            const H bRe = xkRe - xmRe, bIm = xkIm + xmIm;
            const H uRe = c * bRe - s * bIm, uIm = c * bIm + s * bRe;

            const H lowerRe = aRe - uIm, lowerIm = aIm + uRe;
            const H upperRe = aRe + uIm, upperIm = uRe - aIm;

            float* upperFirst = upper - 2 * j - 2 * (Bins - 1);
            store (lower + 2 * j, interleave<0, false> (lowerRe, lowerIm));
            store (lower + 2 * j + Bins, interleave<Bins / 2, false> (lowerRe, lowerIm));
            store (upperFirst, interleave<0, true> (upperRe, upperIm));
            store (upperFirst + Bins, interleave<Bins / 2, true> (upperRe, upperIm));
        }

        return j;
    }
};

/** Whether sixteen-lane steps pay: with 512-bit registers. Elsewhere the compiler would split
    them into halves and their shuffles across both halves into many steps. */
inline bool hasWideRegisters() noexcept
{
   #if VANTOREL_HAS_VECTOR_CLONES
    // Only the AVX-512 clone runs on such a processor.
    static const bool wide = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw")
                          && __builtin_cpu_supports ("avx512cd") && __builtin_cpu_supports ("avx512dq")
                          && __builtin_cpu_supports ("avx512vl");
    return wide;
   #elif defined (__AVX512F__)
    return true;
   #else
    return false;
   #endif
}

VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void separatePairs (float* __restrict lower, float* __restrict upper, const float* __restrict twiddles, int count) noexcept
{
    int j = hasWideRegisters() ? BinLanes<16>::separate (lower, upper, twiddles, 0, count) : 0;
    j = BinLanes<8>::separate (lower, upper, twiddles, j, count);
    separatePairsScalar<2> (lower + 2 * j, upper - 2 * j, twiddles + 2 * j, count - j,
                            lower + 2 * j, lower + 2 * j + 1, upper - 2 * j, upper - 2 * j + 1);
}

VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void separatePairsSplit (const float* __restrict lower, const float* __restrict upper, const float* __restrict cosines,
                         const float* __restrict sines, const float* __restrict twiddles, int count,
                         float* __restrict lowRe, float* __restrict lowIm, float* __restrict upRe, float* __restrict upIm) noexcept
{
    int j = hasWideRegisters() ? SplitBinLanes<16>::separate (lower, upper, cosines, sines, 0, count, lowRe, lowIm, upRe, upIm) : 0;
    j = SplitBinLanes<8>::separate (lower, upper, cosines, sines, j, count, lowRe, lowIm, upRe, upIm);
    j = SplitBinLanes<4>::separate (lower, upper, cosines, sines, j, count, lowRe, lowIm, upRe, upIm);
    separatePairsScalar<1> (lower + 2 * j, upper - 2 * j, twiddles + 2 * j, count - j,
                            lowRe + j, lowIm + j, upRe - j, upIm - j);
}

VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void combinePairs (float* __restrict lower, float* __restrict upper, const float* __restrict twiddles, int count) noexcept
{
    int j = hasWideRegisters() ? BinLanes<16>::combine (lower, upper, twiddles, 0, count) : 0;
    j = BinLanes<8>::combine (lower, upper, twiddles, j, count);
    combinePairsScalar (lower + 2 * j, upper - 2 * j, twiddles + 2 * j, count - j);
}

VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void combinePairsFromSplit (const float* __restrict lowRe, const float* __restrict lowIm, const float* __restrict upRe,
                            const float* __restrict upIm, const float* __restrict cosines, const float* __restrict sines,
                            int count, float* __restrict lower, float* __restrict upper) noexcept
{
    int j = hasWideRegisters() ? SplitBinLanes<16>::combine (lowRe, lowIm, upRe, upIm, cosines, sines, 0, count, lower, upper) : 0;
    j = SplitBinLanes<8>::combine (lowRe, lowIm, upRe, upIm, cosines, sines, j, count, lower, upper);
    j = SplitBinLanes<4>::combine (lowRe, lowIm, upRe, upIm, cosines, sines, j, count, lower, upper);
    combinePairsFromSplitScalar (lowRe + j, lowIm + j, upRe - j, upIm - j, cosines + j, sines + j, count - j,
                                 lower + 2 * j, upper - 2 * j);
}
#else
void separatePairs (float* lower, float* upper, const float* twiddles, int count) noexcept
{
    separatePairsScalar<2> (lower, upper, twiddles, count, lower, lower + 1, upper, upper + 1);
}
void combinePairs (float* lower, float* upper, const float* twiddles, int count) noexcept  { combinePairsScalar (lower, upper, twiddles, count); }
void separatePairsSplit (const float* lower, const float* upper, const float*, const float*, const float* twiddles, int count,
                         float* lowRe, float* lowIm, float* upRe, float* upIm) noexcept
{
    separatePairsScalar<1> (lower, upper, twiddles, count, lowRe, lowIm, upRe, upIm);
}
void combinePairsFromSplit (const float* lowRe, const float* lowIm, const float* upRe, const float* upIm,
                            const float* cosines, const float* sines, int count, float* lower, float* upper) noexcept
{
    combinePairsFromSplitScalar (lowRe, lowIm, upRe, upIm, cosines, sines, count, lower, upper);
}
#endif

/** separateSpectra from the half-size spectrum z into a split spectrum (re, im). */
void separateSpectraSplit (const float* z, float* re, float* im, const float* cosines, const float* sines, const float* twiddles,
                           int half) noexcept
{
    const float z0Re = z[0], z0Im = z[1];
    re[0] = z0Re + z0Im;
    im[0] = 0.0f;
    re[half] = z0Re - z0Im;
    im[half] = 0.0f;
    re[half / 2] = z[half];
    im[half / 2] = -z[half + 1];

    separatePairsSplit (z + 2, z + 2 * (half - 1), cosines + 1, sines + 1, twiddles + 2, half / 2 - 1,
                        re + 1, im + 1, re + half - 1, im + half - 1);
}

void separateSpectra (float* spectrum, const float* twiddles, int half) noexcept
{
    // Bin 0 pairs with itself through Z[half] = Z[0]; bin half / 2 is its own pair: X = conj Z.
    const float z0Re = spectrum[0], z0Im = spectrum[1];
    spectrum[0] = z0Re + z0Im;
    spectrum[1] = 0.0f;
    spectrum[2 * half] = z0Re - z0Im;
    spectrum[2 * half + 1] = 0.0f;
    spectrum[half + 1] = -spectrum[half + 1];

    separatePairs (spectrum + 2, spectrum + 2 * (half - 1), twiddles + 2, half / 2 - 1);
}

void combineSpectra (float* spectrum, const float* twiddles, int half) noexcept
{
    const float x0 = spectrum[0], xHalf = spectrum[2 * half];
    spectrum[0] = x0 + xHalf;
    spectrum[1] = x0 - xHalf;
    spectrum[half] = 2.0f * spectrum[half];
    spectrum[half + 1] = -2.0f * spectrum[half + 1];

    combinePairs (spectrum + 2, spectrum + 2 * (half - 1), twiddles + 2, half / 2 - 1);
}

/** combineSpectra from a split spectrum (re, im) into spectrum, which is left interleaved. */
void combineSpectraFromSplit (const float* re, const float* im, float* spectrum, const float* cosines, const float* sines,
                              int half) noexcept
{
    spectrum[0] = re[0] + re[half];
    spectrum[1] = re[0] - re[half];
    spectrum[half] = 2.0f * re[half / 2];
    spectrum[half + 1] = -2.0f * im[half / 2];

    combinePairsFromSplit (re + 1, im + 1, re + half - 1, im + half - 1, cosines + 1, sines + 1, half / 2 - 1,
                           spectrum + 2, spectrum + 2 * (half - 1));
}
}

RealFFT::RealFFT (int order, Planning planning) : size (1 << order), plans (std::make_unique<Plans>())
{
    AlignedFloats samples ((size_t) size), spectrum ((size_t) size + 2);
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data());
    plans->halfSizeComplex = size >= 16;

    if (plans->halfSizeComplex)
    {
        const int half = size / 2;
        plans->twiddles.allocate ((size_t) (2 * (half / 2 + 1)));
        plans->cosines.allocate ((size_t) (half / 2 + 1));
        plans->sines.allocate ((size_t) (half / 2 + 1));
        for (int k = 0; k <= half / 2; ++k)
        {
            const double angle = 2.0 * 3.14159265358979323846 * k / size;
            plans->twiddles[(size_t) (2 * k)] = (float) std::cos (angle);
            plans->twiddles[(size_t) (2 * k + 1)] = (float) std::sin (angle);
            plans->cosines[(size_t) k] = plans->twiddles[(size_t) (2 * k)];
            plans->sines[(size_t) k] = plans->twiddles[(size_t) (2 * k + 1)];
        }
    }

    // Estimated plans (with the built-in wisdom), not measured ones: measuring picks by timing,
    // so two runs could pick different algorithms and round differently; the plug-in's output
    // must not depend on that.
    const unsigned flags = planning == Planning::measured ? FFTW_MEASURE : FFTW_ESTIMATE;
    const std::lock_guard<std::mutex> lock (plannerLock());

    if (plans->halfSizeComplex)
    {
        auto* pairs = reinterpret_cast<fftwf_complex*> (samples.data());
        plans->forward = fftwf_plan_dft_1d (size / 2, pairs, bins, FFTW_FORWARD, flags);
        plans->inverse = fftwf_plan_dft_1d (size / 2, bins, pairs, FFTW_BACKWARD, flags);
    }
    else
    {
        plans->forward = fftwf_plan_dft_r2c_1d (size, samples.data(), bins, flags);
        plans->inverse = fftwf_plan_dft_c2r_1d (size, bins, samples.data(), flags);
    }
}

RealFFT::~RealFFT()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftwf_destroy_plan (plans->forward);
    fftwf_destroy_plan (plans->inverse);
}

void RealFFT::forward (const float* samples, float* spectrum) const noexcept
{
    // The new-array execute leaves the input alone for an out-of-place transform (but c2r).
    if (plans->halfSizeComplex)
    {
        fftwf_execute_dft (plans->forward, reinterpret_cast<fftwf_complex*> (const_cast<float*> (samples)),
                           reinterpret_cast<fftwf_complex*> (spectrum));
        separateSpectra (spectrum, plans->twiddles.data(), size / 2);
        return;
    }

    fftwf_execute_dft_r2c (plans->forward, const_cast<float*> (samples), reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFFT::forwardSplit (const float* samples, float* work, float* split, int stride) const noexcept
{
    if (plans->halfSizeComplex)
    {
        fftwf_execute_dft (plans->forward, reinterpret_cast<fftwf_complex*> (const_cast<float*> (samples)),
                           reinterpret_cast<fftwf_complex*> (work));
        separateSpectraSplit (work, split, split + stride, plans->cosines.data(), plans->sines.data(), plans->twiddles.data(), size / 2);
        return;
    }

    forward (samples, work);
    splitSpectrum (work, split, size / 2 + 1, stride);
}

void RealFFT::inverseUnscaled (float* spectrum, float* samples) const noexcept
{
    if (plans->halfSizeComplex)
    {
        combineSpectra (spectrum, plans->twiddles.data(), size / 2);
        fftwf_execute_dft (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum),
                           reinterpret_cast<fftwf_complex*> (samples));
        return;
    }

    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum), samples);
}

void RealFFT::inverseSplitUnscaled (const float* split, int stride, float* work, float* samples) const noexcept
{
    if (plans->halfSizeComplex)
    {
        combineSpectraFromSplit (split, split + stride, work, plans->cosines.data(), plans->sines.data(), size / 2);
        fftwf_execute_dft (plans->inverse, reinterpret_cast<fftwf_complex*> (work), reinterpret_cast<fftwf_complex*> (samples));
        return;
    }

    interleaveSpectrum (split, work, size / 2 + 1, stride);
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (work), samples);
}

namespace fftWisdom
{
bool builtInAccepted()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    return builtInWisdomTaken;
}

std::string exportAll()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    char* text = fftwf_export_wisdom_to_string();
    std::string wisdom = text != nullptr ? text : "";
    std::free (text);
    return wisdom;
}

void forgetAll()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftwf_forget_wisdom();
}

std::string builtInVersion() { return builtInWisdom::fftwVersion; }
std::string libraryVersion() { return fftwf_version; }
}

#else

namespace fftWisdom
{
bool builtInAccepted() { return false; }
std::string exportAll() { return {}; }
void forgetAll() {}
std::string builtInVersion() { return {}; }
std::string libraryVersion() { return {}; }
}

struct RealFFT::Plans
{
    explicit Plans (int order) : fft (order), work ((size_t) 2 << order) {}
    juce::dsp::FFT fft;
    mutable AlignedFloats work;
};

RealFFT::RealFFT (int order, Planning) : size (1 << order), plans (std::make_unique<Plans> (order)) {}
RealFFT::~RealFFT() = default;

void RealFFT::forward (const float* samples, float* spectrum) const noexcept
{
    auto* work = plans->work.data();
    std::memcpy (work, samples, (size_t) size * sizeof (float));
    std::memset (work + size, 0, (size_t) size * sizeof (float));
    plans->fft.performRealOnlyForwardTransform (work, true);
    std::memcpy (spectrum, work, (size_t) (size + 2) * sizeof (float));
}

void RealFFT::forwardSplit (const float* samples, float* work, float* split, int stride) const noexcept
{
    forward (samples, work);
    splitSpectrum (work, split, size / 2 + 1, stride);
}

void RealFFT::inverseUnscaled (float* spectrum, float* samples) const noexcept
{
    auto* work = plans->work.data();
    std::memcpy (work, spectrum, (size_t) (size + 2) * sizeof (float));
    plans->fft.performRealOnlyInverseTransform (work);

    for (int i = 0; i < size; ++i)
        samples[i] = work[i] * (float) size;
}

void RealFFT::inverseSplitUnscaled (const float* split, int stride, float* work, float* samples) const noexcept
{
    interleaveSpectrum (split, work, size / 2 + 1, stride);
    inverseUnscaled (work, samples);
}

#endif
