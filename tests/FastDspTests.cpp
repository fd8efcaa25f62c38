// The fast building blocks against what they replace: the framework's delay
// lines, oversampler and convolution, and the standard library's log and exp.

#include "AutoComp.h"
#include "HalfBandOversampler.h"
#include "LevelMeasure.h"
#include "PartitionedConvolution.h"
#include "RealFFT.h"
#include "SampleDelay.h"
#include "ThiranDelayLine.h"
#include "VectorMath.h"
#include "reference/ReferenceConvolution.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
std::vector<float> noise (int n, juce::int64 seed, float amplitude = 1.0f)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
    return x;
}

//==============================================================================
TEST (VectorMath, LogAndExpAgreeWithTheStandardLibrary)
{
    float worstLog = 0.0f, worstExp = 0.0f;

    // Levels from the silence floor to far above full scale.
    for (float x = 1.0e-21f; x < 1.0e6f; x *= 1.0007f)
    {
        const float expected = 20.0f * std::log10 (x);
        float level;
        vmath::levelsDb (&x, &level, 1);
        worstLog = std::max (worstLog, std::abs (level - expected) / std::max (1.0f, std::abs (expected)));
    }

    for (float x = -87.0f; x < 88.0f; x += 0.0013f)
    {
        const float expected = std::exp (x);
        worstExp = std::max (worstExp, std::abs (vmath::exp (x) - expected) / expected);
    }

    EXPECT_LT (worstLog, 4.0e-7f);
    EXPECT_LT (worstExp, 4.0e-7f);

    // Levels take magnitudes; the floor holds for silence and tiny values.
    const float samples[] = { -0.5f, 0.0f, -1.0e-30f };
    float levels[3];
    vmath::levelsDb (samples, levels, 3);
    EXPECT_NEAR (levels[0], -6.0206f, 1.0e-4f);
    EXPECT_NEAR (levels[1], -420.0f, 1.0e-3f);
    EXPECT_NEAR (levels[2], -420.0f, 1.0e-3f);

    // Beyond the range the exponential saturates instead of wrapping.
    EXPECT_GT (vmath::exp (200.0f), 1.0e38f);
    EXPECT_LT (vmath::exp (-200.0f), 1.0e-37f);
}

// The shaper takes single levels inside its loop with levelDb<fusesMultiplyAdds()>: they must be
// the levels the block function gives, bit for bit, in its vector body and in its remainder.
TEST (VectorMath, SingleLevelsAreTheBlockFunctionsLevels)
{
    // Fused and plain rounding differ for few samples: many samples, with every mantissa and
    // sign, from below the floor to far above full scale.
    juce::Random random (11);
    std::vector<float> x;
    for (int i = 0; i < (1 << 20) + 5; ++i)
    {
        const auto mantissaAndSign = (std::uint32_t) random.nextInt() & 0x807fffffu;
        const auto exponent = (std::uint32_t) (40 + random.nextInt (110));   // about 1e-27 ... 1e7
        x.push_back (vmath::floatOf (mantissaAndSign | (exponent << 23)));
    }
    x.insert (x.end(), { 0.70710677f, 0.70710683f, 1.0f, 1.0e-21f, -1.0e6f, 3.0e38f, 1.0e-40f, 0.0f });

    std::vector<float> levels (x.size());
    vmath::levelsDb (x.data(), levels.data(), (int) x.size());
    const bool fused = vmath::fusesMultiplyAdds();

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (fused ? vmath::levelDb<true> (x[i]) : vmath::levelDb<false> (x[i]), levels[i]) << "sample " << i << ": " << x[i];
}

