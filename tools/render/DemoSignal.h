#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel::render
{

/** The built-in demo: a 10 s stereo loop at 120 BPM with a kick on every beat,
    a sub-bass line in eighth notes with some upper harmonics, a soft chord
    and off-beat hi-hats. Fully deterministic: the same samples on every call. */
struct DemoSignal
{
    static constexpr double sampleRate = 48000.0;
    static constexpr double lengthSeconds = 10.0;

    static juce::AudioBuffer<float> make();
};

} // namespace vantorel::render
