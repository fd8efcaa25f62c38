#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace juce
{
    // The Linux message loop's single step (the plug-in builds without modal loops).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Helpers for the tests that drive the processor as a demanding host would.
namespace stress
{
/** Share of the full run lengths: 1 normally; scripts/test.sh lowers it for the
    sanitizer builds, which run many times slower. */
inline double scale()
{
    static const double value = []
    {
        if (const char* text = std::getenv ("VANTOREL_STRESS_SCALE"))
            return juce::jlimit (0.01, 1.0, std::atof (text));

        return 1.0;
    }();

    return value;
}

inline int scaled (int full, int minimum = 1)
{
    return juce::jmax (minimum, (int) std::lround (full * scale()));
}

inline double scaledSeconds (double full, double minimum)
{
    return juce::jmax (minimum, full * scale());
}

//==============================================================================
inline void setChannels (VantorelAudioProcessor& p, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (p.setBusesLayout (layout)) << channels;
}

/** What a host does to prepare: tells the rate and block size, then prepares. */
inline void prepare (VantorelAudioProcessor& p, double rate, int block)
{
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

/** Sets a parameter in its own units, as the editor or an automation lane would. */
inline void setParameter (VantorelAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline void restoreDefaults (VantorelAudioProcessor& p)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (param->getDefaultValue());
}

inline void randomiseParameters (VantorelAudioProcessor& p, juce::Random& random)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (random.nextFloat());
}

//==============================================================================
/** Output samples a host must never receive, counted over a run. */
struct SampleCheck
{
    juce::int64 nonFinite = 0;
    juce::int64 subnormal = 0;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                nonFinite += std::isfinite (samples[i]) ? 0 : 1;
                subnormal += std::fpclassify (samples[i]) == FP_SUBNORMAL ? 1 : 0;
            }
        }
    }
};

//==============================================================================
/** A test signal: the value of channel ch at absolute sample position i. */
using Signal = std::function<float (int ch, juce::int64 i)>;

/** White noise in -1 ... 1 that depends only on (seed, ch, i): repeatable, and safe on any thread. */
inline float hashNoise (juce::uint64 seed, int ch, juce::int64 i)
{
    juce::uint64 z = seed * 0x9e3779b97f4a7c15ull + (juce::uint64) ch * 0xbf58476d1ce4e5b9ull + (juce::uint64) i;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (float) ((double) (z >> 40) / (double) (1ull << 23)) - 1.0f;
}

inline Signal noise (float amplitude = 0.5f, juce::uint64 seed = 1)
{
    return [=] (int ch, juce::int64 i) { return amplitude * hashNoise (seed, ch, i); };
}

/** Bass-heavy material: a low sine, a partial well above the crossover, a little noise. */
inline Signal bass (double rate, float gain = 1.0f)
{
    return [=] (int ch, juce::int64 i)
    {
        const double t = (double) i / rate;
        const double twoPi = juce::MathConstants<double>::twoPi;
        return gain * (float) (0.5 * std::sin (twoPi * (55.0 + 10.0 * ch) * t)
                               + 0.2 * std::sin (twoPi * 1500.0 * t)
                               + 0.02 * hashNoise (7, ch, i));
    };
}

//==============================================================================
/** Feeds a processor blocks of host audio from a signal and checks every output sample. */
class Feeder
{
public:
    explicit Feeder (VantorelAudioProcessor& processor, int maxBlock = 16384)
        : p (processor), storage (VantorelAudioProcessor::maxChannels, maxBlock) {}

    /** Processes `samples` samples in blocks of the sizes nextBlock() returns;
        beforeBlock (block index) runs before each block, on this thread. */
    void run (juce::int64 samples, const Signal& signal, const std::function<int()>& nextBlock,
              const std::function<void (int)>& beforeBlock = {})
    {
        const int channels = juce::jmax (1, p.getTotalNumInputChannels());
        juce::MidiBuffer midi;

        for (juce::int64 done = 0; done < samples; ++blockIndex)
        {
            const int n = (int) juce::jmin ((juce::int64) juce::jmin (nextBlock(), storage.getNumSamples()), samples - done);
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, n);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, signal (ch, position + i));

            if (beforeBlock)
                beforeBlock (blockIndex);

            p.processBlock (block, midi);
            check.add (block, n);

            if (onOutput)
                onOutput (block, position);

            position += n;
            done += n;
        }
    }

    void runSeconds (double seconds, const Signal& signal, int blockSize)
    {
        run ((juce::int64) (seconds * p.sampleRate), signal, [blockSize] { return blockSize; });
    }

    VantorelAudioProcessor& p;
    juce::AudioBuffer<float> storage;
    juce::int64 position = 0;
    int blockIndex = 0;
    SampleCheck check;
    std::function<void (const juce::AudioBuffer<float>&, juce::int64)> onOutput;
};

/** After whatever ran before, the plug-in still does its job: with the default
    settings back, a bass-heavy signal comes out finite, and over its last
    0.3 s neither silent nor blown up (the make-up gains move within +-10 dB). */
inline void expectProcessesNormally (VantorelAudioProcessor& p, const std::string& context)
{
    restoreDefaults (p);
    const double rate = p.sampleRate;
    const auto signal = bass (rate);

    Feeder feeder (p);
    double inSquares = 0.0, outSquares = 0.0;
    const auto total = (juce::int64) (0.6 * rate);
    const auto tailStart = total - (juce::int64) (0.3 * rate);

    feeder.onOutput = [&] (const juce::AudioBuffer<float>& block, juce::int64 start)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (start + i >= tailStart)
            {
                const double in = signal (0, start + i), out = block.getSample (0, i);
                inSquares += in * in;
                outSquares += out * out;
            }
    };

    feeder.run (total, signal, [&] { return juce::jmin (p.blockSize, 512); });

    EXPECT_EQ (feeder.check.nonFinite, 0) << context;
    const double ratioDb = 10.0 * std::log10 (juce::jmax (outSquares, 1e-30) / juce::jmax (inSquares, 1e-30));
    EXPECT_GT (ratioDb, -20.0) << context;
    EXPECT_LT (ratioDb, 20.0) << context;
}

//==============================================================================
/** Lets timers and posted messages run on the message thread for a while. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** Runs blocks of a signal on a thread of its own, as a host's audio thread
    does, until stopped; optionally automates parameters from there too. */
class AudioThread
{
public:
    AudioThread (VantorelAudioProcessor& processor, int blockSize, std::function<void (juce::Random&)> perBlock = {})
        : p (processor), block (blockSize), automation (std::move (perBlock))
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    /** Waits until at least `count` blocks have run (or the thread has stopped). */
    void waitForBlocks (int count) const
    {
        while (blocks.load() < count && ! stopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    SampleCheck stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();

        return check;
    }

    int blocksDone() const { return blocks.load(); }

private:
    void run()
    {
        juce::Random random (11);
        Feeder feeder (p, block);
        const auto signal = bass (p.sampleRate);

        while (! stopping.load())
        {
            feeder.run (block, signal, [this] { return block; },
                        [&] (int) { if (automation) automation (random); });
            ++blocks;
        }

        check = feeder.check;
    }

    VantorelAudioProcessor& p;
    const int block;
    std::function<void (juce::Random&)> automation;
    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    SampleCheck check;
    std::thread thread;
};
} // namespace stress
