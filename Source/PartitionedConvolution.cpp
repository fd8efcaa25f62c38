#include "PartitionedConvolution.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double fadeSeconds = 0.05;

// The tail level's partitions: from 4 to 32 blocks, with transforms of at most 8192 points.
constexpr int shortestTailBlocks = 4, longestTailBlocks = 32, longestTailSegment = 4096;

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

//==============================================================================
// What the layout is chosen by: rough costs in ns, measured on x86-64 with FFTW's estimated plans
// and the vectorised products below. Only their ratios matter, and only roughly: they decide
// between layouts, never what is computed.

/** A forward and an inverse real FFT of the given size. */
double transformPairCost (int size)
{
    static constexpr double measured[] = { 100, 165, 257, 451, 828, 1830, 3530, 7890, 22200 }; // 32 ... 8192
    const int order = log2Of (size);
    if (order <= 5)
        return measured[0];
    if (order <= 13)
        return measured[order - 5];
    return measured[8] * (double) (size >> 13) * order / 13.0;
}

/** One spectrum product of a partition. */
double productCost (int bins) { return 12.0 + 0.2 * bins; }

/** Per sample: `taps` taps in partitions of `hop` taps run with FFTs of `size` once per `period` samples. */
double partitionedCost (int period, int size, int taps)
{
    if (taps <= 0)
        return 0.0;

    const int hop = size - period;
    const int partitions = (taps + hop - 1) / hop;
    return (transformPairCost (size) + partitions * productCost (size / 2 + 1)) / period;
}

struct Layout
{
    int headFftBlocks = 2; // the small partitions' FFT size, in blocks
    int tailSegment = 0;   // 0: small partitions only
    int tailFirstTap = 0;  // >= tailSegment, a whole number of small partitions
    int headCapacity = 0;  // longest kernel run by the small partitions alone

    double costFor (int blockSize, int taps) const
    {
        const int headSize = headFftBlocks * blockSize;
        if (tailSegment == 0 || taps <= headCapacity)
            return partitionedCost (blockSize, headSize, taps);

        return partitionedCost (blockSize, headSize, tailFirstTap)
             + partitionedCost (tailSegment, 2 * tailSegment, taps - tailFirstTap);
    }
};

/** The cheapest split for the longest kernel, and how long a kernel must be for the tail to pay. */
Layout chooseLayout (int blockSize, int capacity)
{
    Layout best { 2, 0, 0, capacity };
    double bestCost = best.costFor (blockSize, capacity);

    // FFTs of 4 blocks fit more taps per partition: for small blocks they cost little more than of 2.
    for (const int headFftBlocks : { 2, 4 })
    {
        const int headHop = (headFftBlocks - 1) * blockSize;
        const Layout alone { headFftBlocks, 0, 0, capacity };
        const double aloneCost = alone.costFor (blockSize, capacity);
        if (aloneCost < bestCost)
        {
            best = alone;
            bestCost = aloneCost;
        }

        for (int segment = shortestTailBlocks * blockSize;
             segment <= longestTailBlocks * blockSize && segment <= longestTailSegment; segment *= 2)
        {
            const int firstTap = (segment + headHop - 1) / headHop * headHop;
            if (firstTap >= capacity)
                break;

            Layout split { headFftBlocks, segment, firstTap, firstTap };
            const double cost = split.costFor (blockSize, capacity);
            if (cost < bestCost)
            {
                // Shorter kernels keep to the small partitions while those cost no more.
                while (split.headCapacity + headHop < capacity
                       && alone.costFor (blockSize, split.headCapacity + headHop)
                              <= split.costFor (blockSize, split.headCapacity + headHop) + 1.0e-9)
                    split.headCapacity += headHop;

                best = split;
                bestCost = cost;
            }
        }
    }

    return best;
}

