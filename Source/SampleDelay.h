#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/**
    A multichannel delay line with the behaviour of the framework's linearly
    interpolating delay line, made for whole-sample delays: with a delay of a
    whole number of samples it copies blocks (the interpolation would return
    each sample exactly); a fractional delay is interpolated linearly, sample
    by sample, as the framework does.

    The delay is limited to 0 ... the maximum; a new delay reads the history
    kept so far at the new distance.
*/
class SampleDelay
{
public:
    explicit SampleDelay (int maximumDelayInSamples = 0) { setMaximumDelayInSamples (maximumDelayInSamples); }

    /** Also clears the history. Allocates: not for the audio thread. */
    void setMaximumDelayInSamples (int maxDelayInSamples)
    {
        totalSize = juce::jmax (4, maxDelayInSamples + 1);
        resizeChannels (numChannels);
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void prepare (const juce::dsp::ProcessSpec& spec) { resizeChannels ((int) spec.numChannels); }

    void reset() noexcept
    {
        for (auto& channel : lines)
            std::fill (channel.begin(), channel.end(), 0.0f);
        writePos = 0;
    }

    void setDelay (float newDelayInSamples) noexcept
    {
        delay = juce::jlimit (0.0f, (float) getMaximumDelayInSamples(), newDelayInSamples);
        delayInt = (int) std::floor (delay);
        delayFrac = delay - (float) delayInt;
    }

    float getDelay() const noexcept { return delay; }

    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        auto& block = context.getOutputBlock();
        const auto n = (int) block.getNumSamples();
        const auto channels = juce::jmin ((int) block.getNumChannels(), numChannels);

        for (int ch = 0; ch < channels; ++ch)
            processChannel (lines[(size_t) ch].data(), block.getChannelPointer ((size_t) ch), n);

        writePos = (writePos + n) % totalSize;
    }

    /** Adds the block to the history and leaves it as it is: the line then holds what process
        would leave in it, for blocks whose delayed samples are not needed. */
    void push (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        const auto n = (int) block.getNumSamples();
        const auto channels = juce::jmin ((int) block.getNumChannels(), numChannels);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = block.getChannelPointer ((size_t) ch);
            float* line = lines[(size_t) ch].data();

            if (n <= totalSize)
            {
                copyIntoRing (line, writePos, x, n);
            }
            else
            {
                for (int i = 0, w = writePos; i < n; ++i, w = w + 1 == totalSize ? 0 : w + 1)
                    line[w] = x[i];
            }
        }

        writePos = (writePos + n) % totalSize;
    }

private:
    void resizeChannels (int channels)
    {
        numChannels = juce::jmax (0, channels);
        lines.assign ((size_t) numChannels, std::vector<float> ((size_t) totalSize, 0.0f));
        writePos = 0;
    }

    /** In place: x[i] becomes the input of delay samples ago. */
    void processChannel (float* line, float* x, int n) const noexcept
    {
        if (delayFrac == 0.0f && n + delayInt <= totalSize)
        {
            // Store the block, then read it back delayInt samples behind.
            copyIntoRing (line, writePos, x, n);
            copyFromRing (line, (writePos - delayInt + totalSize) % totalSize, x, n);
            return;
        }

        int w = writePos;
        for (int i = 0; i < n; ++i)
        {
            line[w] = x[i];
            const int index1 = (w - delayInt + totalSize) % totalSize;
            const int index2 = (index1 - 1 + totalSize) % totalSize;
            x[i] = line[index1] + delayFrac * (line[index2] - line[index1]);
            w = w + 1 == totalSize ? 0 : w + 1;
        }
    }

    void copyIntoRing (float* line, int start, const float* source, int n) const noexcept
    {
        const int first = juce::jmin (n, totalSize - start);
        std::copy (source, source + first, line + start);
        std::copy (source + first, source + n, line);
    }

    void copyFromRing (const float* line, int start, float* destination, int n) const noexcept
    {
        const int first = juce::jmin (n, totalSize - start);
        std::copy (line + start, line + start + first, destination);
        std::copy (line, line + (n - first), destination + first);
    }

    std::vector<std::vector<float>> lines;
    int numChannels = 0;
    int totalSize = 4;
    int writePos = 0;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
