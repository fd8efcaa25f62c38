#include "DemoSignal.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vantorel::render
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beatSeconds = 0.5; // 120 BPM

    // Noise from a fixed-seed generator, so the hats are the same every time.
    class Noise
    {
    public:
        double next()
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
        }

    private:
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
    };

    double kick (double t)
    {
        // Pitch falls from 150 Hz to 45 Hz; the phase is the integral of that sweep.
        const double sweep = 0.03;
        const double phase = twoPi * (45.0 * t + 105.0 * sweep * (1.0 - std::exp (-t / sweep)));
        const double fadeBeforeNextBeat = std::min (1.0, (beatSeconds - t) / 0.004); // no click at the next hit
        return std::sin (phase) * std::exp (-t / 0.25) * fadeBeforeNextBeat;
    }

    double bassNote (double t, double length, double frequency)
    {
        const double attack = std::min (1.0, t / 0.005);
        const double gate = (t < 0.8 * length ? 1.0 : std::exp (-(t - 0.8 * length) / 0.01))
                          * std::min (1.0, (length - t) / 0.002);
        // Driving a sine into tanh adds odd harmonics above the fundamental.
        const double tone = std::tanh (1.8 * std::sin (twoPi * frequency * t)) + 0.25 * std::sin (2.0 * twoPi * frequency * t);
        return tone * attack * gate;
    }
}

juce::AudioBuffer<float> DemoSignal::make()
{
    const int numSamples = (int) (sampleRate * lengthSeconds);
    juce::AudioBuffer<float> audio (2, numSamples);

    // E1, E1, G1, E1, A1, E1, D2, B1: one bar of eighth notes, repeated.
    constexpr std::array<double, 8> bassLine { 41.20, 41.20, 49.00, 41.20, 55.00, 41.20, 73.42, 61.74 };
    constexpr std::array<double, 3> chord { 220.0, 277.18, 329.63 };

    Noise noise;
    double previousNoise = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double beatPosition = t / beatSeconds;
        const double sinceBeat = (beatPosition - std::floor (beatPosition)) * beatSeconds;

        const double eighth = beatSeconds / 2.0;
        const auto eighthIndex = (size_t) std::floor (t / eighth);
        const double sinceEighth = t - (double) eighthIndex * eighth;

        const double k = 0.9 * kick (sinceBeat);
        const double bass = 0.45 * bassNote (sinceEighth, eighth, bassLine[eighthIndex % bassLine.size()]);

        // A soft chord, detuned a little between the sides for width.
        double padLeft = 0.0, padRight = 0.0;

        for (auto f : chord)
        {
            padLeft += std::sin (twoPi * f * 0.998 * t);
            padRight += std::sin (twoPi * f * 1.002 * t);
        }

        const double padLevel = 0.03 * (0.6 + 0.4 * std::sin (twoPi * 0.25 * t));

        // Hi-hat on the off-beats: differentiated noise, a short decay.
        const double n = noise.next();
        const double bright = n - previousNoise;
        previousNoise = n;
        const double sinceOffBeat = std::fmod (t + beatSeconds / 2.0, beatSeconds);
        const double hat = 0.08 * bright * std::exp (-sinceOffBeat / 0.03);

        const double mono = k + bass;
        audio.setSample (0, i, (float) (mono + padLevel * padLeft + 0.7 * hat));
        audio.setSample (1, i, (float) (mono + padLevel * padRight + 1.0 * hat));
    }

    // Leave headroom: peak at -3 dBFS.
    const float peak = audio.getMagnitude (0, numSamples);

    if (peak > 0.0f)
        audio.applyGain (0.7079458f / peak);

    return audio;
}

} // namespace vantorel::render
