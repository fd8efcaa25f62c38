#pragma once

#include "RealFFT.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

/**
    Zero-latency FIR filter for one channel: uniformly partitioned overlap-add
    convolution in the frequency domain, the scheme of the framework's
    convolution, computed with RealFFT.

    Kernels change hands the way the framework's convolution hands them over
    (so that the plug-in's output does not depend on which one runs): a kernel
    loaded takes over at the next process call, starting from silence, while
    the kernel it replaces keeps running and is faded out over 50 ms; a kernel
    loaded during such a fade waits for the first call after it. Here the new
    kernel is ready at once instead of after a background build.

    The filter can also give the complement of its kernel: the input delayed
    by the kernel's centre minus the filtered signal, which for a linear-phase
    low-pass whose high-pass is a unit impulse at the centre minus the low-pass
    is the high band, without a second convolution.

    prepare sizes everything (not real-time safe); loadKernel and process are
    real-time safe for kernels and blocks within the prepared sizes.
*/
class PartitionedConvolution
{
public:
    PartitionedConvolution();
    ~PartitionedConvolution();

    /** Sizes the filter for blocks up to maxBlockSize and kernels up to
        maxKernelSize taps; clears all history and makes the newest kernel live
        without a fade. Before any kernel the filter passes its input. */
    void prepare (double sampleRate, int maxBlockSize, int maxKernelSize);

    /** Forgets all input heard so far and makes the newest kernel live without a fade. */
    void reset();

    /** Queues a kernel (copied); centre is its delay, used by the complement.
        A kernel longer than the prepared maximum makes the filter allocate. */
    void loadKernel (const float* taps, int numTaps, int centre);

    /** Filters n samples in place. */
    void process (float* samples, int n) noexcept;

    /** Filters n samples in place and writes the complement into complement. */
    void processWithComplement (float* samples, float* complement, int n) noexcept;

    /** Taps of the kernel in use (1 before the first kernel). */
    int getCurrentKernelSize() const noexcept;

private:
    struct Engine;

    void installPending (bool fade);
    void runEngines (float* samples, float* complement, int n) noexcept;
    void runEngine (Engine& engine, const float* in, float* out, int n) noexcept;
    void writeDelayed (const Engine& engine, float* destination, int n) const noexcept;
    void rememberInput (const float* samples, int n) noexcept;
    void ensureKernelCapacity (int numTaps);

    double sampleRate = 44100.0;
    int blockSize = 0;       // partition hop B, a power of two
    int fftSize = 0;         // 2 B, or 4 B for short blocks
    int spectrumStride = 0;  // floats per stored spectrum, padded for alignment
    int kernelCapacity = 0;

    std::unique_ptr<RealFFT> fft;
    std::unique_ptr<Engine> current, previous;
    bool fading = false;
    juce::LinearSmoothedValue<float> fade;

    std::vector<float> pendingTaps;
    int pendingSize = 0, pendingCentre = 0;
    bool hasPending = false;

    // The input of the last maxDelay + block samples, for the complement.
    std::vector<float> history;
    std::int64_t samplesHeard = 0;

    AlignedFloats scratchSpectrum, scratchSamples;
    std::vector<float> fadeRamp, previousOutput, delayedInput;
};
