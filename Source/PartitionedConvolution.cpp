#include "PartitionedConvolution.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double fadeSeconds = 0.05;

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

int log2Of (int powerOfTwo)
{
    int order = 0;
    while ((1 << order) < powerOfTwo)
        ++order;
    return order;
}

/** acc += x h for split complex spectra of `bins` bins (re at [0, stride), im at [stride, 2 stride)). */
VANTOREL_VECTOR_CLONES
void multiplyAccumulate (float* acc, const float* x, const float* h, int bins, int stride) noexcept
{
    float* accRe = acc;
    float* accIm = acc + stride;
    const float* xRe = x;
    const float* xIm = x + stride;
    const float* hRe = h;
    const float* hIm = h + stride;

    for (int k = 0; k < bins; ++k)
    {
        accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
        accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
    }
}

VANTOREL_VECTOR_CLONES
void split (const float* interleaved, float* destination, int bins, int stride) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        destination[k] = interleaved[2 * k];
        destination[stride + k] = interleaved[2 * k + 1];
    }
}
/** spectrum (interleaved) = tail + x h, x, h and tail split. */
VANTOREL_VECTOR_CLONES
void combine (float* spectrum, const float* tail, const float* x, const float* h, int bins, int stride) noexcept
{
    const float* tailRe = tail;
    const float* tailIm = tail + stride;
    const float* xRe = x;
    const float* xIm = x + stride;
    const float* hRe = h;
    const float* hIm = h + stride;

    for (int k = 0; k < bins; ++k)
    {
        spectrum[2 * k] = tailRe[k] + (xRe[k] * hRe[k] - xIm[k] * hIm[k]);
        spectrum[2 * k + 1] = tailIm[k] + (xRe[k] * hIm[k] + xIm[k] * hRe[k]);
    }
}
} // namespace

//==============================================================================
/** One kernel with the history of the input it has heard. */
struct PartitionedConvolution::Engine
{
    std::vector<float> taps { 1.0f };
    int centre = 0;
    int numPartitions = 1;
    std::int64_t startSample = 0;   // input before this sample is silence to the engine

    AlignedFloats kernelSpectra;    // numPartitions spectra, scaled by 1 / fftSize
    AlignedFloats segments;         // spectra of the last input blocks, a ring
    AlignedFloats tail;             // the older blocks' part of the current block's output
    AlignedFloats inputBlock, output, overlap;
    int inputPos = 0;
    int currentSegment = 0;

    void allocate (int transformSize, int stride, int maxPartitions, int ringSegments, int maxTaps)
    {
        taps.reserve ((size_t) maxTaps);
        kernelSpectra.allocate ((size_t) (maxPartitions * 2 * stride));
        segments.allocate ((size_t) (ringSegments * 2 * stride));
        tail.allocate ((size_t) (2 * stride));
        inputBlock.allocate ((size_t) transformSize);
        output.allocate ((size_t) transformSize);
        overlap.allocate ((size_t) transformSize);
    }

    void clearState()
    {
        std::fill (segments.data(), segments.data() + segments.size(), 0.0f);
        std::fill (tail.data(), tail.data() + tail.size(), 0.0f);
        std::fill (inputBlock.data(), inputBlock.data() + inputBlock.size(), 0.0f);
        std::fill (output.data(), output.data() + output.size(), 0.0f);
        std::fill (overlap.data(), overlap.data() + overlap.size(), 0.0f);
        inputPos = 0;
        currentSegment = 0;
    }
};

PartitionedConvolution::PartitionedConvolution() : current (std::make_unique<Engine>()), previous (std::make_unique<Engine>()) {}
PartitionedConvolution::~PartitionedConvolution() = default;

