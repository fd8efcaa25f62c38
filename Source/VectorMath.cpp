#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace vmath
{
VANTOREL_VECTOR_CLONES VANTOREL_ONE_PATH_FUSED
void levelsDb (const float* samples, float* levels, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        levels[i] = levelDb (samples[i]);
}

VANTOREL_VECTOR_CLONES
float sum (const float* values, int n) noexcept
{
   #if defined (__GNUC__)
    // The eight running sums in one register (GCC made a slow transposition of the array's loop).
    using Float8 = float __attribute__ ((vector_size (32)));
    Float8 lanes {};
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        Float8 v;
        std::memcpy (&v, values + i, sizeof v);
        lanes += v;
    }
   #else
    float lanes[8] = {};
    int i = 0;

    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += values[i + k];
   #endif

    for (int k = 0; i < n; ++i, ++k)
        lanes[k] += values[i];

    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

VANTOREL_VECTOR_CLONES
void multiply (float* samples, float gain, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] *= gain;
}

VANTOREL_VECTOR_CLONES
void add (float* out, const float* a, const float* b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

VANTOREL_VECTOR_CLONES
void subtract (float* samples, const float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] -= values[i];
}

VANTOREL_VECTOR_CLONES
void moveTowards (float* band, const float* wet, float amount, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        band[i] = band[i] + (wet[i] - band[i]) * amount;
}

VANTOREL_VECTOR_CLONES
void mix (float* band, const float* wet, float wetGain, float dryGain, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        band[i] = wet[i] * wetGain + band[i] * dryGain;
}

VANTOREL_VECTOR_CLONES VANTOREL_ONE_PATH_FUSED
void multiplyByExp (float* out, const float* samples, const float* exponents, float scale, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = samples[i] * vmath::exp (exponents[i] * scale);
}

namespace
{
/** How many steps of the running sum from g (a positive normal float) add exactly the same
    amount, which goes into step; at most maxSteps, 0 where that cannot be shown.

    Within g's binade [lower, 2 lower) floats are the multiples of one spacing. While g + increment
    stays in it, the sum rounds to the multiple of the spacing nearest to it, which is g plus the
    multiple nearest to the increment: the same step every time, unless the increment lies
    exactly halfway between two multiples (then the rounding to even depends on g). So
    g[j] = g + j step exactly (j step is a multiple of the spacing below lower: no rounding). */
VANTOREL_INLINE_IN_CLONES int stepsOfEqualSize (float g, float increment, float& step, int maxSteps) noexcept
{
    const auto biasedExponent = (int) (bitsOf (g) >> 23);

    // Positive, normal, with a normal spacing, and an increment smaller than the binade.
    if (! (g > 0.0f) || biasedExponent <= 24 || biasedExponent >= 254)
        return 0;

    const float lower = floatOf ((std::uint32_t) biasedExponent << 23);
    const float upper = lower + lower;
    const float spacing = floatOf ((std::uint32_t) (biasedExponent - 23) << 23);

    if (! (std::abs (increment) < lower))
        return 0;

    const float multiples = increment / spacing;   // exact: a power of two
    if (multiples - std::floor (multiples) == 0.5f)
        return 0;

    // Where the next sum leaves the binade, the sums before it are all that qualify; a margin of
    // one step covers the rounding of the double arithmetic.
    const double room = increment >= 0.0f ? (double) upper - (double) g - (double) increment
                                          : (double) g + (double) increment - (double) lower;
    if (! (room >= 0.0) || (increment >= 0.0f && room == 0.0))
        return 0;

    step = (g + increment) - g;   // exact: both in [lower, upper]
    constexpr int longestRun = 1 << 22;   // keeps j step and j exact
    const int limit = std::min (maxSteps, longestRun);

    if (step == 0.0f)
        return limit;

    const double steps = std::floor (room / std::abs ((double) step)) - 1.0;
    return steps <= 0.0 ? 0 : (int) std::min ((double) limit, steps);
}
} // namespace

VANTOREL_VECTOR_CLONES
void multiplyByRamp (float* samples, int n, float start, float increment) noexcept
{
    // Shorter runs, and steps across a power of two, are taken one by one.
    constexpr int shortestRun = 16;
    float gain = start;
    int i = 0;

    while (i < n)
    {
        float step = 0.0f;
        const int run = stepsOfEqualSize (gain, increment, step, n - i);

        if (run >= shortestRun)
        {
            float* x = samples + i;
            for (int j = 0; j < run; ++j)
                x[j] *= gain + (float) j * step;

            gain += (float) run * step;
            i += run;
        }
        else
        {
            for (const int end = std::min (n, i + shortestRun); i < end; ++i)
            {
                samples[i] *= gain;
                gain += increment;
            }
        }
    }
}
} // namespace vmath
