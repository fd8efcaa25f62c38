#include "InputGuard.h"

int InputGuard::sanitise (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return 0;

    const int n = juce::jmin (numSamples, buffer.getNumSamples());
    int changed = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        // A plain scan first (NaN fails the comparison too): almost every block needs no repair.
        int unusable = 0;
        for (int i = 0; i < n; ++i)
            unusable += std::abs (samples[i]) <= maxMagnitude ? 0 : 1;

        if (unusable == 0)
            continue;

        for (int i = 0; i < n; ++i)
            samples[i] = sanitise (samples[i]);

        changed += unusable;
    }

    return changed;
}
