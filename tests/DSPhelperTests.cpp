/*
 * Checks the crossover helpers in qDSP. DesignWindowedSincs builds a one-channel windowed-sinc
 * low-pass and a high-pass equal to an impulse at the centre minus the low-pass, and returns the
 * centre index. MakeWindowedSincs hands both kernels to two juce::dsp::Convolution objects and
 * returns the delay. The tests pin the kernel length for worked and degenerate cut-offs, the
 * kernel shape and response, and, through real convolutions, that the low and high bands sum to
 * the input delayed by the centre. Cut-offs are in cycles per sample.
 */
#include "DSPhelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
/** Cut-off as the processor computes it: Hz times the reciprocal of the rate, in single precision. */
float cutoffFor (float hz, double sampleRate)
{
    // Clamping the rate to at least 1 keeps a zero rate from dividing by zero.
    return hz * (1.0f / std::max ((float) sampleRate, 1.0f));
}

// Designs the low and high kernels for one cut-off and keeps the returned centre index.
struct KernelPair
{
    juce::AudioBuffer<float> low, high;
    int centre = -1;

    explicit KernelPair (float cutoff) { centre = qDSP::DesignWindowedSincs (low, high, cutoff); }

    int size() const { return low.getNumSamples(); }
    float lowTap (int i) const { return low.getSample (0, i); }
    float highTap (int i) const { return high.getSample (0, i); }
};

// The magnitude of the kernel's DFT at one frequency in cycles per sample. A frequency of 0 gives
// the plain sum of the taps.
double magnitudeAt (const juce::AudioBuffer<float>& kernel, double cyclesPerSample)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < kernel.getNumSamples(); ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * cyclesPerSample * i;
        re += kernel.getSample (0, i) * std::cos (phase);
        im -= kernel.getSample (0, i) * std::sin (phase);
    }

    return std::hypot (re, im);
}

//==============================================================================
struct WorkedLength
{
    float hz;
    double sampleRate;
    int taps;
    int centre;
};

class CrossoverLength : public ::testing::TestWithParam<WorkedLength> {};

TEST_P (CrossoverLength, MatchesWorkedValues)
{
    const auto& c = GetParam();
    KernelPair pair (cutoffFor (c.hz, c.sampleRate));

    EXPECT_EQ (pair.size(), c.taps);
    EXPECT_EQ (pair.centre, c.centre);
    EXPECT_EQ (pair.low.getNumChannels(), 1);
    EXPECT_EQ (pair.high.getNumChannels(), 1);
    EXPECT_EQ (pair.high.getNumSamples(), c.taps);
}

// The lengths are 2 / cutoff, truncated, and the centre is half the length rounded up. For
// example, 730 Hz at 48 kHz is 0.015208 cycles per sample, and 2 / 0.015208 = 131.5, giving 131
// taps with centre 66.
INSTANTIATE_TEST_SUITE_P (WorkedValues, CrossoverLength,
                          ::testing::Values (WorkedLength { 73.0f, 48000.0, 1315, 658 },
                                             WorkedLength { 730.0f, 48000.0, 131, 66 },
                                             WorkedLength { 100.0f, 48000.0, 960, 480 },
                                             WorkedLength { 100.0f, 44100.0, 882, 441 },
                                             WorkedLength { 20.0f, 48000.0, 4800, 2400 },
                                             WorkedLength { 500.0f, 44100.0, 176, 88 },
                                             WorkedLength { 20.0f, 192000.0, 19200, 9600 }));

//==============================================================================
struct RawCutoffLength
{
    const char* name;
    float cutoff;
    int taps;
    int centre;
};

class CrossoverEdgeLength : public ::testing::TestWithParam<RawCutoffLength> {};

TEST_P (CrossoverEdgeLength, ClampsAndKeepsAtLeastTenTaps)
{
    const auto& c = GetParam();
    KernelPair pair (c.cutoff);

    EXPECT_EQ (pair.size(), c.taps);
    EXPECT_EQ (pair.centre, c.centre);
}

