// The optimised processing against the straightforward chain of tests/reference:
// the same audio and the same parameter moves must give the same output.

#include "PluginProcessor.h"
#include "reference/ReferenceChain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Checks that VantorelAudioProcessor and reference::Chain give the same output, within 1e-5, when
// both get the same generated audio, the same block sizes and the same timed parameter changes.
// Each Case fixes the rate, channel count, prepared block size, a cycle of host block sizes, the
// duration and a move list. At each block start the test applies the moves that are due to the
// processor's parameter tree and forwards only changed stored values to the chain, then runs one
// block through each. A second test compares reference::DirectConvolution with
// juce::dsp::Convolution across a kernel swap, repeating any run in which the framework's loader
// was late.
constexpr double twoPi = 6.283185307179586;

/** Bass-heavy material with level changes: a bass line, kicks, hats, a quiet
    passage, a short silence and a loud burst; left and right differ. */
juce::AudioBuffer<float> variedAudio (int channels, double rate, double seconds)
{
    // The length is truncated to whole samples; for example, 3.0 s at 44100 Hz gives 132300
    // samples.
    const int total = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (channels, total);
    // A fixed seed makes every run produce the same audio. One generator serves both channels, so
    // the second channel draws different hat and noise values from the first.
    juce::Random random (99);
    const double notes[] = { 41.2, 55.0, 49.0, 65.4, 61.7, 73.4, 110.0, 82.4 };

    for (int ch = 0; ch < channels; ++ch)
    {
        double bassPhase = 0.0, kickPhase = 0.0;

        for (int i = 0; i < total; ++i)
        {
            const double t = i / rate;
            // The note changes every quarter second and the eight entries repeat every 2 s. The
            // right channel is scaled by 1.004, so the two sides drift apart in pitch.
            const double note = notes[(int) (t * 4.0) % 8] * (ch == 0 ? 1.0 : 1.004);
            bassPhase += note / rate;
            // The phase counts cycles, and twice its fractional part minus one gives a sawtooth in
            // [-1, 1).
            const double saw = 2.0 * (bassPhase - std::floor (bassPhase)) - 1.0;

            const double beat = std::fmod (t, 0.5);
            // The kick phase resets in the first sample period of each half-second beat. Its
            // frequency then falls from 80 Hz (50 + 30 at beat 0) towards 50 Hz.
            kickPhase = beat < 1.0 / rate ? 0.0 : kickPhase + (50.0 + 30.0 * std::exp (-beat * 30.0)) / rate;
            const double kick = std::sin (twoPi * kickPhase) * std::exp (-beat * 8.0);

            // The hats are 30 ms noise bursts offset by a quarter second, so they fall midway
            // between kicks.
            const double hat = std::fmod (t + 0.25, 0.5) < 0.03 ? (random.nextDouble() - 0.5) * 0.3 : 0.0;
            const double air = 0.01 * (random.nextDouble() - 0.5) + 0.05 * std::sin (twoPi * 2500.0 * t);

            double level = 0.5;
            if (t > 1.2 && t < 1.6)  level = 0.003;   // far below the envelope: the range stage acts
            if (t > 1.9 && t < 2.0)  level = 0.0;     // silence
            // A level of 1.6 times the summed parts can push samples past full scale. This tests
            // the loud end of both paths.
            if (t > 2.0 && t < 2.15) level = 1.6;     // a loud burst

            audio.setSample (ch, i, (float) (level * (0.45 * saw + 0.5 * kick + hat + air)));
        }
    }

    return audio;
}

// A parameter change due at the given time in seconds. The value is in the parameter's own units
// and is converted with convertTo0to1 when applied.
struct Move
{
    double time;
    const char* id;
    float value;
};

// The moves must be sorted by time, because the apply loop only advances forward. They include
// end-of-range values, solo and bypass switched on and off, and a very short attack.
const std::vector<Move> compressorMoves {
    { 0.35, "comp", 85.0f },    { 0.5, "attack", 12.0f },  { 0.65, "release", 240.0f },
    { 0.8, "floor", 6.0f },     { 0.95, "compmix", 75.0f }, { 1.1, "sat", 100.0f },
    { 1.25, "satmix", 90.0f },  { 1.45, "solo", 1.0f },     { 1.7, "solo", 0.0f },
    { 1.8, "bypass", 1.0f },    { 1.95, "bypass", 0.0f },   { 2.2, "attack", 0.1f },
    { 2.3, "comp", 0.0f },      { 2.4, "floor", 0.0f },     { 2.5, "sat", 0.0f },
    { 2.6, "comp", 100.0f },    { 2.7, "release", 10.0f },  { 2.8, "attack", 75.0f },
};

