// The low-band chains of mid and side (compressor, range, oversampled saturation,
// make-up stages) over one second of bass per iteration, without the crossover.

#include "AutoComp.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Gives mid and side identical settings; prepare runs before the setters, and updateOversampling
// runs after all of them.
void configure (AutoComp& comp, double rate, int block)
{
    comp.prepare (rate, block);
    comp.settMOT (0.55f);
    comp.setRelease (62.0f);
    comp.setCompMix (33.0f);
    comp.setSaturation (50.0f);
    comp.setSatMix (33.0f);
    comp.setRange (1.5f);
    comp.setAttack (65.0f);
    comp.updateOversampling();
}

/** range (0): sample rate; range (1): 1 = the chains one after the other, 2 = side by side. */
void lowBandChains (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const bool sideBySide = state.range (1) == 2;
    constexpr int block = 512;

    AutoComp mid, side;
    configure (mid, rate, block);
    configure (side, rate, block);

    const int second = (int) rate;
    juce::AudioBuffer<float> source (2, second);
    for (int i = 0; i < second; ++i)
    {
        const double t = i / rate;
        // Mid is a 50 Hz tone whose amplitude swings between 0.25 and 0.75 twice a second. Side is
        // a quiet 61 Hz tone at 0.05, about -26 dB.
        source.setSample (0, i, (float) (0.5 * std::sin (6.283185307 * 50.0 * t) * (1.0 + 0.5 * std::sin (6.283185307 * 2.0 * t))));
        source.setSample (1, i, (float) (0.05 * std::sin (6.283185307 * 61.0 * t)));
    }

    juce::AudioBuffer<float> a (1, block), b (1, block);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        // Only whole blocks run. At 48 kHz that is 93 blocks (47616 samples), and the last 384
        // samples are skipped; at 192 kHz the 375 blocks fit exactly.
        for (int start = 0; start + block <= second; start += block)
        {
            // Each block is copied afresh from the source, so the chains never process their own
            // earlier output.
            a.copyFrom (0, 0, source, 0, start, block);
            b.copyFrom (0, 0, source, 1, start, block);

            if (sideBySide)
            {
                AutoComp::processPair (mid, a, side, b);
            }
            else
            {
                mid.process (a);
                side.process (b);
            }
        }

        // Keeps the output observable so the processing is not optimised away.
        benchmark::DoNotOptimize (a.getReadPointer (0));
    }

    // A rate of iterations per second. Each iteration is about one second of audio, so this reads
    // as seconds of audio per second of run time.
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (lowBandChains)->ArgNames ({ "rate", "chains" })->ArgsProduct ({ { 48000, 192000 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
