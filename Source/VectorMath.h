#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/**
    Logarithm and exponential for whole blocks of samples, written so that the
    compiler turns the loops into vector code: no branches, no tables, no
    library calls. Both are within a few units in the last place of the
    standard library's results (polynomials after Cephes' logf and expf).

    The inputs they are used for: levels of samples floored at 1e-21, and
    exponents of gains in nepers of a few tens at most; the exponential limits
    its argument to the range where a float result is normal.
*/
// Functions marked with this are compiled for AVX-512, AVX2 and the baseline, and the loader
// picks the one the processor runs (GCC on x86-64 Linux; elsewhere the plain build only).
// Not in sanitizer builds: the loader runs the clones' resolvers before the sanitizer's
// runtime is up, and an instrumented resolver then crashes the program at start.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) \
    && ! defined (__SANITIZE_THREAD__) && ! defined (__SANITIZE_ADDRESS__)
 #define VANTOREL_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
 #define VANTOREL_HAS_VECTOR_CLONES 1
#else
 #define VANTOREL_VECTOR_CLONES
#endif

// Helpers that vector clones call are marked with this and inlined into them: they then run in
// the clone's instruction set (an out-of-line copy would be built for the baseline only), and a
// clone never calls baseline SSE code, which stalls when it runs after wide vector code that left
// the upper halves of the registers in use.
#if defined (__GNUC__)
 #define VANTOREL_INLINE_IN_CLONES __attribute__ ((always_inline)) inline
 #define VANTOREL_INLINE_LAMBDA __attribute__ ((always_inline))
#else
 #define VANTOREL_INLINE_IN_CLONES inline
 #define VANTOREL_INLINE_LAMBDA
#endif

// Attributes for single loops (GCC; elsewhere they are empty), one optimize attribute per
// function since a second replaces the first:
// - VANTOREL_FUSED lets products and sums fuse (in the clones for processors with fused
//   multiply-add; the rest of the code is built without): the vector log and exp, the clipper,
//   the convolutions' spectrum work and the loudness pre-filter's loop. Each is the one code
//   that every path through the chain runs, so the mid and side chains side by side still give
//   the bits they give alone. Not the other recurrences (compressor, shaper, oversampler): their
//   paired and single loops are separate code, which the compiler could fuse differently; the
//   compressor's rule writes its fused operations out instead (mulAdd below). Output on
//   processors with and without fused multiply-add then differs in the last bits, as FFTW's
//   choice of vector code already made it.
// - VANTOREL_ONE_PATH_FUSED also turns off jump threading, for loops with selects inside: it
//   can copy the whole rest of the loop's body for each outcome of a select (the logarithm's
//   polynomial twice, once for each half of the mantissa's range), and the vectoriser then
//   computes every copy for every sample.
#if defined (__GNUC__) && ! defined (__clang__)
 #define VANTOREL_FUSED __attribute__ ((optimize ("fp-contract=fast")))
 #define VANTOREL_ONE_PATH_FUSED __attribute__ ((optimize ("no-thread-jumps", "fp-contract=fast")))
#else
 #define VANTOREL_FUSED
 #define VANTOREL_ONE_PATH_FUSED
#endif