// Cut-offs that are zero, negative, infinite or NaN, at or below 0.00001, or at or above 0.5 all
// give the minimum of 10 taps with centre 5. Just above the threshold, 2 / 0.0000101 gives 198019
// taps.
INSTANTIATE_TEST_SUITE_P (
    EdgeCutoffs, CrossoverEdgeLength,
    ::testing::Values (RawCutoffLength { "zero", 0.0f, 10, 5 },
                       RawCutoffLength { "nan", std::numeric_limits<float>::quiet_NaN(), 10, 5 },
                       RawCutoffLength { "negative", -0.1f, 10, 5 },
                       RawCutoffLength { "minusInfinity", -std::numeric_limits<float>::infinity(), 10, 5 },
                       RawCutoffLength { "atThreshold", 0.00001f, 10, 5 },
                       RawCutoffLength { "belowThreshold", 0.000005f, 10, 5 },
                       RawCutoffLength { "nyquist", 0.5f, 10, 5 },
                       RawCutoffLength { "aboveNyquist", 0.7f, 10, 5 },
                       RawCutoffLength { "infinity", std::numeric_limits<float>::infinity(), 10, 5 },
                       RawCutoffLength { "truncatesToTen", 2.0f / 10.5f, 10, 5 },
                       RawCutoffLength { "truncatesToEleven", 2.0f / 11.5f, 11, 6 },
                       RawCutoffLength { "truncatesToTwelve", 2.0f / 12.5f, 12, 6 },
                       RawCutoffLength { "justAboveThreshold", 0.0000101f, 198019, 99010 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (CrossoverDesign, ZeroCutoffGivesSilentLowAndDelayingHigh)
{
    // A zero cut-off gives the 10-tap fallback with an all-zero low-pass, so the high-pass is a
    // pure 5-sample delay.
    KernelPair pair (0.0f);

    for (int i = 0; i < pair.size(); ++i)
    {
        EXPECT_EQ (pair.lowTap (i), 0.0f) << "tap " << i;
        EXPECT_EQ (pair.highTap (i), i == 5 ? 1.0f : 0.0f) << "tap " << i;
    }
}

TEST (CrossoverDesign, NyquistCutoffGivesImpulseLowAndNearlySilentHigh)
{
    // At Nyquist the low-pass becomes the impulse at tap 5, and the high-pass is zero within 1e-6.
    KernelPair pair (0.5f);

    for (int i = 0; i < pair.size(); ++i)
    {
        EXPECT_NEAR (pair.lowTap (i), i == 5 ? 1.0f : 0.0f, 1.0e-6f) << "tap " << i;
        EXPECT_NEAR (pair.highTap (i), 0.0f, 1.0e-6f) << "tap " << i;
    }
}

//==============================================================================
class CrossoverShape : public ::testing::TestWithParam<float> {};

TEST_P (CrossoverShape, LowPassHasUnityDcGainAndPeaksAtTheCentre)
{
    KernelPair pair (GetParam());

    double sum = 0.0;
    for (int i = 0; i < pair.size(); ++i)
        sum += pair.lowTap (i);

    // Taps that sum to 1 mean DC passes through the low band at unity gain.
    EXPECT_NEAR (sum, 1.0, 1.0e-5);

    const auto* taps = pair.low.getReadPointer (0);
    // The sinc main lobe puts the largest tap at the returned centre.
    EXPECT_EQ (std::max_element (taps, taps + pair.size()) - taps, pair.centre);
}

TEST_P (CrossoverShape, HighPassIsImpulseAtCentreMinusLowPass)
{
    KernelPair pair (GetParam());

    for (int i = 0; i < pair.size(); ++i)
    {
        // Low + high is exactly 0 off the centre and 1 at it, which is what makes the two bands
        // sum to a delayed copy of the input.
        if (i == pair.centre)
            EXPECT_FLOAT_EQ (pair.lowTap (i) + pair.highTap (i), 1.0f);
        else
            ASSERT_EQ (pair.lowTap (i) + pair.highTap (i), 0.0f) << "tap " << i;
    }
}

TEST_P (CrossoverShape, WindowReachesZeroAtBothEnds)
{
    KernelPair pair (GetParam());
    const float peak = pair.lowTap (pair.centre);

    // Both end taps must be under a millionth of the peak.
    EXPECT_LT (std::abs (pair.lowTap (0)), 1.0e-6f * peak);
    EXPECT_LT (std::abs (pair.lowTap (pair.size() - 1)), 1.0e-6f * peak);
}

TEST_P (CrossoverShape, SplitsNearHalfGainAtTheCutoff)
{
    const float cutoff = GetParam();
    KernelPair pair (cutoff);

    // The low band sits near half gain at the cut-off, the high band blocks DC, and the low band
    // is below 0.01 at three times the cut-off or at Nyquist, whichever is lower.
    EXPECT_NEAR (magnitudeAt (pair.low, cutoff), 0.5, 0.06);
    EXPECT_NEAR (magnitudeAt (pair.high, 0.0), 0.0, 1.0e-5);
    EXPECT_LT (magnitudeAt (pair.low, std::min (0.5, 3.0 * cutoff)), 0.01);
}

// Even and odd lengths, short and long kernels.
INSTANTIATE_TEST_SUITE_P (Cutoffs, CrossoverShape,
                          ::testing::Values (cutoffFor (73.0f, 48000.0),
                                             cutoffFor (730.0f, 48000.0),
                                             cutoffFor (100.0f, 44100.0),
                                             cutoffFor (50.0f, 192000.0),
                                             cutoffFor (500.0f, 192000.0),
                                             2.0f / 11.5f,
                                             2.0f / 12.5f,
                                             0.1234f));

//==============================================================================
TEST (CrossoverDesign, ReshapesStaleBuffersAndWritesEveryTap)
{
    // Buffers of the wrong shape, filled with garbage, must be reshaped to one channel of the new
    // length and fully overwritten, matching a fresh design tap for tap.
    juce::AudioBuffer<float> low (2, 7), high (1, 131);
    low.clear();
    high.clear();
    for (int i = 0; i < 131; ++i)
        high.setSample (0, i, 123.0f);

    const float cutoff = cutoffFor (730.0f, 48000.0);
    qDSP::DesignWindowedSincs (low, high, cutoff);
    KernelPair fresh (cutoff);

    ASSERT_EQ (low.getNumChannels(), 1);
    ASSERT_EQ (low.getNumSamples(), fresh.size());
    ASSERT_EQ (high.getNumSamples(), fresh.size());

    for (int i = 0; i < fresh.size(); ++i)
    {
        ASSERT_EQ (low.getSample (0, i), fresh.lowTap (i)) << "tap " << i;
        ASSERT_EQ (high.getSample (0, i), fresh.highTap (i)) << "tap " << i;
    }
}

//==============================================================================
/** Two prepared convolutions fed with the same signal, as the processor's crossover uses them. */
class ConvolutionCrossover : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;
    static constexpr int numChannels = 2;

    void SetUp() override
    {
        // Both convolutions get the same stereo spec, so each one-channel kernel has to serve both
        // channels.
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels };
        lowConvolution.prepare (spec);
        highConvolution.prepare (spec);
        block.setSize (numChannels, blockSize);
        lowOut.setSize (numChannels, blockSize);
        highOut.setSize (numChannels, blockSize);
    }

    /** Runs one block of `block` through both convolutions into lowOut and highOut. */
    void processBlock()
    {
        for (int c = 0; c < numChannels; ++c)
        {
            // Each band starts from its own copy of the input block and is filtered in place.
            lowOut.copyFrom (c, 0, block, c, 0, blockSize);
            highOut.copyFrom (c, 0, block, c, 0, blockSize);
        }

        juce::dsp::AudioBlock<float> low (lowOut), high (highOut);
        lowConvolution.process (juce::dsp::ProcessContextReplacing<float> (low));
        highConvolution.process (juce::dsp::ProcessContextReplacing<float> (high));
    }

    /** Processes silence until both convolutions run kernels of the given length and
        their cross-fade from the previous kernel is over. Bounded: false if never. */
    bool waitForKernels (int taps)
    {
        // juce::dsp::Convolution loads new kernels on a background thread, so silence is
        // processed, with short sleeps, until both report the new size or 20 s pass.
        block.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (lowConvolution.getCurrentIRSize() != taps || highConvolution.getCurrentIRSize() != taps)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            processBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        // The switch cross-fades for 50 ms; then flush the kernel's length of silence.
        const int flushSamples = (int) (0.1 * sampleRate) + taps;
        // For 1315 taps, 4800 + 1315 = 6115 samples, which takes 24 blocks of 256.
        for (int done = 0; done < flushSamples; done += blockSize)
            processBlock();

        return true;
    }

    juce::dsp::Convolution lowConvolution, highConvolution;
    // These are passed to MakeWindowedSincs, which leaves them empty.
    juce::AudioBuffer<float> lowKernel, highKernel;
    juce::AudioBuffer<float> block, lowOut, highOut;
};

TEST_F (ConvolutionCrossover, HandOverEmptiesTheKernelBuffersAndReturnsTheDelay)
{
    const float delay = qDSP::MakeWindowedSincs (lowConvolution, highConvolution, lowKernel, highKernel,
                                                 cutoffFor (730.0f, sampleRate), sampleRate);

    // 730 Hz at 48 kHz gives 131 taps with centre 66, so the reported delay is 66 samples.
    EXPECT_EQ (delay, 66.0f);
    EXPECT_EQ (lowKernel.getNumChannels(), 0);
    EXPECT_EQ (lowKernel.getNumSamples(), 0);
    EXPECT_EQ (highKernel.getNumChannels(), 0);
    EXPECT_EQ (highKernel.getNumSamples(), 0);

    // The emptied buffers are shaped again by the next call.
    EXPECT_EQ (qDSP::DesignWindowedSincs (lowKernel, highKernel, cutoffFor (730.0f, sampleRate)), 66);
    EXPECT_EQ (lowKernel.getNumSamples(), 131);
}

class ConvolutionNullTest : public ConvolutionCrossover,
                            public ::testing::WithParamInterface<float> {};

TEST_P (ConvolutionNullTest, BandsSumToTheInputDelayedByTheCentre)
{
    const float cutoff = cutoffFor (GetParam(), sampleRate);
    const int taps = KernelPair (cutoff).size();
    const auto delay = (int) qDSP::MakeWindowedSincs (lowConvolution, highConvolution, lowKernel, highKernel,
                                                      cutoff, sampleRate);
    // Leftovers from an earlier kernel or from the cross-fade would break the exact null below.
    ASSERT_TRUE (waitForKernels (taps)) << "the convolutions never took over the new kernels";

    // Different noise on each channel: the one-channel kernel must filter both.
    juce::Random random (42);
    // The extra delay samples let 8 full blocks of input come out after the delay.
    const int totalSamples = delay + 8 * blockSize;
    std::vector<std::vector<float>> input (numChannels), sum (numChannels), lowBand (numChannels);

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = random.nextFloat() * 2.0f - 1.0f;
                block.setSample (c, i, x);
                input[(size_t) c].push_back (x);
            }

        processBlock();

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                sum[(size_t) c].push_back (lowOut.getSample (c, i) + highOut.getSample (c, i));
                lowBand[(size_t) c].push_back (lowOut.getSample (c, i));
            }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        double lowEnergy = 0.0;

        for (size_t i = 0; i < sum[(size_t) c].size(); ++i)
        {
            // Before the delay the sum must be silent, because the flush left the convolutions
            // empty. After it, the sum must match the input from delay samples earlier, within
            // 2e-5.
            const float expected = i < (size_t) delay ? 0.0f : input[(size_t) c][i - (size_t) delay];
            ASSERT_NEAR (sum[(size_t) c][i], expected, 2.0e-5f) << "channel " << c << " sample " << i;
            lowEnergy += (double) lowBand[(size_t) c][i] * lowBand[(size_t) c][i];
        }

        // The split is real: the low band carries only part of white noise.
        EXPECT_GT (lowEnergy, 0.0);
        // White noise uniform in [-1, 1) has a mean power of 1/3. The low band must carry less
        // than half of that.
        EXPECT_LT (lowEnergy / (double) sum[(size_t) c].size(), 0.5 / 3.0);
    }
}

