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

    Kernels long for the block are split in two levels: their first taps run
    through small partitions fed one host block at a time, computed on every
    call so that there is no latency, and the rest (from tap P or a little
    later) through partitions of P taps, several blocks, computed once such a
    segment of input is complete: its output is due from then on. A long kernel then costs far fewer spectrum products
    per sample than with small partitions alone. The split is chosen in
    prepare, where it pays, by the rough cost of each part.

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
    void runTail (Engine& engine) noexcept;
    void addTailOutput (Engine& engine, float* out, int n) noexcept;
    int transformPartitions (const std::vector<float>& taps, int first, int last, int partitionSize,
                              const RealFFT& transform, int stride, float* spectra);
    void writeDelayed (const Engine& engine, float* destination, int n) const noexcept;
    void rememberInput (const float* samples, int n) noexcept;
    void ensureKernelCapacity (int numTaps);

    double sampleRate = 44100.0;
    int blockSize = 0;       // partition hop B, a power of two
    int fftSize = 0;         // 2 B or 4 B
    int spectrumStride = 0;  // floats per stored spectrum, padded for alignment
    int kernelCapacity = 0;
    int headCapacity = 0;    // taps the small partitions can hold

    // The tail level, for kernels longer than headCapacity (none when tailSegment is 0).
    int tailSegment = 0;     // its partition hop P, a multiple of blockSize
    int tailFirstTap = 0;    // the first tap it holds, >= P, a whole number of small partitions
    int tailStride = 0;
    std::unique_ptr<RealFFT> tailFft;  // 2 P
    AlignedFloats tailSpectrum, tailSum;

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

    AlignedFloats scratchSpectrum, scratchSplit, scratchSamples;   // transforms' work, a split spectrum, samples
    std::vector<float> fadeRamp, previousOutput, delayedInput;
};
