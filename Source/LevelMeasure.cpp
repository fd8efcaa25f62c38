#include "LevelMeasure.h"
#include "VectorMath.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
#if defined (__GNUC__)
using Float4 = float __attribute__ ((vector_size (16)));
#else
struct Float4
{
    float v[4];
    float& operator[] (int k) { return v[k]; }
    float operator[] (int k) const { return v[k]; }
};
Float4 operator+ (Float4 a, Float4 b) { for (int k = 0; k < 4; ++k) a.v[k] += b.v[k]; return a; }
Float4 operator- (Float4 a, Float4 b) { for (int k = 0; k < 4; ++k) a.v[k] -= b.v[k]; return a; }
Float4 operator* (Float4 a, Float4 b) { for (int k = 0; k < 4; ++k) a.v[k] *= b.v[k]; return a; }
Float4& operator+= (Float4& a, Float4 b) { return a = a + b; }
#endif

/** The pre-filter's coefficients and state for up to four lanes. Each is built as a whole vector
    (see lanesOf), never lane by lane in memory: a vector read right after four single stores
    to its lanes waits for the stores. */
struct PreFilterLanes
{
    Float4 hb0 {}, hb1 {}, ha1 {}, sb0 {}, sb1 {}, sb2 {}, sa1 {}, sa2 {};
    Float4 highIn {}, highOut {};                          // the high-pass's last input and output
    Float4 shelfIn1 {}, shelfIn2 {}, shelfOut1 {}, shelfOut2 {};   // the shelf's last two inputs and outputs
};

/** get (k) in lane k for the first numLanes (1 ... 4) lanes, zero in the others, assembled in registers. */
template <typename Get>
Float4 lanesOf (int numLanes, Get&& get) noexcept
{
    return Float4 { get (0), numLanes > 1 ? get (1) : 0.0f, numLanes > 2 ? get (2) : 0.0f, numLanes > 3 ? get (3) : 0.0f };
}