TEST_P (ConvolutionNullTest, LowBandImpulseResponsePeaksAtTheReportedDelay)
{
    const float cutoff = cutoffFor (GetParam(), sampleRate);
    const int taps = KernelPair (cutoff).size();
    const auto delay = (int) qDSP::MakeWindowedSincs (lowConvolution, highConvolution, lowKernel, highKernel,
                                                      cutoff, sampleRate);
    ASSERT_TRUE (waitForKernels (taps));

    std::vector<float> response;
    block.clear();
    block.setSample (0, 0, 1.0f);

    // One impulse on channel 0, followed by silence, is recorded for taps + blockSize samples,
    // which holds the whole response.
    for (int done = 0; done < taps + blockSize; done += blockSize)
    {
        processBlock();
        block.clear();
        for (int i = 0; i < blockSize; ++i)
            response.push_back (lowOut.getSample (0, i));
    }

    // The largest low-band sample must sit exactly at the delay MakeWindowedSincs returned.
    EXPECT_EQ (std::max_element (response.begin(), response.end()) - response.begin(), delay);
}

// 73, 730 and 2500 Hz at 48 kHz give kernels of 1315, 131 and 38 taps.
INSTANTIATE_TEST_SUITE_P (Crossovers, ConvolutionNullTest, ::testing::Values (73.0f, 730.0f, 2500.0f));
} // namespace
