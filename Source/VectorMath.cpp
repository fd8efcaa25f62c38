#include "VectorMath.h"

namespace vmath
{
VANTOREL_VECTOR_CLONES
void levelsDb (const float* samples, float* levels, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        levels[i] = levelDb (samples[i]);
}

VANTOREL_VECTOR_CLONES
float sum (const float* values, int n) noexcept
{
    float lanes[8] = {};
    int i = 0;

    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += values[i + k];

    for (int k = 0; i < n; ++i, ++k)
        lanes[k] += values[i];

    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

VANTOREL_VECTOR_CLONES
void multiplyByExp (float* samples, const float* exponents, float scale, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] *= vmath::exp (exponents[i] * scale);
}
} // namespace vmath