//==============================================================================
// The running sum of a gain ramp, written in closed form, must give the framework's floats exactly:
// across powers of two, on rounding ties, with steps too small to move the sum, and for gains the
// closed form does not take (negative, crossing zero).
TEST (VectorMath, GainRampMatchesTheRunningSumBitForBit)
{
    const auto runningSum = [] (std::vector<float> x, float gain, float increment)
    {
        for (auto& v : x)
        {
            v *= gain;
            gain += increment;
        }
        return x;
    };

    const auto check = [&] (float start, float increment, int n, const char* what)
    {
        const auto input = noise (n, n + 17);
        auto fast = input;
        vmath::multiplyByRamp (fast.data(), n, start, increment);
        const auto expected = runningSum (input, start, increment);

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (fast[(size_t) i], expected[(size_t) i]) << what << " start " << start << " increment " << increment << " sample " << i;
    };

    struct Case { float start, end; int n; const char* what; };
    const Case cases[] = {
        { 0.9f, 1.1f, 512, "up across 1" },
        { 2.1f, 1.9f, 512, "down across 2" },
        { 0.316f, 3.16f, 64, "-10 to +10 dB in a short block" },
        { 3.16f, 0.316f, 4096, "+10 to -10 dB in a long block" },
        { 1.0f, 1.0f + 3.0e-8f, 4096, "steps below half a spacing" },
        { 1.0f - 5.9604645e-8f, 1.0f + 1.0e-5f, 1000, "from just below a power of two" },
        { 1.0e-3f, 1.0001e-3f, 33, "small gain" },
        { -0.5f, 0.5f, 256, "through zero" },
        { 0.7f, 0.7f, 128, "constant" },
        { 1.0f, 1.0f, 128, "unity" },
        { 0.0f, 0.0f, 128, "silence" },
        { -0.0f, -0.0f, 128, "negative zero" },
    };

    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    for (const auto& c : cases)
    {
        // The framework's ramp for the same settings.
        const auto input = noise (c.n, 3);
        juce::AudioBuffer<float> framework (1, c.n), maker (1, c.n);
        framework.copyFrom (0, 0, input.data(), c.n);
        maker.copyFrom (0, 0, input.data(), c.n);
        framework.applyGainRamp (0, 0, c.n, c.start, c.end);

        // The make-up's ramp, which multiplies constant gains itself.
        AutoMakeup::applyGainRamp (maker, 0, c.start, c.end);

        for (int i = 0; i < c.n; ++i)
            ASSERT_TRUE (sameBits (maker.getSample (0, i), framework.getSample (0, i))) << c.what << " sample " << i;

        // A gain of zero clears the buffer, where the running sum would keep the samples' signs.
        if (c.start == 0.0f && c.end == 0.0f)
            continue;

        auto fast = input;
        vmath::multiplyByRamp (fast.data(), c.n, c.start, (c.end - c.start) / (float) c.n);

        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ (fast[(size_t) i], framework.getSample (0, i)) << c.what << " sample " << i;
    }

    // Increments exactly halfway between two multiples of the spacing round by parity.
    check (1.0f, 1.5f * 1.1920929e-7f, 300, "tie above 1");
    check (0.75f, -2.5f * 5.9604645e-8f, 300, "tie below 1");
    check (1.5f, 0.0f, 100, "zero increment");

    // Make-up-like ramps: gains within +-10 dB moving a little per block, any block length.
    juce::Random random (11);
    for (int k = 0; k < 2000; ++k)
    {
        const float start = std::pow (10.0f, random.nextFloat() - 0.5f);
        const float end = start * std::pow (10.0f, (random.nextFloat() - 0.5f) * 0.1f);
        const int n = 1 + random.nextInt (1024);
        check (start, (end - start) / (float) n, n, "random");
    }
}

//==============================================================================
struct DelayCase { float delay; int maxDelay; int block; };

class ThiranDelays : public ::testing::TestWithParam<DelayCase> {};

