/*
 * Checks the RMS and short-term loudness meters by feeding them generated signals in blocks and
 * reading their levels and ring contents. SignalFeeder cuts a sine, a constant or any per-sample
 * source into views over one reusable buffer and hands each view to a sink that forwards it to a
 * meter. The meters split audio into 5 ms blocks whose energies fill a ring, one second long for
 * RMS and three seconds for loudness, and they read -200 as their floor. Several tests snapshot
 * that ring through RingState and demand bit-identical state whatever the host block sizes,
 * including for two RMS meters fed together through accumulatePair.
 */
#include "LevelMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** Feeds a signal to a meter in blocks of a given size, continuing its phase across calls. */
class SignalFeeder
{
public:
    // The buffer's length caps each block handed to a sink, and a shorter last piece is cut from
    // its start.
    SignalFeeder (int channels, int blockSize) : buffer (channels, blockSize) {}

    /** Full-scale sine of the given frequency on one channel, silence elsewhere. */
    template <typename Sink>
    void sine (Sink&& sink, int channel, double hz, double sampleRate, int totalSamples)
    {
        // The time counter keeps running across calls, so successive sine calls continue the phase
        // instead of restarting at zero.
        feed (sink, totalSamples, [&] (int c, long long t) {
            return c == channel ? (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) t / sampleRate)
                                : 0.0f;
        });
    }

    template <typename Sink>
    void constant (Sink&& sink, float value, int totalSamples)
    {
        feed (sink, totalSamples, [&] (int, long long) { return value; });
    }

    template <typename Sink, typename Source>
    void feed (Sink&& sink, int totalSamples, Source&& next)
    {
        // Cuts totalSamples into blocks of at most the buffer's length; for example, 1000 samples
        // with a 512 buffer gives 512 and then 488.
        for (int done = 0; done < totalSamples;)
        {
            const int n = std::min (buffer.getNumSamples(), totalSamples - done);
            // The view refers to the feeder's own channel data but reports only n samples, so a
            // short last block needs no new allocation.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);

            // Samples are generated in time order, channel by channel within each instant, and
            // time advances once per sample frame.
            for (int i = 0; i < n; ++i, ++time)
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    view.setSample (c, i, next (c, time));

            sink (view);
            done += n;
        }
    }

    juce::AudioBuffer<float> buffer;
    // Sample frames fed so far, shared by every signal this feeder generates.
    long long time = 0;
};

// Each sink adapts its meter's entry point to one call shape, so the feeder can drive either
// meter.
auto lufsSink (LUFS_ST& meter) { return [&meter] (juce::AudioBuffer<float>& b) { meter.processBlock (b); }; }
auto rmsSink (RMS_ST& meter) { return [&meter] (juce::AudioBuffer<float>& b) { meter.accumulate (b); }; }

/** Gain of the meter's pre-filter at hz, from the framework's own designs of the same filters. */
double preFilterGain (double hz, double sampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    // Product of a first-order 60 Hz high-pass and a 1500 Hz high shelf of linear gain 1.585,
    // evaluated at hz. At 1 kHz neither is unity, so the loudness expectation must include it.
    return Coefficients::makeFirstOrderHighPass (sampleRate, 60.0)->getMagnitudeForFrequency (hz, sampleRate)
         * Coefficients::makeHighShelf (sampleRate, 1500.0, 0.707, 1.585)->getMagnitudeForFrequency (hz, sampleRate);
}

const double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

//==============================================================================
TEST (LevelMeters, ReadFloorAndIgnoreAudioBeforePrepare)
{
    LUFS_ST lufs;
    RMS_ST rms;
    juce::AudioBuffer<float> block (2, 256);
    // Only channel 0 carries 0.5, so the last check can see whether the unprepared meter changed
    // the caller's samples.
    for (int i = 0; i < 256; ++i)
        block.setSample (0, i, 0.5f);

    lufs.processBlock (block);
    rms.accumulate (block);

    // Without prepare the rings hold no blocks, and both readings stay at the -200 floor.
    EXPECT_EQ (lufs.getShortTermLUFS(), -200.0f);
    EXPECT_EQ (rms.getRMSlevel (0), -200.0f);
    EXPECT_EQ (lufs.blockEnergies.getNumSamples(), 0);
    EXPECT_EQ (rms.blockEnergies.getNumSamples(), 0);
    EXPECT_EQ (block.getSample (0, 100), 0.5f);
}