// The crossover frequency moves twice within 40 ms and takes a 1 Hz step at 1.65 to 1.7 s. This
// puts quick successive changes on both paths.
const std::vector<Move> crossoverMoves {
    { 0.3, "XOfreq", 120.0f }, { 0.34, "XOfreq", 180.0f }, { 0.9, "comp", 90.0f },
    { 1.0, "XOfreq", 50.0f },  { 1.5, "satmix", 70.0f },   { 1.65, "XOfreq", 300.0f },
    { 1.7, "XOfreq", 301.0f }, { 2.2, "XOfreq", 73.0f },
};

struct Case
{
    const char* name;
    double rate;
    int channels;
    int preparedBlock;
    std::vector<int> hostBlocks;   // used in turn
    double seconds;
    // Points to one of the namespace-scope move lists, so the list outlives every test that uses
    // it.
    const std::vector<Move>* moves;
};

// Gives gtest the case name to print instead of a byte dump of the struct.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class ReferenceChainTest : public ::testing::TestWithParam<Case> {};

TEST_P (ReferenceChainTest, OutputMatchesTheStraightforwardChain)
{
    const auto& c = GetParam();

    VantorelAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout must be accepted before prepareToPlay, or the comparison would run against an
    // unintended channel set.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (c.rate, c.preparedBlock);

    reference::Chain chain;
    chain.prepare (c.rate, c.preparedBlock, c.channels);
    // Both paths must report the same latency before any audio runs, because the outputs are
    // compared sample for sample with no offset.
    ASSERT_EQ (processor.getLatencySamples(), chain.latencySamples());

    const auto input = variedAudio (c.channels, c.rate, c.seconds);
    // Both outputs start as copies of the input and are processed in place.
    auto actual = input, expected = input;
    juce::MidiBuffer midi;
    size_t nextMove = 0, nextBlock = 0;
    int start = 0;

    while (start < input.getNumSamples())
    {
        // A move applies at the first block whose start sample is at or past time × rate, so both
        // paths see it at the same boundary. For example, 0.35 s at 48000 Hz is sample 16800; with
        // 512-sample blocks it applies at 16896.
        for (; nextMove < c.moves->size() && (*c.moves)[nextMove].time * c.rate <= start; ++nextMove)
        {
            const auto& move = (*c.moves)[nextMove];
            auto* param = processor.parameters.getParameter (move.id);
            ASSERT_NE (param, nullptr) << move.id;
            // The stored raw value is read before and after the change to detect whether the
            // processor accepted anything.
            const float before = processor.parameters.getRawParameterValue (move.id)->load();
            param->setValueNotifyingHost (param->convertTo0to1 (move.value));
            const float after = processor.parameters.getRawParameterValue (move.id)->load();

            // The processor hears of a change only (a value beyond the range may change nothing).
            if (after != before)
                chain.setParameter (move.id, after);
        }

        // The host block sizes are used in turn by taking nextBlock modulo their count. The final
        // block is clipped to the samples that are left.
        const int n = juce::jmin (c.hostBlocks[nextBlock++ % c.hostBlocks.size()], input.getNumSamples() - start);
        // These buffers alias the full output buffers at offset start for n samples, so processing
        // writes straight into actual and expected without copying.
        juce::AudioBuffer<float> a (actual.getArrayOfWritePointers(), c.channels, start, n);
        juce::AudioBuffer<float> e (expected.getArrayOfWritePointers(), c.channels, start, n);
        processor.processBlock (a, midi);
        chain.processBlock (e);
        start += n;
    }

    // The latency is checked again, because the moves must not leave the two paths reporting
    // different latencies.
    EXPECT_EQ (processor.getLatencySamples(), chain.latencySamples());

    float largest = 0.0f;
    int worstChannel = 0, worstSample = 0;

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float difference = std::abs (actual.getSample (ch, i) - expected.getSample (ch, i));
            // The negated comparison also catches NaN: a NaN difference becomes the largest, so
            // the tolerance check below fails.
            if (! (difference <= largest))
            {
                largest = difference;
                worstChannel = ch;
                worstSample = i;
            }
        }

    EXPECT_LE (largest, 1.0e-5f) << "largest difference at channel " << worstChannel << ", sample " << worstSample
                                 << " (" << worstSample / c.rate << " s): " << actual.getSample (worstChannel, worstSample)
                                 << " instead of " << expected.getSample (worstChannel, worstSample);

    // The comparison means something only if the chain did work on the audio.
    EXPECT_GT (expected.getRMSLevel (0, 0, expected.getNumSamples()), 0.05f);
}