TEST_P (ThiranDelays, MatchTheFrameworkDelayLineSampleForSample)
{
    const auto c = GetParam();
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> framework (c.maxDelay);
    framework.prepare ({ 48000.0, (juce::uint32) c.block, 1 });
    ThiranDelayLine fast;
    fast.prepare (c.maxDelay);
    fast.setDelay (c.delay);

    const auto input = noise (4000, 3);
    std::vector<float> blockwise (input);

    for (size_t start = 0; start < input.size(); start += (size_t) c.block)
        fast.process (blockwise.data() + start, (int) std::min ((size_t) c.block, input.size() - start));

    for (size_t i = 0; i < input.size(); ++i)
    {
        framework.pushSample (0, input[i]);
        ASSERT_EQ (blockwise[i], framework.popSample (0, c.delay)) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Delays, ThiranDelays,
                          ::testing::Values (DelayCase { 156.0f, 44100, 512 },   // whole: read straight
                                             DelayCase { 3.27f, 512, 64 },      // the oversampler's latency
                                             DelayCase { 0.24f, 44100, 480 },   // below one sample
                                             DelayCase { 37.9f, 44100, 7 },
                                             DelayCase { 600.0f, 512, 100 })); // limited to the maximum

TEST (SampleDelays, MatchTheFrameworkLinearDelayLineAcrossDelayChanges)
{
    // Whole delays copy blocks, a fractional one interpolates; changes keep the history. Every
    // third block is only pushed (its input left as it is): the blocks after it must still
    // read the history the framework's line has.
    const float delays[] = { 724.0f, 5.0f, 0.0f, 8192.0f, 66.5f, 9000.0f, 131.0f };
    const int blocks[] = { 512, 64, 1000, 8192, 3, 9000 };

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework (8192);
    framework.prepare ({ 48000.0, 9000, 2 });
    SampleDelay fast (8192);
    fast.prepare ({ 48000.0, 9000, 2 });

    juce::Random random (11);
    int step = 0;

    for (const float delay : delays)
        for (const int n : blocks)
        {
            framework.setDelay (delay);
            fast.setDelay (delay);
            juce::AudioBuffer<float> a (2, n), b (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample (ch, i, random.nextFloat() - 0.5f);
            b.makeCopyOf (a);
            const juce::AudioBuffer<float> input (a);
            const bool pushOnly = step % 3 == 1;

            juce::dsp::AudioBlock<float> blockA (a), blockB (b);
            framework.process (juce::dsp::ProcessContextReplacing<float> (blockA));
            if (pushOnly)
                fast.push (blockB);
            else
                fast.process (juce::dsp::ProcessContextReplacing<float> (blockB));

            const auto& expected = pushOnly ? input : a;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (b.getSample (ch, i), expected.getSample (ch, i))
                        << "delay " << delay << ", block " << n << " (step " << step << "), channel " << ch << ", sample " << i;
            ++step;
        }
}

//==============================================================================
TEST (HalfBandOversampler, MatchesTheFrameworkOversamplerSampleForSample)
{
    constexpr int maxBlock = 512;
    juce::dsp::Oversampling<float> framework (1);
    framework.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f, -75.0f);
    framework.reset();
    framework.initProcessing (maxBlock);

    HalfBandOversampler fast;
    fast.design (0.05f, -90.0f, 0.06f, -75.0f);

    juce::Random random (8);
    std::vector<float> up (2 * maxBlock), down (maxBlock);

    // Loud, then tiny values: the state is snapped to zero between blocks as the framework does.
    for (const int n : { 512, 17, 300, 1, 512, 64 })
        for (const float amplitude : { 0.8f, 1.0e-9f })
        {
            juce::AudioBuffer<float> block (1, n);
            for (int i = 0; i < n; ++i)
                block.setSample (0, i, (random.nextFloat() - 0.5f) * amplitude);

            fast.processUp (block.getReadPointer (0), up.data(), n);

            juce::dsp::AudioBlock<float> base (block);
            auto oversampled = framework.processSamplesUp (base);
            for (int i = 0; i < 2 * n; ++i)
                ASSERT_EQ (up[(size_t) i], oversampled.getSample (0, i)) << "up, block " << n << ", sample " << i;

            // Something to take down again: the oversampled block, shaped a little.
            for (int i = 0; i < 2 * n; ++i)
            {
                up[(size_t) i] = std::tanh (3.0f * up[(size_t) i]);
                oversampled.setSample (0, i, up[(size_t) i]);
            }

            fast.processDown (up.data(), down.data(), n);
            framework.processSamplesDown (base);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (down[(size_t) i], block.getSample (0, i)) << "down, block " << n << ", sample " << i;
        }
}

//==============================================================================
// The built-in wisdom was made with Debian's FFTW; where this build has the same one, it must
// be taken (an FFTW that refuses it plans as before, but the plug-in would lose its speed).
TEST (RealFFT, BuiltInWisdomIsTakenByTheFftwItWasMadeWith)
{
    const RealFFT fft (10);   // planning offers the wisdom first
    if (fftWisdom::libraryVersion().empty() || fftWisdom::libraryVersion() != fftWisdom::builtInVersion())
        GTEST_SKIP() << "FFTW \"" << fftWisdom::libraryVersion() << "\", wisdom for \"" << fftWisdom::builtInVersion() << "\"";

    EXPECT_TRUE (fftWisdom::builtInAccepted());
}

// Every size the convolutions may use, including the smallest, where the transform takes other
// paths: the spectrum (with its real DC and Nyquist bins and the middle one) against a plain DFT,
// and the inverse back to size times the input.
TEST (RealFFT, MatchesThePlainTransformAndItsInverseAtEverySize)
{
    for (int order = 1; order <= 12; ++order)
    {
        const int size = 1 << order;
        const auto x = noise (size, order);
        AlignedFloats samples ((size_t) size), spectrum ((size_t) size + 2), back ((size_t) size);
        std::copy (x.begin(), x.end(), samples.data());

        RealFFT fft (order);
        fft.forward (samples.data(), spectrum.data());

        const double tolerance = 1.0e-6 * size;
        for (int k = 0; k <= size / 2; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int n = 0; n < size; ++n)
            {
                const double angle = -2.0 * juce::MathConstants<double>::pi * (double) ((k * n) % size) / size;
                re += x[(size_t) n] * std::cos (angle);
                im += x[(size_t) n] * std::sin (angle);
            }
            ASSERT_NEAR (spectrum[(size_t) (2 * k)], re, tolerance) << "size " << size << ", bin " << k;
            ASSERT_NEAR (spectrum[(size_t) (2 * k + 1)], im, tolerance) << "size " << size << ", bin " << k;
        }

        ASSERT_EQ (std::vector<float> (samples.data(), samples.data() + size), x) << "the input is left as it was";

        // The split layout the convolutions store: the same values, bit for bit.
        const int stride = size / 2 + 3;
        AlignedFloats work ((size_t) size + 2), split ((size_t) (2 * stride));
        fft.forwardSplit (samples.data(), work.data(), split.data(), stride);
        for (int k = 0; k <= size / 2; ++k)
        {
            ASSERT_EQ (split[(size_t) k], spectrum[(size_t) (2 * k)]) << "size " << size << ", bin " << k;
            ASSERT_EQ (split[(size_t) (stride + k)], spectrum[(size_t) (2 * k + 1)]) << "size " << size << ", bin " << k;
        }

        fft.inverseUnscaled (spectrum.data(), back.data());
        for (int n = 0; n < size; ++n)
            ASSERT_NEAR (back[(size_t) n], size * x[(size_t) n], tolerance) << "size " << size << ", sample " << n;

        // And back from the split layout: the same samples to rounding (the two passes may fuse
        // multiply-adds differently), and split left as it was.
        AlignedFloats fromSplit ((size_t) size);
        const std::vector<float> splitBefore (split.data(), split.data() + 2 * stride);
        fft.inverseSplitUnscaled (split.data(), stride, work.data(), fromSplit.data());
        for (int n = 0; n < size; ++n)
            ASSERT_NEAR (fromSplit[(size_t) n], back[(size_t) n], tolerance) << "size " << size << ", sample " << n;
        ASSERT_EQ (std::vector<float> (split.data(), split.data() + 2 * stride), splitBefore);
    }
}