#if defined (__GNUC__)
/** Rows become columns: v[r][c] goes to v[c][r]. */
VANTOREL_INLINE_IN_CLONES void transpose (Float4 (&v)[4]) noexcept
{
    const Float4 low01 = __builtin_shufflevector (v[0], v[1], 0, 4, 1, 5);
    const Float4 high01 = __builtin_shufflevector (v[0], v[1], 2, 6, 3, 7);
    const Float4 low23 = __builtin_shufflevector (v[2], v[3], 0, 4, 1, 5);
    const Float4 high23 = __builtin_shufflevector (v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector (low01, low23, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector (low01, low23, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector (high01, high23, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector (high01, high23, 2, 3, 6, 7);
}
#endif

/** run samples from start on, for Lanes lanes side by side: first-order high-pass, then the
    shelf; each lane's squares are summed in order.

    The framework's filters keep the transposed form's states h1 (high-pass), s1 and s2
    (shelf), each updated from the last output, so that an output waits for the one before
    through a chain of three or four operations. Here the filters run in the direct form, from
    their last inputs and outputs: the inputs' terms are summed off the chain, and an output
    waits for the last one through one multiplication and one subtraction (one fused operation
    where the processor has them), for the one before through one more. The same filters,
    rounded differently; the last inputs and outputs carry over between runs and blocks, so
    that how the samples are split into blocks changes nothing. */
template <int Lanes>
VANTOREL_INLINE_IN_CLONES void filterRun (const std::array<const float*, 4>& inputs, const std::array<float*, 4>& outputs, int start, int run,
                PreFilterLanes& f, Float4& energies) noexcept
{
    const Float4 hb0 = f.hb0, hb1 = f.hb1, ha1 = f.ha1;
    const Float4 sb0 = f.sb0, sb1 = f.sb1, sb2 = f.sb2, sa1 = f.sa1, sa2 = f.sa2;
    Float4 energy = energies;
    Float4 highIn = f.highIn, highOut = f.highOut;
    Float4 shelfIn1 = f.shelfIn1, shelfIn2 = f.shelfIn2, shelfOut1 = f.shelfOut1, shelfOut2 = f.shelfOut2;

    const auto filter = [&] (Float4 x)
    {
        const Float4 y = (x * hb0 + highIn * hb1) - highOut * ha1;
        highIn = x;
        highOut = y;

        const Float4 inputsTerm = (y * sb0 + shelfIn1 * sb1) + shelfIn2 * sb2;
        const Float4 z = (inputsTerm - shelfOut2 * sa2) - shelfOut1 * sa1;
        shelfIn2 = shelfIn1;
        shelfIn1 = y;
        shelfOut2 = shelfOut1;
        shelfOut1 = z;

        energy += z * z;
        return z;
    };

    // Local copies: the stores to the outputs could change the arrays as far as the compiler knows.
    const std::array<const float*, 4> in = inputs;
    const std::array<float*, 4> out = outputs;
    int j = start;
    const int end = start + run;

   #if defined (__GNUC__)
    // Four lanes: four samples of each at a time, turned into four samples of all lanes and
    // back by shuffles instead of moving each sample into and out of its lane.
    if constexpr (Lanes == 4)
    {
        for (; j + 4 <= end; j += 4)
        {
            Float4 tile[4];
            for (size_t k = 0; k < 4; ++k)
                std::memcpy (&tile[k], in[k] + j, sizeof (Float4));

            transpose (tile);
            for (auto& samples : tile)
                samples = filter (samples);
            transpose (tile);

            for (size_t k = 0; k < 4; ++k)
                std::memcpy (out[k] + j, &tile[k], sizeof (Float4));
        }
    }
   #endif

    for (; j < end; ++j)
    {
        Float4 x {};
        for (int k = 0; k < Lanes; ++k)
            x[k] = in[(size_t) k][j];

        const Float4 filtered = filter (x);

        for (int k = 0; k < Lanes; ++k)
            out[(size_t) k][j] = filtered[k];
    }

    f.highIn = highIn;
    f.highOut = highOut;
    f.shelfIn1 = shelfIn1;
    f.shelfIn2 = shelfIn2;
    f.shelfOut1 = shelfOut1;
    f.shelfOut2 = shelfOut2;
    energies = energy;
}

/** filterRun for numLanes lanes (1 ... 4). Built for the wider instruction sets too: their
    inserts and extracts move the samples in and out of the lanes in fewer steps, and their
    fused multiply-adds shorten the filters' chains. Every number of lanes runs the same
    operations on each lane, so side by side and alone give the same bits. */
VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void filterRunOfLanes (int numLanes, const std::array<const float*, 4>& inputs, const std::array<float*, 4>& outputs,
                       int start, int run, PreFilterLanes& f, Float4& energies) noexcept
{
    switch (numLanes)
    {
        case 1:  filterRun<1> (inputs, outputs, start, run, f, energies); break;
        case 2:  filterRun<2> (inputs, outputs, start, run, f, energies); break;
        case 3:  filterRun<3> (inputs, outputs, start, run, f, energies); break;
        default: filterRun<4> (inputs, outputs, start, run, f, energies); break;
    }
}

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
    partialSums.assign ((size_t) numChannels, std::array<float, 8> {});
    completedBlocks.assign ((size_t) numChannels, 0);
    ++windowChanges;
    windowSumAt.assign ((size_t) numChannels, -1);
    windowSum.assign ((size_t) numChannels, 0.0f);
    numGroups = (numBlocks + blocksPerGroup - 1) / blocksPerGroup;
    groupSums.assign ((size_t) (numChannels * numGroups), 0.0f);
    groupIsStale.assign ((size_t) (numChannels * numGroups), 1);
    staleGroups.resize ((size_t) (numChannels * numGroups));
    numStaleGroups.assign ((size_t) numChannels, numGroups);

    for (int c = 0; c < numChannels; ++c)
        for (int g = 0; g < numGroups; ++g)
            staleGroups[(size_t) (c * numGroups + g)] = g;
}

void EnergyRing::markGroupStale (int channel, int blockIndex) noexcept
{
    const int group = blockIndex / blocksPerGroup;
    auto& stale = groupIsStale[(size_t) (channel * numGroups + group)];

    if (stale == 0)
    {
        stale = 1;
        auto& count = numStaleGroups[(size_t) channel];
        staleGroups[(size_t) (channel * numGroups + count)] = group;
        ++count;
    }
}

namespace
{
float combine (const std::array<float, 8>& s) noexcept
{
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

/** The squares of count samples (a multiple of eight) added to the eight sums in turn: sum j
    gets the squares of x[j], x[8 + j], ... in that order. Built for the wider instruction sets,
    where the eight sums fit in one register. */
VANTOREL_VECTOR_CLONES
void addSquaresByEights (float* sums, const float* x, int count) noexcept
{
#if defined (__GNUC__)
    using Float8 = float __attribute__ ((vector_size (32)));
    Float8 s;
    std::memcpy (&s, sums, sizeof s);

    for (int k = 0; k < count; k += 8)
    {
        Float8 a;
        std::memcpy (&a, x + k, sizeof a);
        s += a * a;
    }

    std::memcpy (sums, &s, sizeof s);
#else
    for (int k = 0; k < count; k += 8)
        for (int j = 0; j < 8; ++j)
            sums[j] += x[k + j] * x[k + j];
#endif
}

/** The squares of count samples from x and from y (a multiple of eight) added to their eight
    sums each, as addSquaresByEights adds them: the two sets of sums are independent chains of
    additions, which run side by side. */
VANTOREL_VECTOR_CLONES
void addSquaresByEightsOfTwo (float* sumsX, const float* x, float* sumsY, const float* y, int count) noexcept
{
#if defined (__GNUC__)
    using Float8 = float __attribute__ ((vector_size (32)));
    Float8 sx, sy;
    std::memcpy (&sx, sumsX, sizeof sx);
    std::memcpy (&sy, sumsY, sizeof sy);

    for (int k = 0; k < count; k += 8)
    {
        Float8 a, b;
        std::memcpy (&a, x + k, sizeof a);
        std::memcpy (&b, y + k, sizeof b);
        sx += a * a;
        sy += b * b;
    }

    std::memcpy (sumsX, &sx, sizeof sx);
    std::memcpy (sumsY, &sy, sizeof sy);
#else
    addSquaresByEights (sumsX, x, count);
    addSquaresByEights (sumsY, y, count);
#endif
}
}

/** What addSamples works on for one channel. */
struct EnergyRing::ChannelInput
{
    EnergyRing& ring;
    int channel;
    const float* samples;
};

template <int Count>
void EnergyRing::addSamplesInStep (const std::array<ChannelInput, (size_t) Count>& inputs, int n) noexcept
{
    static_assert (Count == 1 || Count == 2);

    // In step: the same block length and the same number of samples in the block being filled.
    const int samplesPerBlock = inputs[0].ring.samplesPerBlock;
    const auto countOf = [] (const ChannelInput& in) -> int& { return in.ring.sampleCounts[(size_t) in.channel]; };
    const auto sumsOf = [] (const ChannelInput& in) { return in.ring.partialSums[(size_t) in.channel].data(); };

    for (int i = 0; i < n;)
    {
        const int count = countOf (inputs[0]);
        const int run = juce::jmin (n - i, samplesPerBlock - count);

        // Up to the next position that is a multiple of eight, then eight at a time.
        int head = 0;
        while (head < run && ((count + head) & 7) != 0)
            ++head;

        const int eights = (run - head) & ~7;

        for (const auto& in : inputs)
        {
            const float* x = in.samples + i;
            float* s = sumsOf (in);
            for (int k = 0; k < head; ++k)
                s[(count + k) & 7] += x[k] * x[k];
        }

        if (eights > 0)
        {
            if constexpr (Count == 2)
                addSquaresByEightsOfTwo (sumsOf (inputs[0]), inputs[0].samples + i + head,
                                         sumsOf (inputs[1]), inputs[1].samples + i + head, eights);
            else
                addSquaresByEights (sumsOf (inputs[0]), inputs[0].samples + i + head, eights);
        }

        for (const auto& in : inputs)
        {
            const float* x = in.samples + i;
            float* s = sumsOf (in);
            for (int k = head + eights; k < run; ++k)
                s[(count + k) & 7] += x[k] * x[k];

            countOf (in) += run;
            in.ring.blockEnergies.getWritePointer (in.channel)[in.ring.writeIndex[(size_t) in.channel]] = combine (in.ring.partialSums[(size_t) in.channel]);

            if (countOf (in) >= samplesPerBlock)
                in.ring.completeBlock (in.channel);
        }

        i += run;
    }
}

void EnergyRing::addSamples (int channel, const float* samples, int n) noexcept
{
    addSamplesInStep<1> ({ ChannelInput { *this, channel, samples } }, n);
}

void EnergyRing::addSamplesOfTwo (EnergyRing& a, int channelA, const float* x, EnergyRing& b, int channelB, const float* y, int n) noexcept
{
    if (a.samplesPerBlock == b.samplesPerBlock && a.sampleCounts[(size_t) channelA] == b.sampleCounts[(size_t) channelB])
    {
        addSamplesInStep<2> ({ ChannelInput { a, channelA, x }, ChannelInput { b, channelB, y } }, n);
        return;
    }

    a.addSamples (channelA, x, n);
    b.addSamples (channelB, y, n);
}

void EnergyRing::completeBlock (int channel) noexcept
{
    const auto c = (size_t) channel;
    auto& index = writeIndex[c];
    // The completed block joins the window and the oldest one leaves it.
    markGroupStale (channel, index);
    index = (index + 1 == numBlocks) ? 0 : index + 1;
    markGroupStale (channel, index);
    blockEnergies.setSample (channel, index, 0.0f);
    partialSums[c].fill (0.0f);
    sampleCounts[c] = 0;
    ++completedBlocks[c];
    ++windowChanges;
}

float EnergyRing::windowEnergy (int channel) const noexcept
{
    const auto c = (size_t) channel;

    // Complete blocks change only when another one completes.
    if (windowSumAt[c] != completedBlocks[c])
    {
        const auto* energies = blockEnergies.getReadPointer (channel);
        const int filling = writeIndex[c];
        auto* sums = groupSums.data() + (size_t) (channel * numGroups);
        auto* stale = groupIsStale.data() + (size_t) (channel * numGroups);
        const auto* staleList = staleGroups.data() + (size_t) (channel * numGroups);

        for (int k = 0; k < numStaleGroups[c]; ++k)
        {
            const int g = staleList[k];
            const int first = g * blocksPerGroup;
            const int last = std::min (first + blocksPerGroup, numBlocks);
            float groupSum = 0.0f;
            for (int b = first; b < last; ++b)
                if (b != filling)
                    groupSum += energies[b];

            sums[g] = groupSum;
            stale[g] = 0;
        }

        numStaleGroups[c] = 0;

        windowSum[c] = vmath::sum (sums, numGroups);
        windowSumAt[c] = completedBlocks[c];
    }

    return windowSum[c];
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

    for (auto* state : { &highPassIn, &highPassOut, &shelfIn1, &shelfIn2, &shelfOut1, &shelfOut2 })
        state->assign ((size_t) numChannels, 0.0f);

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

/** One channel of one meter on its way through the pre-filter into the ring. */
struct LUFS_ST::Lane
{
    LUFS_ST* meter;
    int channel;
    const float* input;
    float* filtered;
};

int LUFS_ST::addLanes (Lane* lanes, const juce::AudioBuffer<float>& block, int firstChannel)
{
    if (prepared == 0)
        return 0;

    const int channels = juce::jmin (numChannels - firstChannel, block.getNumChannels());
    const int n = block.getNumSamples();

    if (channels <= 0 || n <= 0)
        return 0;

    for (int c = 0; c < channels; ++c)
        lanes[c] = { this, firstChannel + c, block.getReadPointer (c), filterBuffer.getWritePointer (firstChannel + c) };

    return channels;
}

void LUFS_ST::processBlock (juce::AudioBuffer<float>& buffer)
{
    filterBlock (buffer);
}

void LUFS_ST::sizeFilterBuffer (const juce::AudioBuffer<float>& block)
{
    // Keeps its memory for any block up to the prepared size.
    if (prepared != 0)
        filterBuffer.setSize (juce::jmax (0, juce::jmin (numChannels, block.getNumChannels())), block.getNumSamples(),
                              false, false, true);
}

void LUFS_ST::filterBlock (const juce::AudioBuffer<float>& block)
{
    sizeFilterBuffer (block);

    // Channels in groups of four lanes.
    for (int first = 0; first < juce::jmin (numChannels, block.getNumChannels()); first += 4)
    {
        const int channels = juce::jmin (4, block.getNumChannels() - first);
        const juce::AudioBuffer<float> group (const_cast<float* const*> (block.getArrayOfReadPointers()) + first,
                                              channels, block.getNumSamples());
        Lane lanes[4];
        const int count = addLanes (lanes, group, first);
        filterLanes (lanes, count, block.getNumSamples());
    }
}

void LUFS_ST::processPair (LUFS_ST& first, const juce::AudioBuffer<float>& firstBlock,
                           LUFS_ST& second, const juce::AudioBuffer<float>& secondBlock)
{
    const int n = firstBlock.getNumSamples();
    constexpr int maxLanes = 4;

    if (secondBlock.getNumSamples() != n || first.numChannels + second.numChannels > maxLanes)
    {
        first.filterBlock (firstBlock);
        second.filterBlock (secondBlock);
        return;
    }

    first.sizeFilterBuffer (firstBlock);
    second.sizeFilterBuffer (secondBlock);

    Lane lanes[maxLanes];
    int count = first.addLanes (lanes, firstBlock, 0);
    count += second.addLanes (lanes + count, secondBlock, 0);
    filterLanes (lanes, count, n);
}

void LUFS_ST::filterLanes (Lane* lanes, int numLanes, int n)
{
    if (numLanes <= 0 || n <= 0)
        return;

    std::array<const float*, 4> inputs {};
    std::array<float*, 4> outputs {};

    for (size_t k = 0; k < (size_t) numLanes; ++k)
    {
        inputs[k] = lanes[k].input;
        outputs[k] = lanes[k].filtered;
    }

    const auto highPass = [lanes] (int k, int index) { return lanes[k].meter->highPass.state->getRawCoefficients()[index]; };
    const auto shelf = [lanes] (int k, int index) { return lanes[k].meter->highShelf.state->getRawCoefficients()[index]; };
    const auto stateOf = [lanes] (int k, const std::vector<float> LUFS_ST::* state) { return (lanes[k].meter->*state)[(size_t) lanes[k].channel]; };

    PreFilterLanes f;
    f.hb0 = lanesOf (numLanes, [&] (int k) { return highPass (k, 0); });
    f.hb1 = lanesOf (numLanes, [&] (int k) { return highPass (k, 1); });
    f.ha1 = lanesOf (numLanes, [&] (int k) { return highPass (k, 2); });
    f.sb0 = lanesOf (numLanes, [&] (int k) { return shelf (k, 0); });
    f.sb1 = lanesOf (numLanes, [&] (int k) { return shelf (k, 1); });
    f.sb2 = lanesOf (numLanes, [&] (int k) { return shelf (k, 2); });
    f.sa1 = lanesOf (numLanes, [&] (int k) { return shelf (k, 3); });
    f.sa2 = lanesOf (numLanes, [&] (int k) { return shelf (k, 4); });
    f.highIn = lanesOf (numLanes, [&] (int k) { return stateOf (k, &LUFS_ST::highPassIn); });
    f.highOut = lanesOf (numLanes, [&] (int k) { return stateOf (k, &LUFS_ST::highPassOut); });
    f.shelfIn1 = lanesOf (numLanes, [&] (int k) { return stateOf (k, &LUFS_ST::shelfIn1); });
    f.shelfIn2 = lanesOf (numLanes, [&] (int k) { return stateOf (k, &LUFS_ST::shelfIn2); });
    f.shelfOut1 = lanesOf (numLanes, [&] (int k) { return stateOf (k, &LUFS_ST::shelfOut1); });
    f.shelfOut2 = lanesOf (numLanes, [&] (int k) { return stateOf (k, &LUFS_ST::shelfOut2); });

    for (int i = 0; i < n;)
    {
        // A run ends where the first lane completes a ring block.
        int run = n - i;
        for (int k = 0; k < numLanes; ++k)
            run = juce::jmin (run, lanes[k].meter->samplesPerBlock - lanes[k].meter->sampleCounts[(size_t) lanes[k].channel]);

        Float4 energy = lanesOf (numLanes, [lanes] (int k)
        {
            const auto& meter = *lanes[k].meter;
            return meter.blockEnergies.getSample (lanes[k].channel, meter.writeIndex[(size_t) lanes[k].channel]);
        });

        filterRunOfLanes (numLanes, inputs, outputs, i, run, f, energy);

        for (int k = 0; k < numLanes; ++k)
        {
            auto& meter = *lanes[k].meter;
            const auto c = (size_t) lanes[k].channel;
            auto* energies = meter.blockEnergies.getWritePointer ((int) c);
            energies[meter.writeIndex[c]] = energy[k];
            meter.sampleCounts[c] += run;

            if (meter.sampleCounts[c] >= meter.samplesPerBlock)
                meter.completeBlock ((int) c);
        }

        i += run;
    }

    for (size_t k = 0; k < (size_t) numLanes; ++k)
    {
        auto& meter = *lanes[k].meter;
        const auto c = (size_t) lanes[k].channel;
        const int lane = (int) k;
        meter.highPassIn[c] = f.highIn[lane];
        meter.highPassOut[c] = f.highOut[lane];
        meter.shelfIn1[c] = f.shelfIn1[lane];
        meter.shelfIn2[c] = f.shelfIn2[lane];
        meter.shelfOut1[c] = f.shelfOut1[lane];
        meter.shelfOut2[c] = f.shelfOut2[lane];
        meter.snapStatesToZero (c);
    }
}

void LUFS_ST::snapStatesToZero (size_t c) noexcept
{
    // As the framework's filters do after every block: a transposed-form state within 1e-8 of
    // zero (or NaN) becomes zero. The states are formed from the last inputs and outputs; where
    // one snaps, the last inputs and outputs are set to ones that give the snapped states.
    const auto* hc = highPass.state->getRawCoefficients();
    const auto* sc = highShelf.state->getRawCoefficients();
    const auto snapped = [] (float state) { juce::dsp::util::snapToZero (state); return state; };

    const float h1 = highPassIn[c] * hc[1] - highPassOut[c] * hc[2];
    if (snapped (h1) == 0.0f)
        highPassIn[c] = highPassOut[c] = 0.0f;

    const float s2 = shelfIn1[c] * sc[2] - shelfOut1[c] * sc[4];
    const float s1 = (shelfIn1[c] * sc[1] + (shelfIn2[c] * sc[2] - shelfOut2[c] * sc[4])) - shelfOut1[c] * sc[3];
    const float s1Snapped = snapped (s1), s2Snapped = snapped (s2);

    if (s1Snapped == s1 && s2Snapped == s2)
        return;

    // Outputs of zero and inputs that give s2 and s1: s2 = in1 b2, s1 = in1 b1 + in2 b2.
    shelfOut1[c] = shelfOut2[c] = 0.0f;
    const float b2 = sc[2];
    shelfIn1[c] = b2 != 0.0f ? s2Snapped / b2 : 0.0f;
    shelfIn2[c] = b2 != 0.0f ? (s1Snapped - shelfIn1[c] * sc[1]) / b2 : 0.0f;
}

float LUFS_ST::getShortTermLUFS()
{
    if (prepared == 0)
        return levelFloorDb;

    if (loudnessAt == windowChanges)
        return loudness;

    const float reciprocalWindow = 1.0f / (float) ((numBlocks - 1) * samplesPerBlock);
    float sum = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const float meanSquare = juce::jmax (reciprocalWindow * windowEnergy (c), meanSquareFloor);
        const float weight = (c == 4 || c == 5) ? 1.4f : 1.0f;
        sum += weight * meanSquare;
    }

    loudness = juce::jmax (10.0f * std::log10 (sum) - 0.621f, levelFloorDb);
    loudnessAt = windowChanges;
    return loudness;
}

//==============================================================================
RMS_ST::RMS_ST()
{
    numBlocks = rmsBlocks;
}

void RMS_ST::prepare (int newNumChannels, double newSampleRate)
{
    prepareRing (newNumChannels, newSampleRate, rmsBlocks);
    levelEnergy.assign ((size_t) numChannels, std::numeric_limits<float>::quiet_NaN());   // matches no energy
    levelOfEnergy.assign ((size_t) numChannels, levelFloorDb);
    prepared = 1;
}

void RMS_ST::accumulate (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (prepared == 0 || numChannels <= 0)
        return;

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    int c = 0;

    for (; c + 2 <= channels; c += 2)
        addSamplesOfTwo (*this, c, buffer.getReadPointer (c), *this, c + 1, buffer.getReadPointer (c + 1), n);

    if (c < channels)
        addSamples (c, buffer.getReadPointer (c), n);
}

void RMS_ST::accumulatePair (RMS_ST& first, const juce::AudioBuffer<float>& firstBlock,
                             RMS_ST& second, const juce::AudioBuffer<float>& secondBlock) noexcept
{
    const auto channelsOf = [] (const RMS_ST& meter, const juce::AudioBuffer<float>& block)
    {
        return meter.prepared != 0 ? juce::jmin (meter.numChannels, block.getNumChannels()) : 0;
    };

    const int channelsFirst = channelsOf (first, firstBlock), channelsSecond = channelsOf (second, secondBlock);
    const int n = firstBlock.getNumSamples();

    if (secondBlock.getNumSamples() != n || channelsFirst != channelsSecond)
    {
        first.accumulate (firstBlock);
        second.accumulate (secondBlock);
        return;
    }

    for (int c = 0; c < channelsFirst; ++c)
        addSamplesOfTwo (first, c, firstBlock.getReadPointer (c), second, c, secondBlock.getReadPointer (c), n);
}

float RMS_ST::getRMSlevel (int channel)
{
    if (prepared == 0 || ! juce::isPositiveAndBelow (channel, numChannels))
        return levelFloorDb;

    const auto c = (size_t) channel;
    const float energy = windowEnergy (channel);
    if (energy == levelEnergy[c])
        return levelOfEnergy[c];

    const float meanSquare = energy / (float) ((numBlocks - 1) * samplesPerBlock);
    const float level = juce::jmax (10.0f * std::log10 (juce::jmax (meanSquare, meanSquareFloor)), levelFloorDb);
    levelEnergy[c] = energy;
    levelOfEnergy[c] = level;
    return level;
}
