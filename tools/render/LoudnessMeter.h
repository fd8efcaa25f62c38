#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace vantorel::render
{

/** Integrated loudness of a whole signal in LUFS (ITU-R BS.1770-4): K-weighting,
    400 ms blocks overlapping by 75 %, an absolute gate at -70 LUFS and a
    relative gate 10 LU below the level of the blocks that pass it. Both
    channels of a stereo signal weigh 1. Also keeps the sample peak. */
class LoudnessMeter
{
public:
    LoudnessMeter (double sampleRate, int numChannels);

    void process (const juce::AudioBuffer<float>& audio, int startSample, int numSamples);

    /** -infinity when nothing passes the gates (silence, or less than 400 ms). */
    double getIntegratedLoudness() const;

    /** Largest absolute sample value, in dBFS (-infinity for silence). */
    double getPeakDecibels() const;

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;

        double process (double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct KWeighting
    {
        Biquad shelf, highPass;
        double process (double x) { return highPass.process (shelf.process (x)); }
    };

    static KWeighting makeKWeighting (double sampleRate);

    std::array<KWeighting, 2> filters;
    int numChannels;
    int samplesPerStep;            // 100 ms
    int samplesInStep = 0;
    double stepEnergy = 0.0;
    std::vector<double> stepEnergies; // mean square of each complete 100 ms step
    float peak = 0.0f;
};

} // namespace vantorel::render