//==============================================================================
struct ConvolutionCase { const char* name; int maxBlock; int taps; std::vector<int> calls; };

void PrintTo (const ConvolutionCase& c, std::ostream* os) { *os << c.name; }

class PartitionedConvolutions : public ::testing::TestWithParam<ConvolutionCase> {};

// Against the plain FIR with the same kernel hand-over, over kernel changes in
// the middle of blocks, during a fade and right after it; with the complement.
TEST_P (PartitionedConvolutions, MatchThePlainFilterWithItsHandOverAndComplement)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    // Longer kernels get smaller taps, so that the output (and its rounding) stays of one size.
    const float tapSize = 0.1f * std::min (1.0f, std::sqrt (1315.0f / (float) c.taps));
    const auto kernelA = noise (c.taps, 1, tapSize);
    const auto kernelB = noise (c.taps / 2 + 1, 2, tapSize);
    const auto kernelC = noise (c.taps, 3, tapSize);
    const int centreA = c.taps / 2, centreB = c.taps / 4, centreC = 0;

    PartitionedConvolution fast;
    reference::DirectConvolution plain;
    fast.prepare (rate, c.maxBlock, c.taps);
    fast.loadKernel (kernelA.data(), c.taps, centreA);
    fast.reset();
    plain.load (kernelA.data(), c.taps);
    plain.prepare (rate, c.maxBlock);

    // The input delayed by a kernel's centre, from the moment that kernel took over.
    struct Delayed { int centre; int from; };
    Delayed live { centreA, 0 }, fading {};
    juce::LinearSmoothedValue<float> fade;
    bool inFade = false;
    int pendingCentre = -1;

    const auto input = noise (48000, 4);
    int position = 0;
    size_t call = 0;
    float worst = 0.0f, worstComplement = 0.0f;

    while (position < (int) input.size())
    {
        const int n = std::min (c.calls[call++ % c.calls.size()], (int) input.size() - position);

        // Kernel changes at fixed points: one at once, one during the fade, one when it is over.
        for (const auto& [at, kernel, centre] : { std::tuple { 4000, &kernelB, centreB },
                                                  std::tuple { 4500, &kernelC, centreC },
                                                  std::tuple { 20000, &kernelA, centreA } })
            if (position <= at && at < position + n)
            {
                fast.loadKernel (kernel->data(), (int) kernel->size(), centre);
                plain.load (kernel->data(), (int) kernel->size());
                pendingCentre = centre;
            }

        if (! inFade && pendingCentre >= 0)
        {
            fading = live;
            live = { pendingCentre, position };
            pendingCentre = -1;
            inFade = true;
            fade.reset (rate, 0.05);
            fade.setCurrentAndTargetValue (1.0f);
            fade.setTargetValue (0.0f);
        }

        std::vector<float> a (input.begin() + position, input.begin() + position + n), b (a), complement ((size_t) n);
        fast.processWithComplement (a.data(), complement.data(), n);
        plain.process (b.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const int t = position + i;
            const auto delayed = [&] (const Delayed& d) { return t - d.centre >= d.from ? input[(size_t) (t - d.centre)] : 0.0f; };
            float expectedDelayed = delayed (live);
            if (inFade)
            {
                const float s = fade.getNextValue();
                expectedDelayed = expectedDelayed * (1.0f - s) + delayed (fading) * s;
            }

            worst = std::max (worst, std::abs (a[(size_t) i] - b[(size_t) i]));
            worstComplement = std::max (worstComplement, std::abs (complement[(size_t) i] - (expectedDelayed - b[(size_t) i])));
        }

        if (inFade && ! fade.isSmoothing())
            inFade = false;

        position += n;
    }

    EXPECT_LT (worst, 2.0e-6f);
    EXPECT_LT (worstComplement, 2.0e-6f);
    EXPECT_EQ (fast.getCurrentKernelSize(), c.taps);
}

