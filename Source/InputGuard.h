#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

/**
    What the processor does with input samples it cannot use, before anything
    else sees them: a sample that is not a finite number (NaN, infinity) is
    treated as silence, and a finite sample beyond +-maxMagnitude (+160 dBFS)
    is limited to it.

    Without this, one NaN from the host would reach the compressors, the
    meters and the make-up gains and stay there; and a finite but absurd value
    would overflow their energy sums. Within the limit every sample passes
    untouched, so ordinary audio is processed bit for bit as before.
*/
namespace InputGuard
{
    constexpr float maxMagnitude = 1.0e8f;

    /** Repairs the first numSamples samples of every channel in place;
        returns how many samples were changed. */
    int sanitise (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** The rule for one sample. */
    inline float sanitise (float x) noexcept
    {
        const float magnitude = std::abs (x);

        if (magnitude <= maxMagnitude)
            return x;

        // Infinity and NaN (for which every comparison fails) become silence.
        return magnitude <= std::numeric_limits<float>::max() ? std::copysign (maxMagnitude, x) : 0.0f;
    }
}
