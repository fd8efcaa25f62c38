#include "LevelMeasure.h"

#include <array>
#include <cmath>

namespace
{
constexpr int lufsBlocks = 600;
constexpr int rmsBlocks = 200;
constexpr float levelFloorDb = -200.0f;
constexpr float meanSquareFloor = 1e-21f;
}

//==============================================================================
void EnergyRing::prepareRing (int channels, double rate, int blocksInRing)
{
    numChannels = juce::jmax (0, channels);
    sampleRate = rate;
    numBlocks = blocksInRing;
    // 5 ms blocks; at least one sample so that the ring always advances.
    samplesPerBlock = juce::jmax (1, (int) sampleRate / 200);

    if (blockEnergies.getNumChannels() != numChannels || blockEnergies.getNumSamples() != numBlocks)
        blockEnergies.setSize (numChannels, numBlocks);

    blockEnergies.clear();

    sampleCounts.assign ((size_t) numChannels, 0);
    writeIndex.assign ((size_t) numChannels, 0);
}

void EnergyRing::addSamples (int channel, const float* samples, int n) noexcept
{
    auto* energies = blockEnergies.getWritePointer (channel);
    auto& count = sampleCounts[(size_t) channel];
    auto& index = writeIndex[(size_t) channel];

    // Summing a run into a local value performs the same float additions, in
    // the same order, as adding each square to the stored sum directly.
    for (int i = 0; i < n;)
    {
        const int run = juce::jmin (n - i, samplesPerBlock - count);
        float energy = energies[index];

        for (int k = 0; k < run; ++k)
            energy += samples[i + k] * samples[i + k];

        energies[index] = energy;
        i += run;
        count += run;

        if (count >= samplesPerBlock)
        {
            index = (index + 1 == numBlocks) ? 0 : index + 1;
            energies[index] = 0.0f;
            count = 0;
        }
    }
}

float EnergyRing::windowEnergy (int channel) const noexcept
{
    const auto* energies = blockEnergies.getReadPointer (channel);
    const int filling = writeIndex[(size_t) channel];
    float total = 0.0f;

    for (int k = 0; k < numBlocks; ++k)
        if (k != filling)
            total += energies[k];

    return total;
}

//==============================================================================
LUFS_ST::LUFS_ST()
{
    numBlocks = lufsBlocks;
}

void LUFS_ST::prepare (int newNumChannels, double newSampleRate, int maxBlockSize)
{
    prepareRing (newNumChannels, newSampleRate, lufsBlocks);

    const int maxSamples = juce::jmax (0, maxBlockSize);

    if (filterBuffer.getNumChannels() != numChannels || filterBuffer.getNumSamples() != maxSamples)
        filterBuffer.setSize (numChannels, maxSamples);

    designPreFilter();

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxSamples, (juce::uint32) numChannels };
    highPass.prepare (spec);
    highShelf.prepare (spec);

    prepared = 1;
}

void LUFS_ST::designPreFilter()
{
    const auto fs = (float) sampleRate;

    // First-order high-pass at 60 Hz (bilinear transform); 188.49556 = 60 pi.
    const float k = std::tan (188.49556f / fs);
    *highPass.state = std::array<float, 4> { 1.0f, -1.0f, k + 1.0f, k - 1.0f };

    // High shelf at 1500 Hz, Q 0.707, +4 dB; 9424.778 = 2 pi 1500, 1.4144272 = 1 / 0.707.
    const float a = std::sqrt (juce::jmax (1e-15f, 1.585f));
    const float omega = 9424.778f / fs;
    const float c = std::cos (omega);
    const float beta = std::sin (omega) * std::sqrt (a) * 1.4144272f;
    const float aMinus1 = a - 1.0f;
    const float aPlus1 = a + 1.0f;

    *highShelf.state = std::array<float, 6> { a * (aPlus1 + aMinus1 * c + beta),
                                              -2.0f * a * (aMinus1 + aPlus1 * c),
                                              a * (aPlus1 + aMinus1 * c - beta),
                                              aPlus1 - aMinus1 * c + beta,
                                              2.0f * (aMinus1 - aPlus1 * c),
                                              aPlus1 - aMinus1 * c - beta };
}

void LUFS_ST::processBlock (juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0)
        return;

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    if (channels <= 0 || n <= 0)
        return;

    // Keeps its memory for any block up to the prepared size.
    filterBuffer.setSize (channels, n, false, false, true);

    for (int c = 0; c < channels; ++c)
        filterBuffer.copyFrom (c, 0, buffer, c, 0, n);

    juce::dsp::AudioBlock<float> block (filterBuffer);
    juce::dsp::ProcessContextReplacing<float> context (block);
    highPass.process (context);
    highShelf.process (context);

    for (int c = 0; c < channels; ++c)
        addSamples (c, filterBuffer.getReadPointer (c), n);
}

float LUFS_ST::getShortTermLUFS()
{
    if (prepared == 0)
        return levelFloorDb;

    const float reciprocalWindow = 1.0f / (float) ((numBlocks - 1) * samplesPerBlock);
    float sum = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const float meanSquare = juce::jmax (reciprocalWindow * windowEnergy (c), meanSquareFloor);
        const float weight = (c == 4 || c == 5) ? 1.4f : 1.0f;
        sum += weight * meanSquare;
    }

    return juce::jmax (10.0f * std::log10 (sum) - 0.621f, levelFloorDb);
}

//==============================================================================
RMS_ST::RMS_ST()
{
    numBlocks = rmsBlocks;
}

void RMS_ST::prepare (int newNumChannels, double newSampleRate)
{
    prepareRing (newNumChannels, newSampleRate, rmsBlocks);
    prepared = 1;
}

void RMS_ST::accumulate (juce::AudioBuffer<float>& buffer) noexcept
{
    if (prepared == 0 || numChannels <= 0)
        return;

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
        addSamples (c, buffer.getReadPointer (c), n);
}

float RMS_ST::getRMSlevel (int channel)
{
    if (prepared == 0 || ! juce::isPositiveAndBelow (channel, numChannels))
        return levelFloorDb;

    const float meanSquare = windowEnergy (channel) / (float) ((numBlocks - 1) * samplesPerBlock);
    const float level = 10.0f * std::log10 (juce::jmax (meanSquare, meanSquareFloor));
    return juce::jmax (level, levelFloorDb);
}