INSTANTIATE_TEST_SUITE_P (
    Convolutions, PartitionedConvolutions,
    ::testing::Values (ConvolutionCase { "blocks512", 512, 1315, { 512 } },
                       ConvolutionCase { "partialBlocks", 512, 1315, { 100, 512, 7, 300, 1 } },
                       ConvolutionCase { "blocks64", 64, 1315, { 64, 13 } },
                       // Long kernels for the block: the two-level split, with odd calls and
                       // hand-overs between kernels with and without the tail level.
                       ConvolutionCase { "twoLevelBlocks32", 32, 1315, { 32 } },
                       ConvolutionCase { "twoLevelOddCalls32", 32, 5300, { 7, 32, 25, 1, 31 } },
                       ConvolutionCase { "twoLevelOddCalls64", 64, 5300, { 64, 1, 63, 17, 64, 40 } },
                       ConvolutionCase { "twoLevelBlocks48", 48, 1315, { 48, 5 } },
                       ConvolutionCase { "twoLevelBlocks16", 16, 1315, { 16, 5, 11 } }, // tail from past its P
                       ConvolutionCase { "shortKernel", 480, 131, { 480 } },
                       ConvolutionCase { "tinyKernel", 256, 10, { 256, 1 } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace

//==============================================================================
namespace
{
void configureChain (AutoComp& comp, double rate, int block, float comp100, float attack, float sat, float floorDb)
{
    comp.prepare (rate, block);
    comp.settMOT (comp100 * 0.01f);
    comp.setRelease (62.0f);
    comp.setCompMix (40.0f);
    comp.setSaturation (sat);
    comp.setSatMix (50.0f);
    comp.setRange (floorDb);
    comp.setAttack (attack);
    comp.updateOversampling();
}

/** n samples of the first and second chains side by side (samples[0], samples[1]) and of
    each alone (samples[2], samples[3]), in place. */
void processPairedAndAlone (AutoComp& pairedA, AutoComp& pairedB, AutoComp& aloneA, AutoComp& aloneB,
                            std::array<float*, 4> samples, int n)
{
    juce::AudioBuffer<float> bufA (samples.data(), 1, n), bufB (samples.data() + 1, 1, n);
    juce::AudioBuffer<float> aloneBufA (samples.data() + 2, 1, n), aloneBufB (samples.data() + 3, 1, n);
    AutoComp::processPair (pairedA, bufA, pairedB, bufB);
    aloneA.process (aloneBufA);
    aloneB.process (aloneBufB);
}

std::vector<float> bassLine (int n, double rate, float amplitude, double hz, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double envelope = (std::fmod (t, 0.4) < 0.2) ? 1.0 : 0.05;   // loud and quiet stretches
        x[(size_t) i] = (float) (amplitude * envelope * std::sin (6.283185307179586 * hz * t)) + 0.001f * (random.nextFloat() - 0.5f);
    }
    return x;
}
} // namespace

// Two chains side by side compute exactly what each computes alone, with the same
// settings (as mid and side run) and with different ones (then the loops read the
// settings that differ per sample), with and without oversampling.
TEST (SideBySide, LowBandChainsMatchTheChainsRunAlone)
{
    // With equal settings the compressors run in one register; attack 0 leaves the detector
    // undelayed and floor 0 turns the range off, the other variants of that loop. At 44.1 kHz
    // the detector delay has a fraction. With a lead, the first chain runs that many samples
    // alone after the first call, so that the two detector delay lines are no longer in step.
    // Blocks of 512 meet the end of the delay lines' rings exactly; others straddle it.
    struct Case { double rate; int block; std::vector<int> calls; bool sameSettings; float attack, floorDb; int lead = 0; };
    const Case cases[] = { { 48000.0, 512, { 512 }, false, 20.0f, 6.0f }, { 44100.0, 256, { 100, 256, 1, 700 }, false, 20.0f, 6.0f },
                           { 192000.0, 512, { 512 }, false, 20.0f, 6.0f }, { 48000.0, 512, { 512, 64, 3 }, true, 20.0f, 6.0f },
                           { 48000.0, 512, { 100, 3, 512 }, true, 20.0f, 0.0f }, { 96000.0, 512, { 512, 7 }, true, 0.0f, 6.0f },
                           { 44100.0, 512, { 512, 64, 3 }, true, 20.0f, 6.0f }, { 44100.0, 512, { 512, 100 }, true, 20.0f, 6.0f, 100 },
                           { 44100.0, 512, { 512 }, true, 20.0f, 6.0f } };

    for (const auto& c : cases)
    {
        AutoComp pairedA, pairedB, aloneA, aloneB;
        configureChain (pairedA, c.rate, c.block, 80.0f, c.attack, 100.0f, c.floorDb);
        configureChain (aloneA, c.rate, c.block, 80.0f, c.attack, 100.0f, c.floorDb);

        for (auto* second : { &pairedB, &aloneB })
        {
            if (c.sameSettings)
                configureChain (*second, c.rate, c.block, 80.0f, c.attack, 100.0f, c.floorDb);
            else
                configureChain (*second, c.rate, c.block, 30.0f, 0.1f, 10.0f, 0.0f);
        }

        // A second and a half: the detector delay lines' rings (65536 samples) wrap within it.
        const int total = (int) (1.5 * c.rate);
        const auto a = bassLine (total, c.rate, 0.7f, 55.0, 1);
        const auto b = bassLine (total, c.rate, 0.2f, 41.0, 2);
        std::vector<float> pa (a), pb (b), sa (a), sb (b);

        size_t call = 0;
        for (int start = 0; start < total;)
        {
            if (call == 1 && c.lead > 0)
            {
                // The first chain alone for a while; the second's samples there stay as they are.
                float* ptrs[] = { pa.data() + start, sa.data() + start };
                juce::AudioBuffer<float> leadPaired (ptrs, 1, c.lead), leadAlone (ptrs + 1, 1, c.lead);
                pairedA.process (leadPaired);
                aloneA.process (leadAlone);
                start += c.lead;
            }

            const int n = std::min (c.calls[call++ % c.calls.size()], total - start);
            processPairedAndAlone (pairedA, pairedB, aloneA, aloneB, { pa.data() + start, pb.data() + start, sa.data() + start, sb.data() + start }, n);
            start += n;
        }

        for (int i = 0; i < total; ++i)
        {
            ASSERT_EQ (pa[(size_t) i], sa[(size_t) i]) << c.rate << " Hz, first chain, sample " << i;
            ASSERT_EQ (pb[(size_t) i], sb[(size_t) i]) << c.rate << " Hz, second chain, sample " << i;
        }

        EXPECT_EQ (pairedA.getNetGainDb(), aloneA.getNetGainDb());
        EXPECT_EQ (pairedB.satLevel[0], aloneB.satLevel[0]);
        EXPECT_GT (pairedA.gainReduction[0], 0.0f) << "the compressor must have worked";
        EXPECT_GT (pairedA.excessReduction[0], 0.0f) << "reduction beyond the limit must have moved into the threshold";
    }
}

// Side by side, the shaper takes runs of samples that stay below its holding detector as a
// whole where the hold rests or sinks. Quiet input below the hold's start makes it sink (with
// saturation 0), a burst lifts the detector and the hold to rest on it; the chains alone take
// every sample one by one.
TEST (SideBySide, ShaperRunsBelowTheDetectorMatchTheChainsRunAlone)
{
    const double rate = 48000.0;
    const int total = (int) (1.5 * rate);
    std::vector<float> a ((size_t) total), b ((size_t) total);
    juce::Random random (3);
    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        const float burst = (t > 0.5 && t < 0.55) ? 20.0f : 1.0f;
        a[(size_t) i] = burst * 0.01f * (float) std::sin (6.283185307179586 * 55.0 * t);
        b[(size_t) i] = 0.079f * (float) std::sin (6.283185307179586 * 41.0 * t) + 1e-5f * (random.nextFloat() - 0.5f);
    }

    AutoComp pairedA, pairedB, aloneA, aloneB;
    for (auto* comp : { &pairedA, &pairedB, &aloneA, &aloneB })
        configureChain (*comp, rate, 512, 80.0f, 20.0f, 0.0f, 6.0f);

    std::vector<float> pa (a), pb (b), sa (a), sb (b);
    const int calls[] = { 512, 512, 100, 512, 37 };
    for (int start = 0, call = 0; start < total; ++call)
    {
        const int n = std::min (calls[call % 5], total - start);
        processPairedAndAlone (pairedA, pairedB, aloneA, aloneB, { pa.data() + start, pb.data() + start, sa.data() + start, sb.data() + start }, n);
        start += n;

        ASSERT_EQ (pairedA.satLevel[0], aloneA.satLevel[0]) << "call " << call;
        ASSERT_EQ (pairedB.satLevel[0], aloneB.satLevel[0]) << "call " << call;
    }

    for (int i = 0; i < total; ++i)
    {
        ASSERT_EQ (pa[(size_t) i], sa[(size_t) i]) << "first chain, sample " << i;
        ASSERT_EQ (pb[(size_t) i], sb[(size_t) i]) << "second chain, sample " << i;
    }

    EXPECT_LT (pairedB.satLevelHold[0], -25.1f) << "the second chain's hold must have sunk";
    EXPECT_EQ (pairedB.satLevelHold[0], pairedB.satPeak[0]) << "the second chain's hold must have sunk onto its detector";
    EXPECT_GT (pairedA.satPeak[0], -30.0f) << "the burst must have lifted the first chain's detector";
    EXPECT_EQ (pairedA.satLevelHold[0], pairedA.satPeak[0]) << "the first chain's hold must rest on its detector";
}

TEST (SideBySide, LoudnessMetersMatchTheMetersRunAlone)
{
    LUFS_ST pairedIn, pairedOut, aloneIn, aloneOut;
    for (auto* m : { &pairedIn, &pairedOut, &aloneIn, &aloneOut })
        m->prepare (2, 48000.0, 512);

    juce::Random random (3);
    for (const int n : { 512, 100, 37, 512, 240, 1 })
        for (int repeat = 0; repeat < 40; ++repeat)
        {
            juce::AudioBuffer<float> in (2, n), out (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    in.setSample (ch, i, random.nextFloat() - 0.5f);
                    out.setSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));
                }

            LUFS_ST::processPair (pairedIn, in, pairedOut, out);
            aloneIn.processBlock (in);
            aloneOut.processBlock (out);
            ASSERT_EQ (pairedIn.getShortTermLUFS(), aloneIn.getShortTermLUFS());
            ASSERT_EQ (pairedOut.getShortTermLUFS(), aloneOut.getShortTermLUFS());
        }

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 600; ++k)
        {
            ASSERT_EQ (pairedIn.blockEnergies.getSample (ch, k), aloneIn.blockEnergies.getSample (ch, k));
            ASSERT_EQ (pairedOut.blockEnergies.getSample (ch, k), aloneOut.blockEnergies.getSample (ch, k));
        }
}