void PartitionedConvolution::prepare (double newSampleRate, int maxBlockSize, int maxKernelSize)
{
    sampleRate = newSampleRate;
    blockSize = nextPowerOfTwo (std::max (1, maxBlockSize));
    fftSize = blockSize > 128 ? 2 * blockSize : 4 * blockSize;
    spectrumStride = (fftSize / 2 + 1 + 15) / 16 * 16;

    if (fft == nullptr || fft->getSize() != fftSize)
        fft = std::make_unique<RealFFT> (log2Of (fftSize));

    // The kernel in use survives a preparation (unless a newer one waits).
    std::vector<float> liveTaps = current->taps;
    const int liveCentre = current->centre;

    kernelCapacity = std::max ({ 1, maxKernelSize, (int) liveTaps.size(), hasPending ? pendingSize : 0 });
    const int hop = fftSize - blockSize;
    const int maxPartitions = (kernelCapacity + hop - 1) / hop;
    const int segmentsPerPartition = fftSize / blockSize - 1;

    for (auto* engine : { current.get(), previous.get() })
        engine->allocate (fftSize, spectrumStride, maxPartitions, maxPartitions * segmentsPerPartition, kernelCapacity);

    pendingTaps.reserve ((size_t) kernelCapacity);
    history.assign ((size_t) nextPowerOfTwo (kernelCapacity + std::max (1, maxBlockSize) + 1), 0.0f);
    scratchSpectrum.allocate ((size_t) (2 * spectrumStride));
    scratchSamples.allocate ((size_t) fftSize);
    fadeRamp.assign ((size_t) maxBlockSize, 0.0f);
    previousOutput.assign ((size_t) maxBlockSize, 0.0f);
    delayedInput.assign ((size_t) maxBlockSize, 0.0f);

    if (! hasPending)
    {
        pendingTaps = liveTaps;
        pendingSize = (int) liveTaps.size();
        pendingCentre = liveCentre;
        hasPending = true;
    }

    reset();
}

void PartitionedConvolution::reset()
{
    samplesHeard = 0;
    std::fill (history.begin(), history.end(), 0.0f);
    fading = false;

    if (hasPending)
        installPending (false);

    current->clearState();
    current->startSample = 0;
}

void PartitionedConvolution::ensureKernelCapacity (int numTaps)
{
    if (numTaps <= kernelCapacity)
        return;

    // Only a kernel longer than the prepared maximum gets here (never one of the plug-in's own
    // range): the filter is prepared again for it, which also forgets the input heard so far.
    prepare (sampleRate, std::max (1, (int) fadeRamp.size()), numTaps);
}

void PartitionedConvolution::loadKernel (const float* taps, int numTaps, int centre)
{
    numTaps = std::max (1, numTaps);

    if (fft != nullptr)
        ensureKernelCapacity (numTaps);

    pendingTaps.assign (taps, taps + numTaps);
    pendingSize = numTaps;
    pendingCentre = centre;
    hasPending = true;
}

int PartitionedConvolution::getCurrentKernelSize() const noexcept
{
    return (int) current->taps.size();
}

void PartitionedConvolution::installPending (bool withFade)
{
    if (withFade)
    {
        std::swap (current, previous);
        fading = true;
        fade.reset (sampleRate, fadeSeconds);
        fade.setCurrentAndTargetValue (1.0f);
        fade.setTargetValue (0.0f);
    }

    auto& engine = *current;
    engine.taps.assign (pendingTaps.begin(), pendingTaps.begin() + pendingSize);
    engine.centre = pendingCentre;
    hasPending = false;

    const int hop = fftSize - blockSize;
    const int numTaps = (int) engine.taps.size();
    engine.numPartitions = std::max (1, (numTaps + hop - 1) / hop);
    const float scale = 1.0f / (float) fftSize;

    for (int p = 0; p < engine.numPartitions; ++p)
    {
        auto* samples = scratchSamples.data();
        const int first = p * hop;
        const int count = std::min (hop, numTaps - first);
        std::fill (samples, samples + fftSize, 0.0f);
        for (int i = 0; i < count; ++i)
            samples[i] = engine.taps[(size_t) (first + i)] * scale;

        fft->forward (samples, scratchSpectrum.data());
        split (scratchSpectrum.data(), engine.kernelSpectra.data() + (size_t) (p * 2 * spectrumStride),
               fftSize / 2 + 1, spectrumStride);
    }

    engine.clearState();
    engine.startSample = samplesHeard;
}

//==============================================================================
void PartitionedConvolution::process (float* samples, int n) noexcept
{
    runEngines (samples, nullptr, n);
}

void PartitionedConvolution::processWithComplement (float* samples, float* complement, int n) noexcept
{
    runEngines (samples, complement, n);
}

void PartitionedConvolution::rememberInput (const float* samples, int n) noexcept
{
    const auto size = (std::int64_t) history.size();
    const auto start = (size_t) (samplesHeard & (size - 1));
    const auto first = std::min ((size_t) n, history.size() - start);
    std::memcpy (history.data() + start, samples, first * sizeof (float));
    std::memcpy (history.data(), samples + first, ((size_t) n - first) * sizeof (float));
}

void PartitionedConvolution::writeDelayed (const Engine& engine, float* destination, int n) const noexcept
{
    // The input centre samples ago; silence for what came before the engine took over.
    const auto size = (std::int64_t) history.size();
    const auto from = samplesHeard - engine.centre;
    const auto silent = (int) std::clamp<std::int64_t> (engine.startSample - from, 0, n);
    std::fill (destination, destination + silent, 0.0f);

    const auto start = (size_t) ((from + silent) & (size - 1));
    const auto count = (size_t) (n - silent);
    const auto first = std::min (count, history.size() - start);
    std::memcpy (destination + silent, history.data() + start, first * sizeof (float));
    std::memcpy (destination + silent + first, history.data(), (count - first) * sizeof (float));
}

