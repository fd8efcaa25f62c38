#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace qDSP
{
/**
    Designs a complementary linear-phase crossover pair for cutoff (cycles per
    sample, clamped to 0 .. 0.5; NaN counts as 0): a Blackman-windowed sinc
    low-pass normalised to unity gain at DC, and the high-pass that is a unit
    impulse at the centre minus the low-pass. Both buffers are reshaped to one
    channel of N taps (N = trunc (2 / cutoff), at least 10) and fully written.

    Returns the centre index M, the delay of both kernels in samples.
*/
int DesignWindowedSincs (juce::AudioBuffer<float>& lowKernel,
                         juce::AudioBuffer<float>& highKernel,
                         float cutoff);

/**
    Designs the pair as DesignWindowedSincs does and hands the low-pass kernel,
    then the high-pass kernel, to the convolutions (moved: the buffers are empty
    afterwards). The kernels are used at the given sample rate, full length and
    without normalisation; each convolution switches to its new kernel on its
    own background loader.

    Returns M as a float, the common delay of the pair in samples.
*/
float MakeWindowedSincs (juce::dsp::Convolution& lowConvolution,
                         juce::dsp::Convolution& highConvolution,
                         juce::AudioBuffer<float>& lowKernel,
                         juce::AudioBuffer<float>& highKernel,
                         float cutoff,
                         double sampleRate);
} // namespace qDSP