struct RingShape
{
    double sampleRate;
    int samplesPerBlock;
};

class LevelMeterRing : public ::testing::TestWithParam<RingShape> {};

TEST_P (LevelMeterRing, UsesFiveMillisecondBlocks)
{
    LUFS_ST lufs;
    RMS_ST rms;
    // The 512 given to the loudness meter sizes its filter scratch buffer, checked below; the RMS
    // meter takes no such size.
    lufs.prepare (3, GetParam().sampleRate, 512);
    rms.prepare (3, GetParam().sampleRate);

    EXPECT_EQ (lufs.samplesPerBlock, GetParam().samplesPerBlock);
    EXPECT_EQ (rms.samplesPerBlock, GetParam().samplesPerBlock);
    EXPECT_EQ (lufs.blockEnergies.getNumChannels(), 3);
    // The loudness ring holds 600 five-millisecond blocks (3 s) per channel and the RMS ring 200
    // blocks (1 s), at every rate.
    EXPECT_EQ (lufs.blockEnergies.getNumSamples(), 600);
    EXPECT_EQ (rms.blockEnergies.getNumSamples(), 200);
    EXPECT_EQ (lufs.filterBuffer.getNumSamples(), 512);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, LevelMeterRing,
                          ::testing::Values (RingShape { 44100.0, 220 }, RingShape { 48000.0, 240 },
                                             RingShape { 96000.0, 480 }, RingShape { 192000.0, 960 },
                                             RingShape { 44100.9, 220 }));

//==============================================================================
class SineReading : public ::testing::TestWithParam<double> {};

TEST_P (SineReading, FullScaleSineReadsHalfPowerRms)
{
    const double rate = GetParam();
    RMS_ST rms;
    rms.prepare (2, rate);
    SignalFeeder feeder (2, 512);
    // 1.2 s is longer than the one-second RMS window, so the window is full of sine when it is
    // read.
    feeder.sine (rmsSink (rms), 0, 1000.0, rate, (int) (1.2 * rate));

    // A full-scale sine has mean power 0.5, and 10 log10 0.5 = -3.0103 dB.
    EXPECT_NEAR (rms.getRMSlevel (0), -3.0103, 0.01);
    EXPECT_EQ (rms.getRMSlevel (1), -200.0f);
}

TEST_P (SineReading, FullScaleSineReadsPreFilteredLoudness)
{
    const double rate = GetParam();
    LUFS_ST lufs;
    lufs.prepare (2, rate, 512);
    SignalFeeder feeder (2, 512);
    // 3.2 s fills the three-second loudness window.
    feeder.sine (lufsSink (lufs), 0, 1000.0, rate, (int) (3.2 * rate));

    const double gain = preFilterGain (1000.0, rate);
    // Power 0.5 is scaled by the squared pre-filter gain, then offset by the -0.621 dB the meter
    // is expected to apply.
    EXPECT_NEAR (lufs.getShortTermLUFS(), 10.0 * std::log10 (0.5 * gain * gain) - 0.621, 0.01);
}

