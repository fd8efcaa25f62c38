#include "InputGuard.h"
#include "VectorMath.h"

namespace
{
/** How many of the n samples are not finite or larger than limit in magnitude. */
VANTOREL_VECTOR_CLONES
int countBeyond (const float* samples, int n, float limit) noexcept
{
    // NaN fails the comparison too.
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += std::abs (samples[i]) <= limit ? 0 : 1;
    return count;
}
}

int InputGuard::sanitise (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return 0;

    const int n = juce::jmin (numSamples, buffer.getNumSamples());
    int changed = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        // A plain scan first: almost every block needs no repair.
        const int unusable = countBeyond (samples, n, maxMagnitude);

        if (unusable == 0)
            continue;

        for (int i = 0; i < n; ++i)
            samples[i] = sanitise (samples[i]);

        changed += unusable;
    }

    return changed;
}
