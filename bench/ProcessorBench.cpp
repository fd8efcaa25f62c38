#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// processBlock over one second of bass-heavy audio per iteration; the counter
// "realtime" is seconds of audio per second of CPU.
void processBlockBench (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int channels = (int) state.range (1);
    const int block = (int) state.range (2);

    VantorelAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.prepareToPlay (rate, block);

    const int second = (int) rate;
    juce::AudioBuffer<float> source (channels, second);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < second; ++i)
            source.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * i / rate)
                                              + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * (700.0 + ch) * i / rate)));

    juce::AudioBuffer<float> work (channels, block);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start + block <= second; start += block)
        {
            for (int ch = 0; ch < channels; ++ch)
                work.copyFrom (ch, 0, source, ch, start, block);

            processor.processBlock (work, midi);
        }

        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (processBlockBench)
    ->ArgNames ({ "rate", "channels", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 1, 2 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMillisecond);

namespace
{
// A crossover change on the audio thread: the kernel design and hand-over
// (UpdateFiltersAndLatency) plus the block that takes the new kernels over
// (their spectra, and the first block of the fade from the old ones).
// Worst case: 50 Hz at 192 kHz, two channels. range (0): sample rate;
// range (1): 0 = the rebuild call alone, 1 = the call and the next block.
void crossoverChange (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const bool withBlock = state.range (1) != 0;
    constexpr int block = 512;

    VantorelAudioProcessor processor;
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> work (2, block);
    juce::MidiBuffer midi;
    juce::Random random (2);
    const auto fill = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                work.setSample (ch, i, random.nextFloat() - 0.5f);
    };

    float frequency = 50.0f;

    for (auto _ : state)
    {
        frequency = frequency == 50.0f ? 51.0f : 50.0f;
        processor.UpdateFiltersAndLatency (frequency);

        if (withBlock)
        {
            fill();
            processor.processBlock (work, midi);
        }

        // Let the fade end, as the rebuilds are at least 0.1 s of audio apart.
        state.PauseTiming();
        for (int done = 0; done < (int) (0.06 * rate); done += block)
        {
            fill();
            processor.processBlock (work, midi);
        }
        state.ResumeTiming();
    }
}
}

BENCHMARK (crossoverChange)
    ->ArgNames ({ "rate", "withBlock" })
    ->ArgsProduct ({ { 48000, 192000 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
