#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace reference
{
/**
    Zero-latency FIR filter computed the plain way (a sum over every tap, in
    double), with the kernel hand-over of the framework's convolution as the
    plug-in uses it:

    - a loaded kernel takes over at the next process call, starting from
      silence (it has heard no input yet), while the kernel it replaces keeps
      running and is faded out over 50 ms (a linear ramp per sample);
    - a kernel loaded while such a fade runs waits for the first call after
      the fade has ended; only the newest waiting kernel is kept;
    - prepare clears all history and makes the newest kernel live at once.

    Before the first kernel the filter is a unit impulse (it passes the input).
*/
class DirectConvolution
{
public:
    void prepare (double newSampleRate, int maxBlockSize)
    {
        sampleRate = newSampleRate;

        if (hasPending)
        {
            current.setTaps (std::move (pending));
            hasPending = false;
        }

        current.clearHistory (maxBlockSize);
        previous = {};
        fading = false;
        scratch.assign ((size_t) maxBlockSize, 0.0f);
        ramp.assign ((size_t) maxBlockSize, 0.0f);
    }

    void load (const float* taps, int numTaps)
    {
        pending.assign (taps, taps + numTaps);
        hasPending = true;
    }

    void process (float* samples, int n)
    {
        if (! fading && hasPending)
        {
            previous = std::move (current);
            current = {};
            current.setTaps (std::move (pending));
            current.clearHistory ((int) scratch.size());
            hasPending = false;
            fading = true;
            fade.reset (sampleRate, 0.05);
            fade.setCurrentAndTargetValue (1.0f);
            fade.setTargetValue (0.0f);
        }

        if (! fading)
        {
            current.process (samples, samples, n);
            return;
        }

        // The framework's order: the old kernel's output times the ramp, plus the
        // new kernel's output times one minus the ramp.
        for (int i = 0; i < n; ++i)
            ramp[(size_t) i] = fade.getNextValue();

        previous.process (samples, scratch.data(), n);
        current.process (samples, samples, n);

        for (int i = 0; i < n; ++i)
            samples[i] = samples[i] * (-ramp[(size_t) i] + 1.0f) + scratch[(size_t) i] * ramp[(size_t) i];

        if (! fade.isSmoothing())
        {
            fading = false;
            previous = {};
        }
    }

    int kernelSize() const { return (int) current.taps.size(); }

private:
    struct Engine
    {
        std::vector<float> taps { 1.0f };
        std::vector<float> line;   // the last taps - 1 inputs, then the block
        int maxBlock = 0;

        void setTaps (std::vector<float>&& newTaps) { taps = std::move (newTaps); }

        void clearHistory (int maxBlockSize)
        {
            maxBlock = maxBlockSize;
            line.assign (taps.size() - 1 + (size_t) maxBlockSize, 0.0f);
        }

        void process (const float* in, float* out, int n)
        {
            const size_t past = taps.size() - 1;
            std::copy (in, in + n, line.begin() + (long) past);

            for (int i = 0; i < n; ++i)
            {
                double sum = 0.0;
                const size_t newest = past + (size_t) i;
                for (size_t k = 0; k < taps.size(); ++k)
                    sum += (double) taps[k] * (double) line[newest - k];
                out[i] = (float) sum;
            }

            std::copy (line.begin() + n, line.begin() + n + (long) past, line.begin());
        }
    };

    double sampleRate = 44100.0;
    Engine current, previous;
    bool fading = false;
    juce::LinearSmoothedValue<float> fade;
    std::vector<float> pending;
    bool hasPending = false;
    std::vector<float> scratch, ramp;
};
} // namespace reference
