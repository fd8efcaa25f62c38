// Heap held by one processor instance: after construction and preparation, and
// after a second of audio (by then the background loader has built every kernel).
// Read from glibc's allocator statistics, so memory taken through malloc as well
// as through new counts; thread stacks do not.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
double heapInUse()
{
   #if defined (__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
   #else
    return 0.0;
   #endif
}

void processorHeap (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    double prepared = 0.0, running = 0.0;

    for (auto _ : state)
    {
        const double before = heapInUse();
        auto processor = std::make_unique<VantorelAudioProcessor>();
        processor->prepareToPlay (rate, block);
        prepared = heapInUse() - before;

        juce::AudioBuffer<float> audio (2, block);
        juce::MidiBuffer midi;
        juce::Random random (1);

        for (int done = 0; done < (int) rate; done += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    audio.setSample (ch, i, random.nextFloat() - 0.5f);
            processor->processBlock (audio, midi);
        }

        running = heapInUse() - before;
        processor.reset();
    }

    state.counters["MB_prepared"] = prepared / 1.0e6;
    state.counters["MB_after_1s"] = running / 1.0e6;
}
}

BENCHMARK (processorHeap)
    ->ArgNames ({ "rate", "block" })
    ->Args ({ 48000, 512 })->Args ({ 48000, 4096 })->Args ({ 192000, 512 })
    ->Iterations (1)->Unit (benchmark::kMillisecond);
