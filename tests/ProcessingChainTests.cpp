/*
 * Tests that drive the processor through whole signals and check its audio output, its latency
 * reports, its scope history and how parameter changes reach the compressors. Each test builds its
 * own processor and calls prepareToPlay before any processBlock whose result it inspects. The
 * helpers set a layout or a parameter the way a host would, make seeded test signals, and feed a
 * buffer in place in host-sized blocks. Expectations read public fields of the processor directly,
 * such as the kernel delays, the pending flags, the scope slots and the compressors.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

// Puts the same channel set on the input and the output bus. A failed ASSERT_TRUE in this void
// helper returns only from the helper, so callers go on with the old layout.
void setLayout (VantorelAudioProcessor& p, const Set& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (p.setBusesLayout (layout));
}

void setParameter (VantorelAudioProcessor& p, const char* id, float value)
{
    // Looks the parameter up by ID and converts the plain value, in Hz or percent, to the
    // normalised 0..1 range before setting it with host notification, as automation would.
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A bass-heavy test signal: a low sine, a higher partial and a little noise, different per channel.
juce::AudioBuffer<float> bassSignal (int channels, int samples, double rate, juce::int64 seed = 1)
{
    // The fixed seed makes the signal identical on every run; later tests pass seed 5 to get a
    // different block with the same shape.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            // Channel 0 gets a 55 Hz sine and channel 1 a 65 Hz one, so stereo channels differ, on
            // top of a 1500 Hz partial at 0.2 and noise within ±0.01; the peak stays below 0.71.
            buffer.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (55.0 + 10 * ch) * t)
                                              + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * t)
                                              + 0.02 * (random.nextDouble() - 0.5)));
        }

    return buffer;
}

// Runs the whole signal through the processor in blocks of the given size, in place.
void processInBlocks (VantorelAudioProcessor& p, juce::AudioBuffer<float>& signal, int block)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, signal.getNumSamples() - start);
        // The view aliases the signal's own channel pointers at offset start, so processing writes
        // back into the signal; the last view is shorter, e.g. 48000 samples in blocks of 512 give
        // 93 full blocks and one of 384.
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}

void processSilence (VantorelAudioProcessor& p, double seconds, int block = 512)
{
    // The length and channel count come from the processor's prepared sample rate and channel
    // count, so this only makes sense after prepareToPlay.
    juce::AudioBuffer<float> silence (p.numChannels, (int) (seconds * p.sampleRate));
    silence.clear();
    processInBlocks (p, silence, block);
}

// False as soon as any sample is NaN or infinite.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
}

//==============================================================================
TEST (Latency, ReportedAtTheFirstPreparationAndAfterRateChanges)
{
    struct Case { double rate; int latency; };
    // The expected latency at each rate is checked right after the first preparation, with nothing
    // left pending.
    const Case cases[] = { { 44100.0, 664 }, { 48000.0, 724 } };

    for (const auto& c : cases)
    {
        VantorelAudioProcessor p;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (p.latencyRounded, (float) c.latency);
        EXPECT_EQ (p.latencyUpdatePending, 0);
    }

    VantorelAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    // A change of sample rate is reported inside prepareToPlay itself, with no waiting period.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 724) << "a new sample rate reports its latency at once";

    // A crossover set before a preparation is built by that preparation and reported at once.
    setParameter (p, "XOfreq", 50.0f);
    p.prepareToPlay (192000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 3840 + 384);
}

TEST (Latency, CrossoverChangeIsReportedOnlyAfterTwoStillSeconds)
{
    VantorelAudioProcessor p;
    p.prepareToPlay (44100.0, 441);
    ASSERT_EQ (p.getLatencySamples(), 664);

    setParameter (p, "XOfreq", 300.0f);
    // The parameter change alone raises the pending flag, before any audio is processed.
    EXPECT_EQ (p.xoUpdatePending.load(), 1);

    // 0.2 s at 44100 Hz is 20 blocks of 441 samples.
    processSilence (p, 0.2, 441);
    EXPECT_EQ (p.xoKernelDelay, 147.0f) << "kernels rebuilt within 0.1 s of audio";
    EXPECT_EQ (p.xo2KernelDelay, 15.0f);
    EXPECT_EQ (p.getLatencySamples(), 664) << "latency waits for the crossover to settle";

    // Brings the still time to 1.9 s, still short of the two seconds the report waits for.
    processSilence (p, 1.7, 441);
    EXPECT_EQ (p.getLatencySamples(), 664);

    processSilence (p, 0.2, 441);
    // After 2.1 s the report is the sum of the two kernel delays, 147 + 15 = 162.
    EXPECT_EQ (p.getLatencySamples(), 162);
    EXPECT_EQ (p.latencyUpdatePending, 0);
}

TEST (Latency, MovingCrossoverRebuildsAtMostTenTimesASecond)
{
    VantorelAudioProcessor p;
    p.prepareToPlay (48000.0, 240);
    juce::AudioBuffer<float> block (2, 240);
    juce::MidiBuffer midi;

    int rebuilds = 0;
    float previousKernelTime = p.timeSinceKernelUpdate;

    // Sweep for 3 s of audio, a new frequency every 5 ms block.
    for (int b = 0; b < 600; ++b)
    {
        // b % 250 sweeps 50..299 Hz and wraps, so the value changes every 5 ms block.
        setParameter (p, "XOfreq", 50.0f + (float) (b % 250));
        block.clear();
        p.processBlock (block, midi);

        // The time since the last kernel update only drops when the kernels are rebuilt, so each
        // drop counts one rebuild.
        if (p.timeSinceKernelUpdate < previousKernelTime)
            ++rebuilds;

        previousKernelTime = p.timeSinceKernelUpdate;
        ASSERT_EQ (p.getLatencySamples(), 724) << "no latency report while the control moves";
    }

    // 600 blocks of 240 samples at 48000 Hz are 3 s; at most ten rebuilds a second allows at most
    // 30.
    EXPECT_GE (rebuilds, 25);
    EXPECT_LE (rebuilds, 30);

    // The last value is always built, and reported 2 s after the movement stops.
    processSilence (p, 2.1, 240);
    // 599 % 250 is 99, so the last value set is 149 Hz.
    const float lastFreq = 50.0f + (float) (599 % 250);
    EXPECT_EQ (p.xoFreq.load(), lastFreq);
    EXPECT_EQ (p.latencyUpdatePending, 0);
    EXPECT_EQ (p.getLatencySamples(), (int) (p.xoKernelDelay + p.xo2KernelDelay));
}

//==============================================================================
TEST (ProcessingChain, BypassGivesTheInputDelayedByTheLatency)
{
    VantorelAudioProcessor p;
    setParameter (p, "bypass", 1.0f);
    // Solo is switched on too, and the output must still be the unaltered input.
    setParameter (p, "solo", 1.0f);
    p.prepareToPlay (48000.0, 512);

    const auto input = bassSignal (2, 48000, 48000.0);
    auto output = input;
    processInBlocks (p, output, 512);

    const int latency = p.getLatencySamples();
    ASSERT_EQ (latency, 724);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency))
                << "channel " << ch << " sample " << i;
}

TEST (ProcessingChain, SoloKeepsOnlyTheLowBand)
{
    // A 5 kHz tone lies far above the crossover and its second split.
    const auto highTone = [] {
        juce::AudioBuffer<float> b (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5000.0 * i / 48000.0));
        return b;
    }();

    for (bool soloOn : { false, true })
    {
        VantorelAudioProcessor p;
        setParameter (p, "solo", soloOn ? 1.0f : 0.0f);
        p.prepareToPlay (48000.0, 512);
        auto out = highTone;
        processInBlocks (p, out, 512);

        // Samples 24000 to 47999, the second half, well past the latency; a sine of amplitude 0.5
        // has an RMS of 0.5/√2 ≈ 0.3536.
        const float tailRms = out.getRMSLevel (0, 24000, 24000);
        if (soloOn)
            EXPECT_LT (tailRms, 0.01f);
        else
            EXPECT_NEAR (tailRms, 0.3536f, 0.03f);
    }
}

TEST (ProcessingChain, IdenticalChannelsStayIdenticalAndMonoWorks)
{
    VantorelAudioProcessor stereo;
    stereo.prepareToPlay (44100.0, 256);
    auto signal = bassSignal (1, 44100, 44100.0);
    juce::AudioBuffer<float> both (2, signal.getNumSamples());
    // The same mono signal goes into both channels.
    both.copyFrom (0, 0, signal, 0, 0, signal.getNumSamples());
    both.copyFrom (1, 0, signal, 0, 0, signal.getNumSamples());
    processInBlocks (stereo, both, 256);

    for (int i = 0; i < both.getNumSamples(); ++i)
        ASSERT_EQ (both.getSample (0, i), both.getSample (1, i)) << i;

    VantorelAudioProcessor mono;
    // The layout is set before preparation so the processor prepares for one channel.
    setLayout (mono, Set::mono());
    mono.prepareToPlay (44100.0, 256);
    EXPECT_EQ (mono.numChannels, 1);
    EXPECT_EQ (mono.getLatencySamples(), 664);
    auto monoSignal = signal;
    processInBlocks (mono, monoSignal, 256);
    EXPECT_TRUE (allFinite (monoSignal));
    // The second half must carry signal, not just be finite.
    EXPECT_GT (monoSignal.getRMSLevel (0, 22050, 22050), 0.1f);

    // Mid of identical channels is the channel itself: the mono path and the stereo path agree.
    for (int i = 22050; i < 44100; ++i)
        ASSERT_NEAR (monoSignal.getSample (0, i), both.getSample (0, i), 1e-4f) << i;
}

TEST (ProcessingChain, LongHostBlocksAreProcessedLikeShortOnes)
{
    const auto input = bassSignal (2, 20000, 48000.0);

    // A 5000-sample host block with 512 prepared is worked in pieces of 512, 512, ..., 392.
    VantorelAudioProcessor reference;
    reference.prepareToPlay (48000.0, 512);
    auto expected = input;
    juce::MidiBuffer midi;

    // The reference splits each 5000-sample host block itself: 20000 samples give four host
    // blocks, each 9 pieces of 512 and one of 392.
    for (int hostStart = 0; hostStart < input.getNumSamples(); hostStart += 5000)
        for (int start = hostStart; start < juce::jmin (hostStart + 5000, input.getNumSamples()); start += 512)
        {
            // The piece ends at the earliest of 512 samples, the end of its host block and the end
            // of the signal.
            const int n = std::min ({ 512, hostStart + 5000 - start, input.getNumSamples() - start });
            juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start, n);
            reference.processBlock (view, midi);
        }

    VantorelAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto actual = input;
    processInBlocks (p, actual, 5000);

    // Bit-identical output shows that the processor's own splitting of long blocks matches feeding
    // it the pieces directly.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
}

TEST (ProcessingChain, EmptyAndTinyBlocksAreHarmless)
{
    VantorelAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    // A buffer of zero samples must go through without effect on later blocks.
    p.processBlock (empty, midi);

    auto signal = bassSignal (2, 4410, 44100.0);
    // 4410 calls of one sample each.
    processInBlocks (p, signal, 1);
    EXPECT_TRUE (allFinite (signal));
}

//==============================================================================
TEST (Scope, SlotsAdvanceBySamplesPerSlot)
{
    VantorelAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.scopeSamplesPerSlot, 9);

    struct Case { double rate; int perSlot; };
    for (const auto& c : { Case { 44100.0, 8 }, Case { 88200.0, 15 }, Case { 96000.0, 17 }, Case { 192000.0, 33 } })
    {
        VantorelAudioProcessor q;
        q.prepareToPlay (c.rate, 512);
        EXPECT_EQ (q.scopeSamplesPerSlot, c.perSlot) << c.rate;
    }

    const int startPos = p.scopeWritePos.load();
    ASSERT_EQ (p.scopeSampleCount, 0);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    p.processBlock (block, midi);

    // 512 samples at 9 per slot fill 56 slots and leave 8 in the next one; positions wrap at 600.
    EXPECT_EQ (p.scopeWritePos.load(), (startPos + 56) % 600);
    EXPECT_EQ (p.scopeSampleCount, 8);
}

// Every slot a block touches holds the extremes of its samples of the low band: the slot the
// block starts in (maybe part-filled by the block before) from what it held, the later ones from
// their fresh +-0.55. Slots of 8, 9, 17 and 33 samples, blocks that start on a slot's start or
// inside one, stereo and mono; a block long enough for the bass line's peaks, which fall inside
// slots.
TEST (Scope, SlotsHoldTheExtremesOfTheLowBand)
{
    struct Case { double rate; int block; bool mono; };
    const Case cases[] = { { 48000.0, 504, false }, { 48000.0, 500, false }, { 44100.0, 333, false },
                           { 192000.0, 4096, false }, { 96000.0, 100, false }, { 48000.0, 500, true } };

    for (const auto& c : cases)
    {
        VantorelAudioProcessor p;
        if (c.mono)
            setLayout (p, juce::AudioChannelSet::mono());
        p.prepareToPlay (c.rate, c.block);
        const int channels = c.mono ? 1 : 2;
        // A quarter second of warm-up leaves the write slot part-filled at whatever count the
        // block size produces.
        auto warmUp = bassSignal (channels, (int) (0.25 * c.rate), c.rate);
        processInBlocks (p, warmUp, c.block);

        // The state before the block is snapshotted: the current slot, how many samples it already
        // holds and the slot width.
        const int firstSlot = p.scopeWritePos.load(), filled = p.scopeSampleCount, perSlot = p.scopeSamplesPerSlot;
        float expectedMax[2][600], expectedMin[2][600];
        for (int ch = 0; ch < channels; ++ch)
        {
            expectedMax[ch][firstSlot] = p.scopeMax[ch][firstSlot].load();
            expectedMin[ch][firstSlot] = p.scopeMin[ch][firstSlot].load();
        }

        auto block = bassSignal (channels, c.block, c.rate, 5);
        juce::MidiBuffer midi;
        p.processBlock (block, midi);

        int slot = firstSlot, count = filled;
        for (int i = 0; i < c.block; ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                // The low band of the block just processed is read back from the processor and
                // replayed through the same slot logic.
                const float v = p.lowBuffers[(size_t) ch].getSample (0, i);
                expectedMax[ch][slot] = juce::jmax (expectedMax[ch][slot], v);
                expectedMin[ch][slot] = juce::jmin (expectedMin[ch][slot], v);
            }

            // A slot is complete after perSlot samples; the next slot starts from the reset pair
            // of -0.55 for the maximum and +0.55 for the minimum.
            if (++count == perSlot)
            {
                count = 0;
                slot = (slot + 1) % 600;
                for (int ch = 0; ch < channels; ++ch)
                {
                    expectedMax[ch][slot] = -0.55f;
                    expectedMin[ch][slot] = 0.55f;
                }
            }
        }

        // The replay must end on the same slot and fill count as the processor.
        ASSERT_EQ (p.scopeWritePos.load(), slot) << c.rate << " Hz, blocks of " << c.block;
        ASSERT_EQ (p.scopeSampleCount, count) << c.rate << " Hz, blocks of " << c.block;

        for (int ch = 0; ch < channels; ++ch)
            for (int k = firstSlot;; k = (k + 1) % 600)
            {
                EXPECT_EQ (p.scopeMax[ch][k].load(), expectedMax[ch][k]) << c.rate << " Hz, blocks of " << c.block << ", channel " << ch << ", slot " << k;
                EXPECT_EQ (p.scopeMin[ch][k].load(), expectedMin[ch][k]) << c.rate << " Hz, blocks of " << c.block << ", channel " << ch << ", slot " << k;
                if (k == slot)
                    break;
            }
    }

    // A full preparation leaves the history alone.
    VantorelAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto signal = bassSignal (2, 512 * 20, 48000.0);
    processInBlocks (p, signal, 512);
    const int pos = p.scopeWritePos.load();
    const float kept = p.scopeMax[0][(pos + 599) % 600].load();
    // A preparation with a new block size is a full one, yet the write position and the last
    // completed slot stay as they were.
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.scopeWritePos.load(), pos);
    EXPECT_EQ (p.scopeMax[0][(pos + 599) % 600].load(), kept);
}

//==============================================================================
TEST (ParameterRefresh, ChangesReachTheCompressorsByTheNextBlock)
{
    VantorelAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    // The threshold offset already holds the default comp value after preparation.
    EXPECT_FLOAT_EQ (p.compressors[0].thresholdOffset, 13.75f);

    setParameter (p, "comp", 100.0f);
    setParameter (p, "compmix", 80.0f);
    setParameter (p, "satmix", 10.0f);
    setParameter (p, "floor", 0.0f);
    // 0.01 s at 48000 Hz is a single block of 480 samples.
    processSilence (p, 0.01);

    for (auto& c : p.compressors)
    {
        // comp 100 gives 25, and the percent mixes become fractions: 80 → 0.8, 10 → 0.1.
        EXPECT_FLOAT_EQ (c.thresholdOffset, 25.0f);
        EXPECT_FLOAT_EQ (c.compMix, 0.8f);
        EXPECT_FLOAT_EQ (c.satMix, 0.1f);
        // A floor of 0 turns the range off.
        EXPECT_EQ (c.rangeEnabled, 0);
    }

    // A full preparation applies every current value again.
    p.prepareToPlay (44100.0, 512);
    // Values set earlier are applied again during the full preparation at the new rate.
    EXPECT_FLOAT_EQ (p.compressors[1].thresholdOffset, 25.0f);
    EXPECT_FLOAT_EQ (p.compressors[1].compMix, 0.8f);
}

TEST (ParameterRefresh, CrossoverSetBeforePreparationIsBuiltByIt)
{
    VantorelAudioProcessor p;
    setParameter (p, "XOfreq", 300.0f);
    // Before preparation the call only stores the crossover frequency; no kernels exist, so their
    // delay stays 0.
    p.UpdateFiltersAndLatency (120.0f);
    EXPECT_EQ (p.xoFreq.load(), 300.0f) << "nothing is built before preparation";
    EXPECT_EQ (p.xoKernelDelay, 0.0f);

    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.xoKernelDelay, 147.0f);
    // Preparation builds the 300 Hz kernels and reports 147 + 15 = 162 at once.
    EXPECT_EQ (p.getLatencySamples(), 162);
}

TEST (ParameterRefresh, AutomationFromAnotherThreadWhileAudioRuns)
{
    VantorelAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    std::atomic<bool> done { false };

    // The automation thread keeps setting every parameter to random values for as long as 3 s of
    // audio are processed in blocks of 128.
    std::thread automation ([&] {
        juce::Random random (3);
        while (! done.load())
            for (auto* param : p.getParameters())
                param->setValueNotifyingHost (random.nextFloat());
    });

    auto signal = bassSignal (2, 48000 * 3, 48000.0);
    processInBlocks (p, signal, 128);
    done = true;
    automation.join();

    EXPECT_TRUE (allFinite (signal));

    // Once the automation stops, the chain settles on the final values.
    setParameter (p, "bypass", 0.0f);
    processSilence (p, 0.01, 128);
    const float comp = p.parameters.getRawParameterValue ("comp")->load();
    // The offset must follow the final comp value, 25 × comp / 100.
    EXPECT_FLOAT_EQ (p.compressors[0].thresholdOffset, 25.0f * comp * 0.01f);
}
