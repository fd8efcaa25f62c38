#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

/**
    Sliding-window energy store shared by the meters: per channel a ring of
    numBlocks sums of squared samples, each covering samplesPerBlock samples
    (5 ms). The block at writeIndex is the one being filled; the other
    numBlocks - 1 are complete and form the measuring window.
*/
class EnergyRing
{
public:
    int numChannels = 0;
    double sampleRate = 44100.0;
    int prepared = 0;

    int samplesPerBlock = 0;
    int numBlocks = 0;
    std::vector<int> sampleCounts;
    std::vector<int> writeIndex;
    juce::AudioBuffer<float> blockEnergies;

protected:
    /** Sizes and clears the ring; allocates only when the shape changes. */
    void prepareRing (int channels, double rate, int blocksInRing);

    /** Adds the squares of n samples of one channel to its ring. The block being filled is
        summed in eight running sums by position within the block (sample k of the block
        goes to sum k mod 8), added pairwise into the ring: the same values whatever the
        block sizes, close to the sum in order. */
    void addSamples (int channel, const float* samples, int n) noexcept;

    /** a.addSamples (channelA, x, n) and b.addSamples (channelB, y, n), in one pass where the two
        channels' blocks are in step (the same length, as full): the two channels' running sums
        are independent chains of additions, which then overlap. */
    static void addSamplesOfTwo (EnergyRing& a, int channelA, const float* x, EnergyRing& b, int channelB,
                                 const float* y, int n) noexcept;

    /** Sum of the complete blocks of one channel (every block but the one being filled).
        The ring is summed in groups of eight blocks, each group's sum kept until one of its
        blocks changes, so a reading costs a sum of group sums; the result depends only on
        the ring's content. Kept from the last call until another block completes. */
    float windowEnergy (int channel) const noexcept;

    /** Moves a channel's ring on to a fresh block. */
    void completeBlock (int channel) noexcept;

    /** Counts the changes to any channel's window (a block completed, the ring prepared): a
        reading taken at the same count is still current. */
    std::int64_t windowChanges = 0;

private:
    std::vector<std::array<float, 8>> partialSums;   // per channel, for addSamples
    std::vector<std::int64_t> completedBlocks;       // per channel, since preparation
    mutable std::vector<std::int64_t> windowSumAt;   // completedBlocks when windowSum was taken
    mutable std::vector<float> windowSum;

    struct ChannelInput;

    /** addSamples for Count (1 or 2) channels whose blocks are in step. */
    template <int Count>
    static void addSamplesInStep (const std::array<ChannelInput, (size_t) Count>& inputs, int n) noexcept;

    static constexpr int blocksPerGroup = 8;
    int numGroups = 0;
    mutable std::vector<float> groupSums;             // per channel, numGroups sums
    mutable std::vector<std::uint8_t> groupIsStale;   // per channel, numGroups flags
    mutable std::vector<int> staleGroups;             // per channel, the flagged groups' indices
    mutable std::vector<int> numStaleGroups;          // per channel
    void markGroupStale (int channel, int blockIndex) noexcept;
};

/**
    Short-term loudness over 599 blocks of 5 ms (about 3 s), after a two-stage
    pre-filter (60 Hz first-order high-pass, +4 dB shelf above 1.5 kHz).
    Channels 4 and 5 count 1.4 times. Readings are floored at -200.
*/
class LUFS_ST : public EnergyRing
{
public:
    using IIRDuplicator = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                         juce::dsp::IIR::Coefficients<float>>;

    LUFS_ST();

    /** Clears the window, designs the pre-filter and sizes the work buffer for maxBlockSize. */
    void prepare (int numChannels, double sampleRate, int maxBlockSize);

    /** Filters a copy of the block and adds it to the window; the block itself is untouched. */
    void processBlock (juce::AudioBuffer<float>& buffer);

    /** The same as first.processBlock (firstBlock) and second.processBlock (secondBlock), in one
        pass over the samples: the filters of all channels run side by side. */
    static void processPair (LUFS_ST& first, const juce::AudioBuffer<float>& firstBlock,
                             LUFS_ST& second, const juce::AudioBuffer<float>& secondBlock);

    /** Loudness of the last 599 complete blocks in LUFS, or -200 before prepare. */
    float getShortTermLUFS();

    IIRDuplicator highPass;
    IIRDuplicator highShelf;
    juce::AudioBuffer<float> filterBuffer;

private:
    struct Lane;
    void designPreFilter();
    void sizeFilterBuffer (const juce::AudioBuffer<float>& block);
    void filterBlock (const juce::AudioBuffer<float>& block);
    int addLanes (Lane* lanes, const juce::AudioBuffer<float>& block, int firstChannel);
    static void filterLanes (Lane* lanes, int numLanes, int n);

    // The pre-filter's state per channel (see filterRun in the source): the high-pass's last
    // input and output, the shelf's last two inputs and outputs. The framework's filters above
    // hold the coefficients; the state is kept here, so that channels of several meters can be
    // filtered side by side.
    std::vector<float> highPassIn, highPassOut, shelfIn1, shelfIn2, shelfOut1, shelfOut2;

    /** After a block, snaps channel c's filter states to zero as the framework's filters do. */
    void snapStatesToZero (size_t c) noexcept;

    // The last reading and the window it came from: most blocks complete no 5 ms block.
    std::int64_t loudnessAt = -1;
    float loudness = 0.0f;
};

/** Unfiltered RMS level per channel over 199 blocks of 5 ms (about 1 s). */
class RMS_ST : public EnergyRing
{
public:
    RMS_ST();

    /** Clears the window; allocates only when the channel count changes. */
    void prepare (int numChannels, double sampleRate);

    /** Adds channels 0 .. numChannels - 1 of the block to the window. */
    void accumulate (const juce::AudioBuffer<float>& buffer) noexcept;

    /** first.accumulate (firstBlock) and second.accumulate (secondBlock): channel by channel side
        by side where both take as many channels of blocks of one length, else one after the other. */
    static void accumulatePair (RMS_ST& first, const juce::AudioBuffer<float>& firstBlock,
                                RMS_ST& second, const juce::AudioBuffer<float>& secondBlock) noexcept;

    /** Level of one channel in dB over the last 199 complete blocks, or -200 before prepare. */
    float getRMSlevel (int channel);

private:
    // The last level per channel and the window energy it came from: the window changes only
    // when a 5 ms block completes, so most readings skip the logarithm.
    std::vector<float> levelEnergy, levelOfEnergy;
};