/** acc += x h for split complex spectra of `bins` bins (re at [0, stride), im at [stride, 2 stride)),
    summed over Count pairs of spectra (xs[p], hs[p]) in order; with Accumulate false acc starts
    from zero: what adding to a cleared acc gives, bit for bit (the zero is added, so that a
    negative zero comes out positive). Several pairs in one pass load and store acc once: the
    same additions in the same order as one pass per pair.
    WithNewest: the sum is not stored; spectrum (split too) gets it plus x h instead, what
    combine would form from the stored sum, bit for bit. */
template <bool Accumulate, int Count, bool WithNewest>
VANTOREL_INLINE_IN_CLONES void spectrumProducts (float* __restrict acc, float* __restrict spectrum, const float* const* xs,
                                                 const float* const* hs, const float* x, const float* h,
                                                 int bins, int stride) noexcept
{
    float* __restrict accRe = acc;
    float* __restrict accIm = acc + stride;
    for (int k = 0; k < bins; ++k)
    {
        float sumRe = Accumulate ? accRe[k] : 0.0f;
        float sumIm = Accumulate ? accIm[k] : 0.0f;

        for (int p = 0; p < Count; ++p)
        {
            const float* xp = xs[p];
            const float* hp = hs[p];
            const float re = xp[k] * hp[k] - xp[stride + k] * hp[stride + k];
            const float im = xp[k] * hp[stride + k] + xp[stride + k] * hp[k];
            sumRe = sumRe + re;
            sumIm = sumIm + im;
        }

        if constexpr (WithNewest)
        {
            spectrum[k] = sumRe + (x[k] * h[k] - x[stride + k] * h[stride + k]);
            spectrum[stride + k] = sumIm + (x[k] * h[stride + k] + x[stride + k] * h[k]);
        }
        else
        {
            accRe[k] = sumRe;
            accIm[k] = sumIm;
        }
    }
}

/** spectrumProducts for count (0 ... 4; 1 ... 4 without WithNewest) pairs of spectra. */
template <bool WithNewest>
VANTOREL_INLINE_IN_CLONES void productsOfCount (float* acc, float* spectrum, const float* const* xs, const float* const* hs,
                                                int count, bool accumulate, const float* x, const float* h,
                                                int bins, int stride) noexcept
{
    switch (count + (accumulate ? 5 : 0))
    {
        case 0:  spectrumProducts<false, 0, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 1:  spectrumProducts<false, 1, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 2:  spectrumProducts<false, 2, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 3:  spectrumProducts<false, 3, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 4:  spectrumProducts<false, 4, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 5:  spectrumProducts<true, 0, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 6:  spectrumProducts<true, 1, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 7:  spectrumProducts<true, 2, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        case 8:  spectrumProducts<true, 3, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
        default: spectrumProducts<true, 4, WithNewest> (acc, spectrum, xs, hs, x, h, bins, stride); break;
    }
}

/** acc (+)= the products of count (1 ... 4) pairs of spectra in one pass. */
VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void multiplyPartitions (float* acc, const float* const* xs, const float* const* hs, int count, bool accumulate,
                         int bins, int stride) noexcept
{
    productsOfCount<false> (acc, nullptr, xs, hs, count, accumulate, nullptr, nullptr, bins, stride);
}

/** spectrum = (acc or zero) + the products of count (0 ... 4) pairs of spectra + x h, in one pass. */
VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void multiplyPartitionsWithNewest (float* spectrum, const float* acc, const float* const* xs, const float* const* hs,
                                   int count, bool accumulate, const float* x, const float* h, int bins, int stride) noexcept
{
    productsOfCount<true> (const_cast<float*> (acc), spectrum, xs, hs, count, accumulate, x, h, bins, stride);
}

/** Sums the products of spectra pairs into acc (the first pair's product replaces what acc
    held), handing them on four at a time. */
class PartitionProducts
{
public:
    PartitionProducts (float* destination, int numBins, int spectrumStride) noexcept
        : acc (destination), bins (numBins), stride (spectrumStride) {}