void PartitionedConvolution::runEngine (Engine& engine, const float* in, float* out, int n) noexcept
{
    const RealFFT& transform = *fft;
    float* spectrum = scratchSpectrum.data();
    const int stride = spectrumStride;
    const int bins = fftSize / 2 + 1;
    const int segmentsPerPartition = fftSize / blockSize - 1;
    const int numSegments = (int) (engine.segments.size() / (size_t) (2 * stride));

    for (int done = 0; done < n;)
    {
        const int count = std::min (n - done, blockSize - engine.inputPos);
        std::memcpy (engine.inputBlock.data() + engine.inputPos, in + done, (size_t) count * sizeof (float));

        float* segment = engine.segments.data() + (size_t) (engine.currentSegment * 2 * stride);
        transform.forward (engine.inputBlock.data(), spectrum);
        split (spectrum, segment, bins, stride);

        // The older blocks' share is the same for every call within a block.
        if (engine.inputPos == 0)
        {
            std::fill (engine.tail.data(), engine.tail.data() + 2 * stride, 0.0f);
            int index = engine.currentSegment;

            for (int p = 1; p < engine.numPartitions; ++p)
            {
                index += segmentsPerPartition;
                if (index >= numSegments)
                    index -= numSegments;

                multiplyAccumulate (engine.tail.data(), engine.segments.data() + (size_t) (index * 2 * stride),
                                    engine.kernelSpectra.data() + (size_t) (p * 2 * stride), bins, stride);
            }
        }

        combine (spectrum, engine.tail.data(), segment, engine.kernelSpectra.data(), bins, stride);

        transform.inverseUnscaled (spectrum, engine.output.data());

        const float* y = engine.output.data() + engine.inputPos;
        const float* o = engine.overlap.data() + engine.inputPos;
        for (int i = 0; i < count; ++i)
            out[done + i] = y[i] + o[i];

        engine.inputPos += count;
        done += count;

        if (engine.inputPos == blockSize)
        {
            engine.inputPos = 0;
            std::fill (engine.inputBlock.data(), engine.inputBlock.data() + blockSize, 0.0f);

            float* full = engine.output.data();
            float* overlap = engine.overlap.data();
            for (int i = blockSize; i < fftSize - blockSize; ++i)
                full[i] += overlap[i];
            std::memcpy (overlap, full + blockSize, (size_t) (fftSize - blockSize) * sizeof (float));

            engine.currentSegment = engine.currentSegment > 0 ? engine.currentSegment - 1 : numSegments - 1;
        }
    }
}

void PartitionedConvolution::runEngines (float* samples, float* complement, int n) noexcept
{
    if (fft == nullptr || n <= 0)
        return;

    const int maxBlock = (int) fadeRamp.size();

    if (n > maxBlock)
    {
        for (int start = 0; start < n; start += maxBlock)
            runEngines (samples + start, complement != nullptr ? complement + start : nullptr,
                        std::min (maxBlock, n - start));
        return;
    }

    if (! fading && hasPending)
        installPending (true);

    rememberInput (samples, n);

    if (! fading)
    {
        if (complement != nullptr)
            writeDelayed (*current, complement, n);

        runEngine (*current, samples, samples, n);

        if (complement != nullptr)
            for (int i = 0; i < n; ++i)
                complement[i] -= samples[i];
    }
    else
    {
        for (int i = 0; i < n; ++i)
            fadeRamp[(size_t) i] = fade.getNextValue();

        // The framework's order: the old kernel first, into its own buffer, then the new one in place.
        runEngine (*previous, samples, previousOutput.data(), n);

        if (complement != nullptr)
        {
            writeDelayed (*current, complement, n);
            writeDelayed (*previous, delayedInput.data(), n);
        }

        runEngine (*current, samples, samples, n);

        for (int i = 0; i < n; ++i)
        {
            const float s = fadeRamp[(size_t) i];
            samples[i] = samples[i] * (-s + 1.0f) + previousOutput[(size_t) i] * s;
        }

        if (complement != nullptr)
            for (int i = 0; i < n; ++i)
            {
                const float s = fadeRamp[(size_t) i];
                complement[i] = (complement[i] * (-s + 1.0f) + delayedInput[(size_t) i] * s) - samples[i];
            }

        if (! fade.isSmoothing())
            fading = false;
    }

    samplesHeard += n;
}