// The lambda uses each Case's name as the test name, so the name must be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P (
    Chains, ReferenceChainTest,
    ::testing::Values (
        Case { "stereo48kBlocks512CompressorMoves", 48000.0, 2, 512, { 512 }, 3.0, &compressorMoves },
        Case { "stereo48kBlocks512CrossoverMoves", 48000.0, 2, 512, { 512 }, 3.0, &crossoverMoves },
        Case { "stereo44k1UnevenBlocks", 44100.0, 2, 256, { 64, 100, 256, 7, 1000, 1 }, 3.0, &compressorMoves },
        Case { "stereo48kBlocks64CrossoverMoves", 48000.0, 2, 64, { 64 }, 2.5, &crossoverMoves },
        Case { "mono96k", 96000.0, 1, 480, { 480 }, 2.0, &crossoverMoves },
        Case { "mono192kWithoutOversampling", 192000.0, 1, 512, { 512 }, 0.5, &compressorMoves }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The reference's kernel hand-over is the framework convolution's: checked once
// here, with the framework's background loader given time to build the engine.
TEST (ReferenceConvolution, HandsKernelsOverLikeTheFrameworkConvolution)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    // Two kernels of 300 and 700 taps, with the second scaled to a fifth of the first.
    std::vector<float> first (300), second (700);
    juce::Random random (5);
    for (auto& tap : first)  tap = random.nextFloat() - 0.5f;
    for (auto& tap : second) tap = (random.nextFloat() - 0.5f) * 0.2f;

    bool compared = false;

    // The loader runs on its own thread; a run in which it was late is repeated with more time.
    for (int attempt = 1; attempt <= 5 && ! compared; ++attempt)
    {
        // Fresh objects on each attempt keep a late run's state from carrying over.
        juce::dsp::Convolution framework;
        reference::DirectConvolution plain;

        juce::AudioBuffer<float> kernel (1, (int) first.size());
        kernel.copyFrom (0, 0, first.data(), (int) first.size());
        // Trim and normalisation are off, so the framework uses the taps exactly as
        // DirectConvolution receives them.
        framework.loadImpulseResponse (std::move (kernel), rate, juce::dsp::Convolution::Stereo::no,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        framework.prepare ({ rate, (juce::uint32) block, 1 });
        plain.load (first.data(), (int) first.size());
        plain.prepare (rate, block);

        juce::AudioBuffer<float> a (1, block), b (1, block);
        float largest = 0.0f;
        // This stays true unless the framework still holds the old kernel size in the block where
        // the swap should show.
        bool switched = true;

        for (int k = 0; k < 40; ++k)
        {
            // Both convolvers swap kernels at block 5. The sleep grows with each attempt (100 ms,
            // then 200 ms, up to 500 ms) to give the loader thread time.
            if (k == 5)
            {
                juce::AudioBuffer<float> next (1, (int) second.size());
                next.copyFrom (0, 0, second.data(), (int) second.size());
                framework.loadImpulseResponse (std::move (next), rate, juce::dsp::Convolution::Stereo::no,
                                               juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
                plain.load (second.data(), (int) second.size());
                std::this_thread::sleep_for (std::chrono::milliseconds (100 * attempt));
            }

            for (int i = 0; i < block; ++i)
                a.setSample (0, i, random.nextFloat() - 0.5f);
            b.makeCopyOf (a);

            juce::dsp::AudioBlock<float> blockA (a);
            framework.process (juce::dsp::ProcessContextReplacing<float> (blockA));
            plain.process (b.getWritePointer (0), block);

            // The framework must already report the 700-tap kernel in the swap block; otherwise
            // this attempt is thrown away rather than failed.
            if (k == 5 && framework.getCurrentIRSize() != (int) second.size())
                switched = false;

            // The largest difference covers all 40 blocks, including the swap, so the plain
            // convolution must match the framework's transition as well as its steady state.
            for (int i = 0; i < block; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (0, i) - b.getSample (0, i)));
        }

        if (switched)
        {
            EXPECT_LE (largest, 2.0e-6f);
            compared = true;
        }
    }

    // This fails only if all five attempts found the framework's kernel late.
    EXPECT_TRUE (compared) << "the framework's loader never delivered the kernel in time";
}
} // namespace