TEST_P (SineReading, SurroundChannelsWeighMore)
{
    const double rate = GetParam();
    // Builds a fresh six-channel meter each time, with the sine on one channel only and silence on
    // the other five.
    auto readingWithSineOn = [rate] (int channel) {
        LUFS_ST lufs;
        lufs.prepare (6, rate, 512);
        SignalFeeder feeder (6, 512);
        feeder.sine (lufsSink (lufs), channel, 1000.0, rate, (int) (3.2 * rate));
        return lufs.getShortTermLUFS();
    };

    const float front = readingWithSineOn (0);
    // Channels 4 and 5 weigh 1.4 times a front channel, about +1.46 dB, while channel 3 weighs the
    // same as channel 0.
    EXPECT_NEAR (readingWithSineOn (4) - front, 10.0 * std::log10 (1.4), 1.0e-3);
    EXPECT_NEAR (readingWithSineOn (5) - front, 10.0 * std::log10 (1.4), 1.0e-3);
    EXPECT_NEAR (readingWithSineOn (3) - front, 0.0, 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, SineReading, ::testing::ValuesIn (sampleRates));

//==============================================================================
TEST (LevelMeters, SilenceReadsTheFloor)
{
    LUFS_ST lufs;
    RMS_ST rms;
    lufs.prepare (2, 48000.0, 256);
    rms.prepare (2, 48000.0);
    SignalFeeder feeder (2, 256);
    // At 48 kHz, 200000 samples outlast the 144000-sample loudness window and 100000 outlast the
    // 48000-sample RMS window, so the all-zero energy reads exactly -200.
    feeder.constant (lufsSink (lufs), 0.0f, 200000);
    feeder.constant (rmsSink (rms), 0.0f, 100000);

    EXPECT_EQ (lufs.getShortTermLUFS(), -200.0f);
    EXPECT_EQ (rms.getRMSlevel (0), -200.0f);
    EXPECT_EQ (rms.getRMSlevel (1), -200.0f);
}

TEST (LevelMeters, NoChannelsReadTheFloor)
{
    LUFS_ST lufs;
    // A meter prepared with no channels still reads the floor.
    lufs.prepare (0, 48000.0, 256);
    EXPECT_EQ (lufs.getShortTermLUFS(), -200.0f);
}

TEST (LevelMeters, LoudnessLeavesTheMeasuredBlockUntouched)
{
    LUFS_ST lufs;
    lufs.prepare (2, 48000.0, 64);
    juce::AudioBuffer<float> block (2, 64), original (2, 64);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            block.setSample (c, i, random.nextFloat() - 0.5f);
    // Seeded noise in [-0.5, 0.5) is compared bit for bit after measuring, so any in-place
    // filtering would show.
    original.makeCopyOf (block);

    lufs.processBlock (block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (block.getSample (c, i), original.getSample (c, i));
}

//==============================================================================
// The window holds the 199 complete blocks before the one being filled.
TEST (RmsWindow, CountsOnlyCompleteBlocksAndForgetsAfterTheWindow)
{
    RMS_ST rms;
    rms.prepare (1, 48000.0);
    const int block = rms.samplesPerBlock;
    SignalFeeder feeder (1, 100);

    // One sample short of a block: that block is incomplete, so it must not reach the reading.
    feeder.constant (rmsSink (rms), 1.0f, block - 1);
    EXPECT_EQ (rms.getRMSlevel (0), -200.0f) << "a block still being filled must not count";

    feeder.constant (rmsSink (rms), 1.0f, 1);
    // One full-scale block of energy 1, averaged over the 199-block window, gives 10 log10
    // (1/199), about -22.99 dB.
    const float oneBlock = 10.0f * std::log10 (1.0f / 199.0f);
    EXPECT_NEAR (rms.getRMSlevel (0), oneBlock, 1.0e-4);

    // The burst plus 198 silent blocks make exactly 199, so the burst is still averaged in.
    feeder.constant (rmsSink (rms), 0.0f, 198 * block);
    EXPECT_NEAR (rms.getRMSlevel (0), oneBlock, 1.0e-4) << "the burst is still in the window";

    // The next complete block pushes the burst out, leaving only zeros.
    feeder.constant (rmsSink (rms), 0.0f, block);
    EXPECT_EQ (rms.getRMSlevel (0), -200.0f) << "the burst has left the window";
}

TEST (RmsWindow, PrepareStartsFromSilence)
{
    RMS_ST rms;
    rms.prepare (1, 48000.0);
    SignalFeeder feeder (1, 480);
    // One second of 0.5 reads about -6 dB, clearly above the floor before the meter is prepared
    // again.
    feeder.constant (rmsSink (rms), 0.5f, 48000);
    ASSERT_GT (rms.getRMSlevel (0), -10.0f);

    rms.prepare (1, 48000.0);
    EXPECT_EQ (rms.getRMSlevel (0), -200.0f);
    // Preparing again resets the write position and the sample count as well as the stored
    // energies.
    EXPECT_EQ (rms.writeIndex[0], 0);
    EXPECT_EQ (rms.sampleCounts[0], 0);
}

// Readings taken after every small block: each completed 5 ms block moves the reading, a block
// still being filled does not, and a new preparation forgets the last reading.
TEST (LoudnessReading, FollowsCompletedBlocksWhenReadEveryBlock)
{
    LUFS_ST lufs;
    lufs.prepare (2, 48000.0, 64);
    // 240 samples at 48 kHz, so 64-sample feeds complete a block every third or fourth call.
    const int block = lufs.samplesPerBlock;
    SignalFeeder feeder (2, 64);
    EXPECT_EQ (lufs.getShortTermLUFS(), -200.0f);

    float previous = lufs.getShortTermLUFS();
    int fed = 0, moves = 0;

    for (int k = 0; k < 40; ++k)
    {
        feeder.sine (lufsSink (lufs), 0, 1000.0, 48000.0, 64);
        // Blocks completed before this feed. Since 64 < 240, at most one more block completes per
        // feed.
        const int completedBefore = fed / block;
        fed += 64;
        const float reading = lufs.getShortTermLUFS();

        if (fed / block == completedBefore)
        {
            EXPECT_EQ (reading, previous) << "after " << fed << " samples";
        }
        else
        {
            EXPECT_NE (reading, previous) << "after " << fed << " samples";
            ++moves;
        }

        previous = reading;
    }

    // 2560 samples complete 10 blocks of 240 (2560 / 240 = 10.67), so the reading moves exactly 10
    // times.
    EXPECT_EQ (moves, 40 * 64 / block);

    lufs.prepare (2, 48000.0, 64);
    EXPECT_EQ (lufs.getShortTermLUFS(), -200.0f);
}

//==============================================================================
/** The ring's state after a fixed noise signal, fed in blocks of one size or changing sizes. */
struct RingState
{
    // Energies of all channels laid end to end, channel 0 first, plus each channel's sample count
    // and write index.
    std::vector<float> energies;
    std::vector<int> counts, indices;

    bool operator== (const RingState& other) const
    {
        return energies == other.energies && counts == other.counts && indices == other.indices;
    }

    static RingState of (const EnergyRing& ring)
    {
        // Counts and indices are copied from the ring, and equality is exact, so the float sums
        // must match bit for bit.
        RingState state { {}, ring.sampleCounts, ring.writeIndex };
        for (int c = 0; c < ring.blockEnergies.getNumChannels(); ++c)
            state.energies.insert (state.energies.end(), ring.blockEnergies.getReadPointer (c),
                                   ring.blockEnergies.getReadPointer (c) + ring.blockEnergies.getNumSamples());
        return state;
    }
};

template <typename Meter, typename Feed>
RingState feedNoiseInBlocks (Meter& meter, const std::vector<int>& blockSizes, Feed&& feed)
{
    // Seed 1234 gives the same noise in [-1, 1) for every splitting, so any difference can only
    // come from block boundaries.
    constexpr int totalSamples = 150000;
    constexpr int channels = 2;
    juce::AudioBuffer<float> signal (channels, totalSamples);
    juce::Random random (1234);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < totalSamples; ++i)
            signal.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    size_t next = 0;
    for (int start = 0; start < totalSamples;)
    {
        // Block sizes repeat in a cycle, and the last block is cut to what remains; one cycle of
        // the mixed splitting covers 1785 samples.
        const int n = std::min (blockSizes[next++ % blockSizes.size()], totalSamples - start);
        juce::AudioBuffer<float> block (channels, n);
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, signal, c, start, n);
        feed (meter, block);
        start += n;
    }

    return RingState::of (meter);
}

