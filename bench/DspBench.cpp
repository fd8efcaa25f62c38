// Cost of the crossover design and of the level meters.
//
// A crossover update designs, per channel (two), the crossover pair at f and
// the second low-pass pair at 10 f: four designs. Each benchmark iteration
// below is one such update.

#include "DSPhelper.h"
#include "LevelMeasure.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <thread>

namespace
{
constexpr int numChannels = 2;
constexpr float secondCrossoverRatio = 10.0f;

float cutoffFor (float hz, double sampleRate)
{
    return hz * (1.0f / std::max ((float) sampleRate, 1.0f));
}

/** Kernel design only; the buffers start empty, as after a hand-over, so their allocation counts. */
void DesignCrossovers (benchmark::State& state, float crossoverHz, double sampleRate)
{
    const std::array<float, 2> cutoffs { cutoffFor (crossoverHz, sampleRate),
                                         cutoffFor (crossoverHz * secondCrossoverRatio, sampleRate) };
    juce::AudioBuffer<float> low, high;

    for (auto _ : state)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            for (auto cutoff : cutoffs)
            {
                low = {};
                high = {};
                benchmark::DoNotOptimize (qDSP::DesignWindowedSincs (low, high, cutoff));
                benchmark::ClobberMemory();
            }
    }
}

/** Eight prepared mono convolutions: low and high for two crossovers on two channels. */
class CrossoverBank
{
public:
    CrossoverBank (double rate) : sampleRate (rate), silence (1, blockSize)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 1 };
        for (auto& convolution : convolutions)
            convolution.prepare (spec);
        silence.clear();
    }

    /** One crossover update: designs and hands over all four pairs. */
    void update (const std::array<float, 2>& cutoffs)
    {
        size_t next = 0;
        for (int channel = 0; channel < numChannels; ++channel)
            for (auto cutoff : cutoffs)
            {
                benchmark::DoNotOptimize (qDSP::MakeWindowedSincs (convolutions[next], convolutions[next + 1],
                                                                   low, high, cutoff, sampleRate));
                next += 2;
            }
    }

    /** Runs silence until every convolution has taken over a kernel of the expected length and
        finished its cross-fade, as happens between two updates (at least 0.1 s apart). */
    void settle (const std::array<int, 2>& lengths)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! allRunning (lengths) && std::chrono::steady_clock::now() < deadline)
        {
            processSilence();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        for (int done = 0; done < (int) (0.06 * sampleRate); done += blockSize)
            processSilence();
    }

private:
    static constexpr int blockSize = 512;

    bool allRunning (const std::array<int, 2>& lengths) const
    {
        for (size_t k = 0; k < convolutions.size(); ++k)
            if (convolutions[k].getCurrentIRSize() != lengths[(k / 2) % 2])
                return false;
        return true;
    }

    void processSilence()
    {
        for (auto& convolution : convolutions)
        {
            juce::dsp::AudioBlock<float> block (silence);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    }

    double sampleRate;
    std::array<juce::dsp::Convolution, 2 * 2 * numChannels> convolutions;
    juce::AudioBuffer<float> low, high, silence;
};

int kernelLength (float cutoff)
{
    juce::AudioBuffer<float> low, high;
    qDSP::DesignWindowedSincs (low, high, cutoff);
    return low.getNumSamples();
}

/** Design plus hand-over, timed on the calling thread with the convolutions' loaders idle:
    updates alternate between f and f + 1 Hz so that each one is a real kernel change. */
void MakeCrossovers (benchmark::State& state, float crossoverHz, double sampleRate)
{
    std::array<std::array<float, 2>, 2> cutoffs;
    std::array<std::array<int, 2>, 2> lengths;

    for (size_t k = 0; k < 2; ++k)
    {
        const float hz = crossoverHz + (float) k;
        cutoffs[k] = { cutoffFor (hz, sampleRate), cutoffFor (hz * secondCrossoverRatio, sampleRate) };
        lengths[k] = { kernelLength (cutoffs[k][0]), kernelLength (cutoffs[k][1]) };
    }

    CrossoverBank bank (sampleRate);
    size_t which = 0;

    for (auto _ : state)
    {
        bank.update (cutoffs[which]);

        state.PauseTiming();
        bank.settle (lengths[which]);
        which = 1 - which;
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE (DesignCrossovers, default73Hz_44k1, 73.0f, 44100.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (DesignCrossovers, default73Hz_48k, 73.0f, 48000.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (DesignCrossovers, worst50Hz_192k, 50.0f, 192000.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (MakeCrossovers, default73Hz_44k1, 73.0f, 44100.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (MakeCrossovers, default73Hz_48k, 73.0f, 48000.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (MakeCrossovers, worst50Hz_192k, 50.0f, 192000.0)->Unit (benchmark::kMicrosecond);

//==============================================================================
juce::AudioBuffer<float> noiseBlock (int samples)
{
    juce::AudioBuffer<float> block (numChannels, samples);
    juce::Random random (3);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < samples; ++i)
            block.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return block;
}

/** Items are channel samples: a stereo block of n samples is 2 n items. */
void LoudnessMeterBlock (benchmark::State& state)
{
    const auto samples = (int) state.range (0);
    LUFS_ST meter;
    meter.prepare (numChannels, 48000.0, samples);
    auto block = noiseBlock (samples);

    for (auto _ : state)
    {
        meter.processBlock (block);
        benchmark::DoNotOptimize (meter.blockEnergies.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * samples * numChannels);
}

/** The processor's pair: input and output meters, both stereo, filtered side by side. */
void LoudnessMeterPair (benchmark::State& state)
{
    const auto samples = (int) state.range (0);
    LUFS_ST input, output;
    input.prepare (numChannels, 48000.0, samples);
    output.prepare (numChannels, 48000.0, samples);
    const auto block = noiseBlock (samples);
    auto processed = block;
    processed.applyGain (0.5f);

    for (auto _ : state)
    {
        LUFS_ST::processPair (input, block, output, processed);
        benchmark::DoNotOptimize (output.blockEnergies.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * samples * numChannels * 2);
}

void RmsMeterBlock (benchmark::State& state)
{
    const auto samples = (int) state.range (0);
    RMS_ST meter;
    meter.prepare (numChannels, 48000.0);
    auto block = noiseBlock (samples);

    for (auto _ : state)
    {
        meter.accumulate (block);
        benchmark::DoNotOptimize (meter.blockEnergies.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * samples * numChannels);
}

/** The once-per-block readings: the ring sum over 600 (loudness) or 200 (RMS) blocks per channel. */
void MeterReadings (benchmark::State& state)
{
    LUFS_ST loudness;
    RMS_ST rms;
    loudness.prepare (numChannels, 48000.0, 512);
    rms.prepare (numChannels, 48000.0);

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (loudness.getShortTermLUFS());
        benchmark::DoNotOptimize (rms.getRMSlevel (0));
        benchmark::DoNotOptimize (rms.getRMSlevel (1));
    }
}

BENCHMARK (LoudnessMeterBlock)->Arg (64)->Arg (512);
BENCHMARK (LoudnessMeterPair)->Arg (64)->Arg (512);
BENCHMARK (RmsMeterBlock)->Arg (64)->Arg (512);
BENCHMARK (MeterReadings);
} // namespace
