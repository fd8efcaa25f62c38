/*
 * Measures the integrated loudness and the sample peak of audio fed in consecutive ranges.
 * process() runs each channel through its own K-weighting filter pair, adds the squared outputs
 * across channels, and stores the mean square of every complete 100 ms step. Filter state and a
 * partly filled step carry over between calls. getIntegratedLoudness() later joins four steps into
 * overlapping 400 ms blocks and applies the absolute and relative gates.
 */
#include "LoudnessMeter.h"

#include <cmath>
#include <limits>

namespace vantorel::render
{

LoudnessMeter::KWeighting LoudnessMeter::makeKWeighting (double sampleRate)
{
    // The two K-weighting stages designed for any sample rate from their analogue
    // prototypes; at 48 kHz they give the coefficients tabulated in BS.1770.
    KWeighting k;

    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // Prewarping for the bilinear transform keeps the shelf's corner at f0 whatever the sample
        // rate.
        const double kk = std::tan (juce::MathConstants<double>::pi * f0 / sampleRate);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + kk / q + kk * kk;

        // All coefficients are divided by a0, so Biquad assumes a0 = 1.
        k.shelf.b0 = (vh + vb * kk / q + kk * kk) / a0;
        k.shelf.b1 = 2.0 * (kk * kk - vh) / a0;
        k.shelf.b2 = (vh - vb * kk / q + kk * kk) / a0;
        k.shelf.a1 = 2.0 * (kk * kk - 1.0) / a0;
        k.shelf.a2 = (1.0 - kk / q + kk * kk) / a0;
    }

    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double kk = std::tan (juce::MathConstants<double>::pi * f0 / sampleRate);
        const double a0 = 1.0 + kk / q + kk * kk;

        k.highPass.b0 = 1.0;
        k.highPass.b1 = -2.0;
        k.highPass.b2 = 1.0;
        k.highPass.a1 = 2.0 * (kk * kk - 1.0) / a0;
        k.highPass.a2 = (1.0 - kk / q + kk * kk) / a0;
    }

    return k;
}

// At 48 kHz a step is lround(4800) = 4800 samples; jmax keeps it at least 1 for very low rates.
LoudnessMeter::LoudnessMeter (double sampleRate, int channels)
    : numChannels (juce::jlimit (1, 2, channels)),
      samplesPerStep (juce::jmax (1, (int) std::lround (sampleRate * 0.1)))
{
    // Both slots get the same coefficients with fresh state; numChannels is clamped to 1..2 to
    // match the array.
    filters.fill (makeKWeighting (sampleRate));
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    // Channels beyond the meter's count, or beyond the buffer's, are ignored.
    const int channels = juce::jmin (numChannels, audio.getNumChannels());

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = audio.getSample (ch, i);
            // The peak is taken from raw samples, before weighting.
            peak = juce::jmax (peak, std::abs (x));

            const double y = filters[(size_t) ch].process ((double) x);
            // Channels are summed, not averaged: two identical channels read 10 * log10(2), about
            // 3 dB, above one.
            stepEnergy += y * y;
        }

        // A trailing partial step is never stored.
        if (++samplesInStep == samplesPerStep)
        {
            stepEnergies.push_back (stepEnergy / samplesPerStep);
            stepEnergy = 0.0;
            samplesInStep = 0;
        }
    }
}

double LoudnessMeter::getIntegratedLoudness() const
{
    const auto lufs = [] (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); };

    std::vector<double> blocks;

    // Block i is the mean of steps i-3..i. One second at 48 kHz gives 10 steps and 7 blocks; fewer
    // than 4 steps gives no blocks and -infinity.
    for (size_t i = 3; i < stepEnergies.size(); ++i)
        blocks.push_back ((stepEnergies[i - 3] + stepEnergies[i - 2] + stepEnergies[i - 1] + stepEnergies[i]) / 4.0);

    const auto gatedMean = [&] (double threshold, int& count)
    {
        double sum = 0.0;
        count = 0;

        for (auto b : blocks)
            if (b > 0.0 && lufs (b) > threshold)
            {
                sum += b;
                ++count;
            }

        return count > 0 ? sum / count : 0.0;
    };

    int count = 0;
    const double absoluteGated = gatedMean (-70.0, count);

    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // The relative threshold sits 10 LU below the mean of the blocks passing the absolute gate: if
    // that mean is -20 LUFS, the threshold is -30 LUFS.
    const double relativeGated = gatedMean (lufs (absoluteGated) - 10.0, count);
    return count > 0 ? lufs (relativeGated) : -std::numeric_limits<double>::infinity();
}

double LoudnessMeter::getPeakDecibels() const
{
    return peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -std::numeric_limits<double>::infinity();
}

} // namespace vantorel::render
