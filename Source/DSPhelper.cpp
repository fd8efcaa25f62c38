/*
 * Builds a complementary linear-phase crossover. DesignWindowedSincs writes a Blackman-windowed
 * sinc low-pass, scales it to sum 1 and makes the high-pass the centre impulse minus it, so the
 * two kernels add up to a pure delay of the centre index. MakeWindowedSincs designs the pair and
 * moves both kernels into convolutions.
 */
#include "DSPhelper.h"

#include <cmath>

namespace qDSP
{
namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float fourPi = 12.566371f;
constexpr int minimumTaps = 10;

float clampCutoff (float cutoff) noexcept
{
    // NaN fails the comparison too, so it becomes 0.
    if (! (cutoff > 0.0f)) // negative or NaN
        return 0.0f;

    return cutoff > 0.5f ? 0.5f : cutoff;
}

/** Two periods of the cut-off frequency, never fewer than 10 taps. */
int kernelLength (float fc) noexcept
{
    if (! (fc > 0.00001f))
        return minimumTaps;

    // For example, fc 0.01 gives 200 taps, and fc 0.5 gives 4, which is raised to 10; a result of
    // exactly 10 also yields 10.
    const auto taps = (int) (2.0f / fc);
    return taps < 11 ? minimumTaps : taps;
}

void shapeKernelBuffer (juce::AudioBuffer<float>& kernel, int numTaps)
{
    if (kernel.getNumChannels() != 1 || kernel.getNumSamples() != numTaps)
        kernel.setSize (1, numTaps);
}

float blackman (float g) noexcept
{
    return 0.42f - 0.5f * std::cos (twoPi * g) + 0.08f * std::cos (fourPi * g);
}
} // namespace

int DesignWindowedSincs (juce::AudioBuffer<float>& lowKernel,
                         juce::AudioBuffer<float>& highKernel,
                         float cutoff)
{
    const float fc = clampCutoff (cutoff);
    const int numTaps = kernelLength (fc);
    // For 200 taps the centre is 100; for 10 taps it is 5, leaving 4 taps to its right.
    const int centre = (int) ((float) (numTaps + 1) * 0.5f);

    shapeKernelBuffer (lowKernel, numTaps);
    shapeKernelBuffer (highKernel, numTaps);

    auto* low = lowKernel.getWritePointer (0);
    auto* high = highKernel.getWritePointer (0);

    // The window's two halves are stretched separately, so it is 1 at the
    // centre tap and 0 at both ends even when the centre is not the middle.
    const float omega = twoPi * fc;
    const float leftScale = 1.0f / (float) centre;
    // The window's right half runs over numTaps - centre - 1 taps, so the last tap lands on g = 1.
    const float rightScale = 1.0f / (float) (numTaps - centre - 1);
    float sum = 0.0f;

    for (int i = 0; i < numTaps; ++i)
    {
        if (i == centre)
        {
            // At the centre, sin(omega x) / x tends to omega, the limit used here.
            low[i] = omega;
        }
        else
        {
            // Left taps map to g in 0 .. 0.5 and right taps to 0.5 .. 1. The Blackman window is 0
            // at g = 0 and g = 1 and 1 at g = 0.5.
            const float g = i < centre ? ((float) i * 0.5f) * leftScale
                                       : (float) (i - centre) * 0.5f * rightScale + 0.5f;
            const auto offset = (float) (i - centre);
            low[i] = blackman (g) * std::sin (omega * offset) / offset;
        }

        sum += low[i];
    }

    // A kernel summing to almost nothing (cut-off 0) is left as it is.
    if (sum * sum > 0.000001f)
    {
        const float scale = 1.0f / sum;

        for (int i = 0; i < numTaps; ++i)
            low[i] *= scale;
    }

    for (int i = 0; i < numTaps; ++i)
        high[i] = -low[i];

    // low + high is then a unit impulse at the centre.
    high[centre] += 1.0f;

    return centre;
}

float MakeWindowedSincs (juce::dsp::Convolution& lowConvolution,
                         juce::dsp::Convolution& highConvolution,
                         juce::AudioBuffer<float>& lowKernel,
                         juce::AudioBuffer<float>& highKernel,
                         float cutoff,
                         double sampleRate)
{
    const int centre = DesignWindowedSincs (lowKernel, highKernel, cutoff);

    using Convolution = juce::dsp::Convolution;
    // The buffers are moved, so they are empty once this returns, and the design must come first.
    lowConvolution.loadImpulseResponse (std::move (lowKernel), sampleRate,
                                        Convolution::Stereo::no, Convolution::Trim::no, Convolution::Normalise::no);
    highConvolution.loadImpulseResponse (std::move (highKernel), sampleRate,
                                         Convolution::Stereo::no, Convolution::Trim::no, Convolution::Normalise::no);

    return (float) centre;
}
} // namespace qDSP