namespace
{
/** The block into the meter, and a copy of it (into framework) through the framework's filters. */
void meterAndFrameworkFilters (LUFS_ST& meter, juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& framework)
{
    framework.makeCopyOf (block);
    meter.processBlock (block);

    juce::dsp::AudioBlock<float> frameworkBlock (framework);
    juce::dsp::ProcessContextReplacing<float> context (frameworkBlock);
    meter.highPass.process (context);
    meter.highShelf.process (context);
}
} // namespace

// The meter keeps its own filter state; its duplicators still hold the framework's filters,
// untouched by the meter, so they can run the same blocks the framework's way. The meter runs
// the filters in another form, so the two agree to rounding: within a small fraction of the
// largest filtered sample so far (the quiet blocks still carry the loud ones' decay).
TEST (LoudnessPreFilter, MatchesTheFrameworkFiltersToRounding)
{
    LUFS_ST meter;
    meter.prepare (2, 44100.0, 512);
    juce::Random random (21);
    std::array<double, 2> sums {};
    float largest = 0.0f;

    for (const int n : { 512, 3, 220, 511, 1, 512, 100 })
        for (int repeat = 0; repeat < 30; ++repeat)
        {
            juce::AudioBuffer<float> block (2, n), framework (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, (random.nextFloat() - 0.5f) * (repeat % 3 == 0 ? 1.0e-9f : 1.0f));
            meterAndFrameworkFilters (meter, block, framework);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float expected = framework.getSample (ch, i);
                    largest = std::max (largest, std::abs (expected));
                    const float difference = std::abs (meter.filterBuffer.getSample (ch, i) - expected);
                    ASSERT_LE (difference, 1.0e-5f * largest) << "block of " << n << ", channel " << ch << ", sample " << i;
                    sums[(size_t) ch] += (double) expected * expected;
                }
        }

    // The ring holds the squares of the filtered samples (all blocks so far fit in the window).
    for (int ch = 0; ch < 2; ++ch)
    {
        double ring = 0.0;
        for (int k = 0; k < 600; ++k)
            ring += meter.blockEnergies.getSample (ch, k);
        EXPECT_NEAR (ring, sums[(size_t) ch], 1.0e-4 * sums[(size_t) ch]);
    }
}

// The framework's filters snap states within 1e-8 of zero after each block, so that a meter
// fed silence after sound falls exactly silent within a few blocks (unsnapped, the high-pass
// would still ring at about 1e-25 after twenty). The meter's filters snap as they do.
TEST (LoudnessPreFilter, FallsSilentWhenTheFrameworkFiltersDo)
{
    LUFS_ST meter;
    meter.prepare (2, 44100.0, 512);
    juce::Random random (5);

    for (int b = 0; b < 24; ++b)
    {
        juce::AudioBuffer<float> block (2, 512), framework (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, b < 4 ? random.nextFloat() - 0.5f : 0.0f);
        meterAndFrameworkFilters (meter, block, framework);

        if (b >= 20)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    ASSERT_EQ (framework.getSample (ch, i), 0.0f) << "the framework's filters fall silent";
                    ASSERT_EQ (meter.filterBuffer.getSample (ch, i), 0.0f) << "block " << b << ", channel " << ch << ", sample " << i;
                }
    }
}
