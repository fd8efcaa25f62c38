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