// The splittings are single samples, a size coprime with the 240-sample block, exactly one block,
// more than a block, and an irregular mix.
const std::vector<std::vector<int>> splittings = { { 1 }, { 7 }, { 240 }, { 1024 }, { 3, 500, 241, 1024, 17 } };

TEST (RingSplitting, RmsRingIsIndependentOfBlockSizes)
{
    std::vector<RingState> states;
    for (const auto& sizes : splittings)
    {
        RMS_ST rms;
        rms.prepare (2, 48000.0);
        states.push_back (feedNoiseInBlocks (rms, sizes, [] (RMS_ST& m, juce::AudioBuffer<float>& b) { m.accumulate (b); }));
    }

    // Each splitting is compared with the one-sample feed, the finest split possible.
    for (size_t k = 1; k < states.size(); ++k)
        EXPECT_TRUE (states[k] == states[0]) << "splitting " << k;
}

// Two meters fed side by side (as two chains' make-up meters are) hold what each holds fed
// alone, whether their 5 ms blocks are in step or not (the second meter may start earlier).
TEST (RingSplitting, PairedRmsMetersMatchMetersFedAlone)
{
    constexpr int totalSamples = 20000;
    juce::AudioBuffer<float> signal (2, totalSamples);
    juce::Random random (99);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < totalSamples; ++i)
            signal.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    // Builds a single-channel buffer that refers to channel c of the signal, from start for n
    // samples, without copying.
    const auto channelOf = [&signal] (int c, int start, int n) { return juce::AudioBuffer<float> (signal.getArrayOfWritePointers() + c, 1, start, n); };

    // Lead-ins of 0, 100 and 239 samples put the second meter's block boundaries in step with the
    // first, partway off, or one sample short of a 240-sample block.
    for (const int secondLeadIn : { 0, 100, 239 })
    {
        for (const auto& sizes : splittings)
        {
            RMS_ST pairedA, pairedB, aloneA, aloneB;
            for (auto* meter : { &pairedA, &pairedB, &aloneA, &aloneB })
                meter->prepare (1, 48000.0);

            // A lead-in of the second meter's own, so that its blocks fill out of step.
            if (secondLeadIn > 0)
            {
                // Both copies of the second meter get the same lead-in, so paired and alone differ
                // only in how the later samples arrive.
                pairedB.accumulate (channelOf (1, 0, secondLeadIn));
                aloneB.accumulate (channelOf (1, 0, secondLeadIn));
            }

            size_t next = 0;
            for (int start = secondLeadIn; start < totalSamples;)
            {
                const int n = std::min (sizes[next++ % sizes.size()], totalSamples - start);
                // One paired call feeds channel 0 to A and channel 1 to B, while the meters fed
                // alone get the same samples separately.
                RMS_ST::accumulatePair (pairedA, channelOf (0, start, n), pairedB, channelOf (1, start, n));
                aloneA.accumulate (channelOf (0, start, n));
                aloneB.accumulate (channelOf (1, start, n));
                start += n;
            }

            EXPECT_TRUE (RingState::of (pairedA) == RingState::of (aloneA)) << "lead-in " << secondLeadIn;
            EXPECT_TRUE (RingState::of (pairedB) == RingState::of (aloneB)) << "lead-in " << secondLeadIn;
            EXPECT_EQ (pairedA.getRMSlevel (0), aloneA.getRMSlevel (0));
        }
    }
}

TEST (RingSplitting, LoudnessRingIsIndependentOfBlockSizes)
{
    std::vector<RingState> states;
    for (const auto& sizes : splittings)
    {
        LUFS_ST lufs;
        // 1024 equals the largest block in any splitting, so the filter scratch buffer fits every
        // feed.
        lufs.prepare (2, 48000.0, 1024);
        states.push_back (feedNoiseInBlocks (lufs, sizes, [] (LUFS_ST& m, juce::AudioBuffer<float>& b) { m.processBlock (b); }));
    }

    for (size_t k = 1; k < states.size(); ++k)
        EXPECT_TRUE (states[k] == states[0]) << "splitting " << k;
}
} // namespace
