// Cost of one channel's filter alone: a second of noise through
// PartitionedConvolution with the complement, at the kernel lengths the
// plug-in uses (131 taps for the second low-pass, 1315 for the crossover at
// its default at 48 kHz, 5300 at 192 kHz) and several host block sizes.

#include "PartitionedConvolution.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
/** range (0): taps; range (1): host block. */
void convolutionWithComplement (benchmark::State& state)
{
    const int taps = (int) state.range (0);
    const int block = (int) state.range (1);
    constexpr double rate = 48000.0;
    constexpr int length = 48000;

    juce::Random random (7);
    std::vector<float> kernel ((size_t) taps), source ((size_t) length);
    for (auto& tap : kernel)
        tap = (random.nextFloat() - 0.5f) * 0.01f;
    for (auto& sample : source)
        sample = random.nextFloat() - 0.5f;

    PartitionedConvolution convolution;
    convolution.prepare (rate, block, taps);
    convolution.loadKernel (kernel.data(), taps, taps / 2);
    convolution.reset();

    std::vector<float> samples ((size_t) block), complement ((size_t) block);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        for (int start = 0; start + block <= length; start += block)
        {
            std::copy (source.begin() + start, source.begin() + start + block, samples.begin());
            convolution.processWithComplement (samples.data(), complement.data(), block);
        }

        benchmark::DoNotOptimize (samples.data());
        benchmark::DoNotOptimize (complement.data());
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (convolutionWithComplement)
    ->ArgNames ({ "taps", "block" })
    ->ArgsProduct ({ { 131, 1315, 5300 }, { 32, 64, 128, 512 } })
    ->Unit (benchmark::kMicrosecond);