namespace vmath
{
/** Whether the recurrences' multiply-adds are fused (mulAdd<true>): where the processor has the
    instruction, that is where the clones for AVX2 and AVX-512 run, or where the whole build
    targets it. Every path through a recurrence asks this and runs the rule for the answer. */
inline bool fusesMultiplyAdds() noexcept
{
   #if VANTOREL_HAS_VECTOR_CLONES
    static const bool fused = __builtin_cpu_supports ("fma");
    return fused;
   #elif defined (__FMA__) || defined (__aarch64__)
    return true;
   #else
    return false;
   #endif
}

/** a b + c, rounded once (Fused) or as a product and then a sum. Written out in the recurrences
    (the compressor's smoothings, its detector delay's all-pass): a step from one sample to the
    next then waits for one operation instead of two, and every copy of a rule computes the same
    bits whatever the compiler would fuse on its own. */
template <bool Fused>
VANTOREL_INLINE_IN_CLONES float mulAdd (float a, float b, float c) noexcept
{
    if constexpr (Fused)
        return std::fma (a, b, c);
    else
        return a * b + c;
}

inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

inline float floatOf (std::uint32_t u) noexcept
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

/** Natural logarithm of a positive normal float. Its multiply-adds are written with mulAdd:
    plain, they are what the vector loops fuse where the processor can (VANTOREL_FUSED); Fused,
    they are fused one by one the same way, for a single sample in a loop built without fusing. */
template <bool Fused = false>
inline float log (float x) noexcept
{
    const auto bits = bitsOf (x);
    auto exponent = (float) ((int) (bits >> 23) - 126);
    float m = floatOf ((bits & 0x007fffffu) | 0x3f000000u);   // [0.5, 1)

    // Fold the mantissa into [sqrt(1/2), sqrt(2)) - 1.
    const bool small = m < 0.707106781186547524f;
    exponent = small ? exponent - 1.0f : exponent;
    m = small ? m + m - 1.0f : m - 1.0f;

    const float z = m * m;
    float y = 7.0376836292e-2f;
    y = mulAdd<Fused> (y, m, -1.1514610310e-1f);
    y = mulAdd<Fused> (y, m, 1.1676998740e-1f);
    y = mulAdd<Fused> (y, m, -1.2420140846e-1f);
    y = mulAdd<Fused> (y, m, 1.4249322787e-1f);
    y = mulAdd<Fused> (y, m, -1.6668057665e-1f);
    y = mulAdd<Fused> (y, m, 2.0000714765e-1f);
    y = mulAdd<Fused> (y, m, -2.4999993993e-1f);
    y = mulAdd<Fused> (y, m, 3.3333331174e-1f);
    // A sum of two products: the vector loops fuse the one formed first (y m z) into the sum.
    if constexpr (Fused)
    {
        y = std::fma (y * m, z, exponent * -2.12194440e-4f);
    }
    else
    {
        y = y * m * z;
        y += exponent * -2.12194440e-4f;
    }
    y = mulAdd<Fused> (-0.5f, z, y);
    return mulAdd<Fused> (exponent, 0.693359375f, m + y);
}

/** e to the power x, for x limited to about -87 ... 88. */
inline float exp (float x) noexcept
{
    x = x < -87.0f ? -87.0f : (x > 88.0f ? 88.0f : x);

    // x = n ln 2 + r, |r| <= ln 2 / 2; n by rounding.
    const float nf = x * 1.44269504088896341f + (x < 0.0f ? -0.5f : 0.5f);
    const auto n = (int) nf;
    const auto fn = (float) n;
    float r = x - fn * 0.693359375f;
    r = r - fn * -2.12194440e-4f;

    const float z = r * r;
    float y = 1.9875691500e-4f;
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * z + r + 1.0f;

    return y * floatOf ((std::uint32_t) (n + 127) << 23);
}

/** Sample levels in decibels: 20 log10 (max (|x|, 1e-21)). levelDb<fusesMultiplyAdds()> of a
    sample is what levelsDb gives for it. */
template <bool Fused = false>
inline float levelDb (float sample) noexcept
{
    constexpr float decibelsPerNeper = 8.68588963806503655f;   // 20 / ln 10
    const float magnitude = floatOf (bitsOf (sample) & 0x7fffffffu);
    return decibelsPerNeper * vmath::log<Fused> (magnitude > 1.0e-21f ? magnitude : 1.0e-21f);
}

/** levels[i] = levelDb (samples[i]), fused where the processor has fused multiply-add. */
void levelsDb (const float* samples, float* levels, int n) noexcept;

/** The sum of n values, added in eight interleaved running sums that are then added
    pairwise: the same result on every processor, close to the sum in order. */
float sum (const float* values, int n) noexcept;

/** out[i] = samples[i] * exp (exponents[i] * scale); out may be samples. */
void multiplyByExp (float* out, const float* samples, const float* exponents, float scale, int n) noexcept;

/** samples[i] *= gain. */
void multiply (float* samples, float gain, int n) noexcept;

// Element-wise passes over a block, in the widest vector lanes the processor has (the same
// operations in the same order as the plain loops they stand for, so the same floats).

/** out[i] = a[i] + b[i]. */
void add (float* out, const float* a, const float* b, int n) noexcept;

/** samples[i] -= values[i]. */
void subtract (float* samples, const float* values, int n) noexcept;

/** band[i] += (wet[i] - band[i]) * amount: a dry/wet mix written as a move towards the wet. */
void moveTowards (float* band, const float* wet, float amount, int n) noexcept;

/** band[i] = wet[i] * wetGain + band[i] * dryGain. */
void mix (float* band, const float* wet, float wetGain, float dryGain, int n) noexcept;

/** samples[i] *= g[i], where g[0] = start and g[i + 1] = g[i] + increment in float: the
    framework's gain ramp, bit for bit. Its running sum is a chain of dependent additions;
    here it is written in closed form wherever that gives the same floats (see the source),
    so that the products run in vector lanes. */
void multiplyByRamp (float* samples, int n, float start, float increment) noexcept;
} // namespace vmath