    void add (const float* x, const float* h) noexcept
    {
        xs[queued] = x;
        hs[queued] = h;
        if (++queued == 4)
            flush();
    }

    void flush() noexcept
    {
        if (queued == 0)
            return;

        multiplyPartitions (acc, xs, hs, queued, accumulate, bins, stride);
        accumulate = true;
        queued = 0;
    }

    /** Instead of a last flush: the sum plus x h goes into spectrum (split), as combine
        would form it from the flushed sum; acc is then left without the products still queued. */
    void finishWithNewest (float* spectrum, const float* x, const float* h) noexcept
    {
        multiplyPartitionsWithNewest (spectrum, acc, xs, hs, queued, accumulate, x, h, bins, stride);
        queued = 0;
    }

private:
    float* acc;
    int bins, stride;
    const float* xs[4] {};
    const float* hs[4] {};
    int queued = 0;
    bool accumulate = false;
};

/** spectrum = tail + x h, all split. */
VANTOREL_VECTOR_CLONES VANTOREL_FUSED
void combine (float* __restrict spectrum, const float* tail, const float* x, const float* h, int bins, int stride) noexcept
{
    const float* tailRe = tail;
    const float* tailIm = tail + stride;
    const float* xRe = x;
    const float* xIm = x + stride;
    const float* hRe = h;
    const float* hIm = h + stride;
    float* __restrict spectrumRe = spectrum;
    float* __restrict spectrumIm = spectrum + stride;

    for (int k = 0; k < bins; ++k)
    {
        spectrumRe[k] = tailRe[k] + (xRe[k] * hRe[k] - xIm[k] * hIm[k]);
        spectrumIm[k] = tailIm[k] + (xRe[k] * hIm[k] + xIm[k] * hRe[k]);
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
    AlignedFloats inputBlock;
    // The inverse transforms of this block's input and of the block before, whose part from
    // the hop on is the overlap still due: the two swap places at each block's end (no copy).
    AlignedFloats outputs[2];
    int newest = 0;
    int inputPos = 0;
    int currentSegment = 0;

    // The tail level: partitions of P taps from tailFirstTap on, run once per P input samples.
    int numTailPartitions = 0;
    AlignedFloats tailKernelSpectra;  // scaled by 1 / (2 P)
    AlignedFloats tailSegments;       // spectra of the last input segments, a ring
    AlignedFloats tailInput;          // the segment being heard, then P zeros
    AlignedFloats tailOutput;         // the tail's output, a ring indexed by the engine's position
    int tailInputPos = 0, tailCurrentSegment = 0, tailOutputPos = 0;

    void allocateTail (int segmentSize, int stride, int maxPartitions, int outputRing)
    {
        tailKernelSpectra.allocate ((size_t) (maxPartitions * 2 * stride));
        tailSegments.allocate ((size_t) (maxPartitions * 2 * stride));
        tailInput.allocate ((size_t) (segmentSize > 0 ? 2 * segmentSize : 0));
        tailOutput.allocate ((size_t) outputRing);
    }

    void allocate (int transformSize, int stride, int maxPartitions, int ringSegments, int maxTaps)
    {
        taps.reserve ((size_t) maxTaps);
        kernelSpectra.allocate ((size_t) (maxPartitions * 2 * stride));
        segments.allocate ((size_t) (ringSegments * 2 * stride));
        tail.allocate ((size_t) (2 * stride));
        inputBlock.allocate ((size_t) transformSize);
        for (auto& o : outputs)
            o.allocate ((size_t) transformSize);
    }

    float* output() noexcept { return outputs[newest].data(); }
    const float* overlapFrom (int hop) const noexcept { return outputs[1 - newest].data() + hop; }

    void clearState()
    {
        std::fill (segments.data(), segments.data() + segments.size(), 0.0f);
        std::fill (tail.data(), tail.data() + tail.size(), 0.0f);
        std::fill (inputBlock.data(), inputBlock.data() + inputBlock.size(), 0.0f);
        for (auto& o : outputs)
            std::fill (o.data(), o.data() + o.size(), 0.0f);
        newest = 0;
        inputPos = 0;
        currentSegment = 0;

        if (numTailPartitions > 0)
        {
            std::fill (tailSegments.data(), tailSegments.data() + tailSegments.size(), 0.0f);
            std::fill (tailInput.data(), tailInput.data() + tailInput.size(), 0.0f);
            std::fill (tailOutput.data(), tailOutput.data() + tailOutput.size(), 0.0f);
        }

        tailInputPos = 0;
        tailCurrentSegment = 0;
        tailOutputPos = 0;
    }
};

PartitionedConvolution::PartitionedConvolution() : current (std::make_unique<Engine>()), previous (std::make_unique<Engine>()) {}
PartitionedConvolution::~PartitionedConvolution() = default;

void PartitionedConvolution::prepare (double newSampleRate, int maxBlockSize, int maxKernelSize)
{
    sampleRate = newSampleRate;
    blockSize = nextPowerOfTwo (std::max (1, maxBlockSize));

    // The kernel in use survives a preparation (unless a newer one waits).
    std::vector<float> liveTaps = current->taps;
    const int liveCentre = current->centre;

    kernelCapacity = std::max ({ 1, maxKernelSize, (int) liveTaps.size(), hasPending ? pendingSize : 0 });

    // Small partitions fed one block at a time; with long kernels, also a tail level where it pays.
    const auto layout = chooseLayout (blockSize, kernelCapacity);
    fftSize = layout.headFftBlocks * blockSize;
    tailSegment = layout.tailSegment;
    tailFirstTap = layout.tailFirstTap;
    headCapacity = layout.headCapacity;

    spectrumStride = (fftSize / 2 + 1 + 15) / 16 * 16;
    tailStride = tailSegment > 0 ? (tailSegment + 1 + 15) / 16 * 16 : 0;

    if (fft == nullptr || fft->getSize() != fftSize)
        fft = std::make_unique<RealFFT> (log2Of (fftSize));

    if (tailSegment == 0)
        tailFft.reset();
    else if (tailFft == nullptr || tailFft->getSize() != 2 * tailSegment)
        tailFft = std::make_unique<RealFFT> (log2Of (2 * tailSegment));

    const int hop = fftSize - blockSize;
    const int maxPartitions = (headCapacity + hop - 1) / hop;
    const int segmentsPerPartition = fftSize / blockSize - 1;
    const int maxTailPartitions = tailSegment > 0 ? (kernelCapacity - tailFirstTap + tailSegment - 1) / tailSegment : 0;
    const int tailOutputRing = tailSegment > 0 ? nextPowerOfTwo (tailFirstTap + tailSegment) : 0;

    for (auto* engine : { current.get(), previous.get() })
    {
        engine->allocate (fftSize, spectrumStride, maxPartitions, maxPartitions * segmentsPerPartition, kernelCapacity);
        engine->allocateTail (tailSegment, tailStride, maxTailPartitions, tailOutputRing);
        engine->numTailPartitions = 0;
    }

    pendingTaps.reserve ((size_t) kernelCapacity);
    history.assign ((size_t) nextPowerOfTwo (kernelCapacity + std::max (1, maxBlockSize) + 1), 0.0f);
    scratchSpectrum.allocate ((size_t) (2 * std::max (spectrumStride, tailStride)));
    scratchSplit.allocate ((size_t) (2 * std::max (spectrumStride, tailStride)));
    scratchSamples.allocate ((size_t) std::max (fftSize, 2 * tailSegment));
    tailSum.allocate ((size_t) (2 * tailStride));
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

int PartitionedConvolution::transformPartitions (const std::vector<float>& taps, int first, int last, int partitionSize,
                                                const RealFFT& transform, int stride, float* spectra)
{
    const int size = transform.getSize();
    const int numPartitions = std::max (1, (last - first + partitionSize - 1) / partitionSize);
    const float scale = 1.0f / (float) size;
    float* samples = scratchSamples.data();

    for (int p = 0; p < numPartitions; ++p)
    {
        const int from = first + p * partitionSize;
        const int count = std::clamp (last - from, 0, partitionSize);
        std::fill (samples, samples + size, 0.0f);
        for (int i = 0; i < count; ++i)
            samples[i] = taps[(size_t) (from + i)] * scale;

        transform.forwardSplit (samples, scratchSpectrum.data(), spectra + (size_t) (p * 2 * stride), stride);
    }

    return numPartitions;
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

    const int numTaps = (int) engine.taps.size();
    const bool useTail = numTaps > headCapacity;
    const int headTaps = useTail ? tailFirstTap : numTaps;

    engine.numPartitions = transformPartitions (engine.taps, 0, headTaps, fftSize - blockSize, *fft, spectrumStride,
                                                engine.kernelSpectra.data());
    engine.numTailPartitions = useTail ? transformPartitions (engine.taps, tailFirstTap, numTaps, tailSegment, *tailFft,
                                                              tailStride, engine.tailKernelSpectra.data())
                                       : 0;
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
    // std::copy makes no library call for the second part, which is empty except at the ring's end.
    std::copy (samples, samples + first, history.data() + start);
    std::copy (samples + first, samples + n, history.data());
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
    std::copy (history.data() + start, history.data() + start + first, destination + silent);
    std::copy (history.data(), history.data() + (count - first), destination + silent + first);
}

void PartitionedConvolution::runEngine (Engine& engine, const float* in, float* out, int n) noexcept
{
    const RealFFT& transform = *fft;
    float* work = scratchSpectrum.data();
    float* spectrum = scratchSplit.data();
    const int stride = spectrumStride;
    const int bins = fftSize / 2 + 1;
    const int segmentsPerPartition = fftSize / blockSize - 1;
    const int numSegments = (int) (engine.segments.size() / (size_t) (2 * stride));

    for (int done = 0; done < n;)
    {
        const int count = std::min (n - done, blockSize - engine.inputPos);
        std::memcpy (engine.inputBlock.data() + engine.inputPos, in + done, (size_t) count * sizeof (float));

        // A block that arrives in parts is transformed after each part with the rest still silent.
        // (What lies beyond the block in the transform's input is never written.)
        if (engine.inputPos == 0 && count < blockSize)
            std::fill (engine.inputBlock.data() + count, engine.inputBlock.data() + blockSize, 0.0f);

        // Copied before out (which may be in) is written.
        if (engine.numTailPartitions > 0)
            std::memcpy (engine.tailInput.data() + engine.tailInputPos, in + done, (size_t) count * sizeof (float));

        float* segment = engine.segments.data() + (size_t) (engine.currentSegment * 2 * stride);
        transform.forwardSplit (engine.inputBlock.data(), work, segment, stride);

        // The older blocks' share is the same for every call within a block. A whole block is
        // heard in one call (the usual case) and its share goes straight into the spectrum with
        // the newest block's; a block heard in parts keeps its share for the calls to come.
        // With one partition the tail stays as clearState left it when the kernel came in: silent.
        const bool wholeBlock = engine.inputPos == 0 && count == blockSize;

        if (engine.inputPos == 0)
        {
            int index = engine.currentSegment;
            PartitionProducts products (engine.tail.data(), bins, stride);

            for (int p = 1; p < engine.numPartitions; ++p)
            {
                index += segmentsPerPartition;
                if (index >= numSegments)
                    index -= numSegments;

                products.add (engine.segments.data() + (size_t) (index * 2 * stride),
                              engine.kernelSpectra.data() + (size_t) (p * 2 * stride));
            }

            if (wholeBlock)
                products.finishWithNewest (spectrum, segment, engine.kernelSpectra.data());
            else
                products.flush();
        }

        if (! wholeBlock)
            combine (spectrum, engine.tail.data(), segment, engine.kernelSpectra.data(), bins, stride);

        transform.inverseSplitUnscaled (spectrum, stride, work, engine.output());

        vmath::add (out + done, engine.output() + engine.inputPos, engine.overlapFrom (blockSize) + engine.inputPos, count);

        // Segments end on block boundaries, so a chunk never straddles one.
        if (engine.numTailPartitions > 0)
        {
            addTailOutput (engine, out + done, count);
            engine.tailInputPos += count;

            if (engine.tailInputPos == tailSegment)
            {
                runTail (engine);
                engine.tailInputPos = 0;
            }
        }

        engine.inputPos += count;
        done += count;

        if (engine.inputPos == blockSize)
        {
            engine.inputPos = 0;

            // The overlap still due from the block before joins this block's; from the next
            // block on, this block's output from the hop on is the overlap.
            float* full = engine.output();
            const float* overlap = engine.overlapFrom (blockSize);
            for (int i = blockSize; i < fftSize - blockSize; ++i)
                full[i] += overlap[i];
            engine.newest = 1 - engine.newest;

            engine.currentSegment = engine.currentSegment > 0 ? engine.currentSegment - 1 : numSegments - 1;
        }
    }
}

void PartitionedConvolution::addTailOutput (Engine& engine, float* out, int n) noexcept
{
    float* ring = engine.tailOutput.data();
    const int size = (int) engine.tailOutput.size();
    const int first = std::min (n, size - engine.tailOutputPos);

    // Read once, then cleared for the segments to come.
    vmath::add (out, out, ring + engine.tailOutputPos, first);
    std::fill (ring + engine.tailOutputPos, ring + engine.tailOutputPos + first, 0.0f);
    vmath::add (out + first, out + first, ring, n - first);
    std::fill (ring, ring + (n - first), 0.0f);

    engine.tailOutputPos = (engine.tailOutputPos + n) & (size - 1);
}

void PartitionedConvolution::runTail (Engine& engine) noexcept
{
    // The segment just heard began P samples ago, and the tail's taps start at tailFirstTap >= P:
    // its output is due no earlier than now.
    const RealFFT& transform = *tailFft;
    const int stride = tailStride;
    const int bins = tailSegment + 1;
    const int numSegments = (int) (engine.tailSegments.size() / (size_t) (2 * stride));
    float* work = scratchSpectrum.data();
    float* spectrum = scratchSplit.data();

    float* segment = engine.tailSegments.data() + (size_t) (engine.tailCurrentSegment * 2 * stride);
    transform.forwardSplit (engine.tailInput.data(), work, segment, stride);

    int index = engine.tailCurrentSegment;
    PartitionProducts products (tailSum.data(), bins, stride);

    for (int p = 1; p < engine.numTailPartitions; ++p)
    {
        if (++index == numSegments)
            index = 0;

        products.add (engine.tailSegments.data() + (size_t) (index * 2 * stride),
                      engine.tailKernelSpectra.data() + (size_t) (p * 2 * stride));
    }

    products.finishWithNewest (spectrum, segment, engine.tailKernelSpectra.data());

    float* samples = scratchSamples.data();
    transform.inverseSplitUnscaled (spectrum, stride, work, samples);

    float* ring = engine.tailOutput.data();
    const int size = (int) engine.tailOutput.size();
    const int start = (engine.tailOutputPos + tailFirstTap - tailSegment) & (size - 1);
    const int count = 2 * tailSegment - 1;  // a segment's output
    const int first = std::min (count, size - start);

    vmath::add (ring + start, ring + start, samples, first);
    vmath::add (ring, ring, samples + first, count - first);

    engine.tailCurrentSegment = engine.tailCurrentSegment > 0 ? engine.tailCurrentSegment - 1 : numSegments - 1;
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
            vmath::subtract (complement, samples, n);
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
