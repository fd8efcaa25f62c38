#include "RealtimeProbe.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

// processBlock must not allocate or lock for blocks within the prepared size,
// from the first block after preparation on, whatever the parameters do. The
// one exception is by design: a crossover change rebuilds the kernels, whose
// new buffers go to the convolutions (which own them from then on); that
// happens at most once per 0.1 s of audio and allocates nothing else.

using namespace stress;

namespace
{
struct BlockRecord
{
    rtprobe::Counts counts;
    bool rebuiltKernels = false;
};

/** Host blocks of every size up to the maximum (and empty ones), with the
    parameters, bypass and solo changing between them as automation would. */
std::vector<BlockRecord> processUnderProbe (VantorelAudioProcessor& p, double seconds, juce::Random& random)
{
    std::vector<BlockRecord> records;
    const int channels = p.getTotalNumInputChannels();
    juce::AudioBuffer<float> storage (channels, p.blockSize);
    juce::MidiBuffer midi;
    const auto signal = bass (p.sampleRate);
    const auto total = (juce::int64) (seconds * p.sampleRate);
    records.reserve ((size_t) total);

    for (juce::int64 position = 0; position < total;)
    {
        const int roll = random.nextInt (10);
        const int n = roll == 0 ? 0 : roll == 1 ? p.blockSize : 1 + random.nextInt (p.blockSize);
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, n);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, signal (ch, position + i));

        // Automation between blocks (outside the probe): every parameter now and then.
        const auto index = records.size();
        if (index % 3 == 0)
            p.getParameters()[random.nextInt (7)]->setValueNotifyingHost (random.nextFloat());
        if (index % 40 == 0)
            p.parameters.getParameter ("solo")->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
        if (index % 50 == 0)
            p.parameters.getParameter ("bypass")->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
        if (index % 60 == 0)
            p.parameters.getParameter ("XOfreq")->setValueNotifyingHost (random.nextFloat());

        BlockRecord record;
        {
            rtprobe::Scope probe;
            p.processBlock (block, midi);
            record.counts = probe.counts();
        }

        record.rebuiltKernels = n > 0 && p.timeSinceKernelUpdate == 0.0f;
        records.push_back (record);
        position += n;
    }

    return records;
}
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    if (! rtprobe::available())
        GTEST_SKIP() << "sanitizer builds replace the allocator themselves";

    struct Case { double rate; int channels; int maxBlock; };
    const Case cases[] = { { 44100.0, 2, 512 }, { 48000.0, 1, 64 }, { 96000.0, 2, 1024 },
                           { 192000.0, 2, 4096 }, { 8000.0, 1, 1 } };

    for (const auto& c : cases)
    {
        const auto context = juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " ch, max "
                           + juce::String (c.maxBlock);
        VantorelAudioProcessor p;
        setChannels (p, c.channels);
        prepare (p, c.rate, c.maxBlock);

        juce::Random random (c.maxBlock);
        const double seconds = 3.0;
        const auto records = processUnderProbe (p, seconds, random);

        int rebuilds = 0;

        for (size_t b = 0; b < records.size(); ++b)
        {
            const auto& r = records[b];
            ASSERT_EQ (r.counts.locks, 0) << context << ", block " << b;
            ASSERT_EQ (r.counts.deallocations, 0) << context << ", block " << b;

            if (r.rebuiltKernels)
            {
                ++rebuilds;
                // Four kernel buffers per channel, nothing else.
                ASSERT_LE (r.counts.allocations, 4 * c.channels) << context << ", block " << b;
            }
            else
            {
                ASSERT_EQ (r.counts.allocations, 0) << context << ", block " << b;
            }
        }

        EXPECT_GT (rebuilds, 0) << context << ": the crossover changes must have been built";
        EXPECT_LE (rebuilds, (int) (seconds * 10.0) + 1) << context;
    }
}

TEST (RealtimeSafety, ProbeSeesAllocationsAndLocks)
{
    // The probe itself works: otherwise the test above would pass vacuously.
    if (! rtprobe::available())
        GTEST_SKIP() << "sanitizer builds replace the allocator themselves";

    std::mutex mutex;
    rtprobe::Scope probe;
    auto block = std::make_unique<float[]> (100);
    std::vector<int> grown (1000);
    { std::lock_guard<std::mutex> lock (mutex); }
    juce::CriticalSection section;
    { const juce::ScopedLock lock (section); }
    block.reset();

    const auto counts = probe.counts();
    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.deallocations, 1);
    EXPECT_EQ (counts.locks, 2);
}
