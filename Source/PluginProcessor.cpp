#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "DSPhelper.h"
#include "InputGuard.h"
#include "StateCodec.h"
#include "VectorMath.h"

#include <cmath>
#include <cstring>

namespace
{
    // value-to-text: the value with a fixed number of decimals, the unit glued on.
    std::function<juce::String (float, int)> textWith (int decimals, const char* suffix)
    {
        return [decimals, suffix] (float value, int) { return juce::String ((double) value, decimals) + suffix; };
    }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                          float start, float end, float interval, float skew,
                                                          float defaultValue, int decimals, const char* suffix)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            juce::NormalisableRange<float> (start, end, interval, skew),
                                                            defaultValue, juce::String(),
                                                            juce::AudioProcessorParameter::genericParameter,
                                                            textWith (decimals, suffix), nullptr);
    }

    /** The oscilloscope's rings of slots, as updateScope hands them over. */
    struct ScopeRing
    {
        std::atomic<float>* highest[2];
        std::atomic<float>* lowest[2];
        int numSlots;
        int samplesPerSlot;
        int channelsToReset;   // every prepared channel's slot is reset when the ring moves on
    };

    struct Extremes
    {
        float highest, lowest;
    };

    /** Folds the largest and smallest of n samples into e (NaNs are passed over, as std::max and
        std::min pass over them as their second argument). A slot holds 8 to 33 samples: eight
        lanes at a time, the last eight loaded again where they overlap the ones before (an
        extreme counted twice is still the extreme), then one reduction. */
    VANTOREL_INLINE_IN_CLONES
    Extremes foldExtremes (const float* v, int n, Extremes e) noexcept
    {
        float highest = e.highest, lowest = e.lowest;
        int i = 0;

       #if defined (__GNUC__)
        using Float8 = float __attribute__ ((vector_size (32)));
        using Float4 = float __attribute__ ((vector_size (16)));
        // Lane by lane what std::max and std::min give.
        const auto larger = [] (auto a, auto b) { return a < b ? b : a; };
        const auto smaller = [] (auto a, auto b) { return b < a ? b : a; };
        const auto load = [v] (int at) { Float8 x; std::memcpy (&x, v + at, sizeof x); return x; };

        if (n >= 8)
        {
            // Every lane starts from the running extremes, which are never NaN, so that a NaN
            // is always the second operand and passed over.
            Float8 high = { highest, highest, highest, highest, highest, highest, highest, highest };
            Float8 low = { lowest, lowest, lowest, lowest, lowest, lowest, lowest, lowest };

            for (; i + 8 <= n; i += 8)
            {
                const Float8 x = load (i);
                high = larger (high, x);
                low = smaller (low, x);
            }

            if (i < n)
            {
                const Float8 x = load (n - 8);
                high = larger (high, x);
                low = smaller (low, x);
                i = n;
            }

            // The halves folded onto each other three times leave the extremes in lane 0.
            Float4 high4 = larger (__builtin_shufflevector (high, high, 0, 1, 2, 3), __builtin_shufflevector (high, high, 4, 5, 6, 7));
            Float4 low4 = smaller (__builtin_shufflevector (low, low, 0, 1, 2, 3), __builtin_shufflevector (low, low, 4, 5, 6, 7));
            high4 = larger (high4, __builtin_shufflevector (high4, high4, 2, 3, 0, 1));
            low4 = smaller (low4, __builtin_shufflevector (low4, low4, 2, 3, 0, 1));
            high4 = larger (high4, __builtin_shufflevector (high4, high4, 1, 0, 3, 2));
            low4 = smaller (low4, __builtin_shufflevector (low4, low4, 1, 0, 3, 2));
            highest = high4[0];
            lowest = low4[0];
        }
       #endif

        for (; i < n; ++i)
        {
            highest = std::max (highest, v[i]);
            lowest = std::min (lowest, v[i]);
        }

        return { highest, lowest };
    }

   #if defined (__GNUC__)
    /** foldExtremes of two channels' n samples (n >= 8) at once: the same comparisons in the
        same order for each, with the last reductions of both in one register. */
    VANTOREL_INLINE_IN_CLONES
    void foldExtremesOfTwo (const float* v0, const float* v1, int n, Extremes* e) noexcept
    {
        using Float8 = float __attribute__ ((vector_size (32)));
        const auto larger = [] (auto a, auto b) { return a < b ? b : a; };
        const auto smaller = [] (auto a, auto b) { return b < a ? b : a; };
        const auto load = [] (const float* v, int at) { Float8 x; std::memcpy (&x, v + at, sizeof x); return x; };
        const auto broadcast = [] (float x) { return Float8 { x, x, x, x, x, x, x, x }; };

        Float8 high0 = broadcast (e[0].highest), low0 = broadcast (e[0].lowest);
        Float8 high1 = broadcast (e[1].highest), low1 = broadcast (e[1].lowest);

        const auto foldAt = [&] (int at)
        {
            const Float8 x0 = load (v0, at), x1 = load (v1, at);
            high0 = larger (high0, x0);
            low0 = smaller (low0, x0);
            high1 = larger (high1, x1);
            low1 = smaller (low1, x1);
        };

        // Up to 16 samples (the slots at rates up to 96 kHz): the eight from 0 and the eight
        // that end at n, as foldExtremes takes them (for n = 8, folding the same eight twice
        // changes nothing).
        if (n <= 16)
        {
            foldAt (0);
            foldAt (n - 8);
        }
        else
        {
            int i = 0;
            for (; i + 8 <= n; i += 8)
                foldAt (i);

            if (i < n)
                foldAt (n - 8);
        }

        // foldExtremes' three halvings, channel 0 in lanes 0 - 3, channel 1 in lanes 4 - 7.
        Float8 high = larger (__builtin_shufflevector (high0, high1, 0, 1, 2, 3, 8, 9, 10, 11),
                              __builtin_shufflevector (high0, high1, 4, 5, 6, 7, 12, 13, 14, 15));
        Float8 low = smaller (__builtin_shufflevector (low0, low1, 0, 1, 2, 3, 8, 9, 10, 11),
                              __builtin_shufflevector (low0, low1, 4, 5, 6, 7, 12, 13, 14, 15));
        high = larger (high, __builtin_shufflevector (high, high, 2, 3, 0, 1, 6, 7, 4, 5));
        low = smaller (low, __builtin_shufflevector (low, low, 2, 3, 0, 1, 6, 7, 4, 5));
        high = larger (high, __builtin_shufflevector (high, high, 1, 0, 3, 2, 5, 4, 7, 6));
        low = smaller (low, __builtin_shufflevector (low, low, 1, 0, 3, 2, 5, 4, 7, 6));
        e[0] = { high[0], low[0] };
        e[1] = { high[4], low[4] };
    }
   #endif

    /** Folds n samples of each channel into the ring, slot by slot: the largest and smallest of
        each stretch (NaNs are passed over, as std::max and std::min pass over them as their
        second argument), kept in registers until the slot is full or the samples end, and stored
        once per stretch. */
    template <int Channels>
    VANTOREL_INLINE_IN_CLONES
    void foldIntoRing (const float* const* bands, int n, const ScopeRing& ring, int& filled, std::atomic<int>& writePos) noexcept
    {
        // Local copies, which the stores into the ring cannot alias.
        const ScopeRing r = ring;
        int pos = writePos.load (std::memory_order_relaxed), count = filled;
        const float* band[std::max (1, Channels)];
        Extremes extremes[std::max (1, Channels)];

        for (int ch = 0; ch < Channels; ++ch)
        {
            band[ch] = bands[ch];
            extremes[ch] = { r.highest[ch][pos].load (std::memory_order_relaxed),
                             r.lowest[ch][pos].load (std::memory_order_relaxed) };
        }

        // The slot's extremes into the ring, and the ring moved on to a fresh slot.
        const auto storeSlot = [&]
        {
            for (int ch = 0; ch < Channels; ++ch)
            {
                r.highest[ch][pos].store (extremes[ch].highest, std::memory_order_relaxed);
                r.lowest[ch][pos].store (extremes[ch].lowest, std::memory_order_relaxed);
            }
        };

        const auto moveToNextSlot = [&]
        {
            pos = pos + 1 < r.numSlots ? pos + 1 : 0;

            for (int ch = 0; ch < r.channelsToReset; ++ch)
            {
                r.highest[ch][pos].store (-0.55f, std::memory_order_relaxed);
                r.lowest[ch][pos].store (0.55f, std::memory_order_relaxed);
            }

            for (int ch = 0; ch < Channels; ++ch)
                extremes[ch] = { -0.55f, 0.55f };

            writePos.store (pos, std::memory_order_release);
        };

        for (int i = 0; i < n;)
        {
           #if defined (__GNUC__)
            // Two channels, slots of eight samples or more, a slot from its start to its end:
            // both channels at once, slot after slot.
            if constexpr (Channels == 2)
            if (count == 0 && r.samplesPerSlot >= 8)
            {
                for (; n - i >= r.samplesPerSlot; i += r.samplesPerSlot)
                {
                    foldExtremesOfTwo (band[0] + i, band[1] + i, r.samplesPerSlot, extremes);
                    storeSlot();
                    moveToNextSlot();
                }

                if (i == n)
                    break;
            }
           #endif

            const int run = std::min (n - i, std::max (1, r.samplesPerSlot - count));

           #if defined (__GNUC__) && ! defined (__clang__)
            #pragma GCC unroll 2
           #endif
            for (int ch = 0; ch < Channels; ++ch)
                extremes[ch] = foldExtremes (band[ch] + i, run, extremes[ch]);

            storeSlot();
            i += run;
            count += run;

            if (count >= r.samplesPerSlot)
            {
                count -= r.samplesPerSlot;
                moveToNextSlot();
            }
        }

        filled = count;
    }

    VANTOREL_VECTOR_CLONES
    void foldIntoRing (const float* const* bands, int channels, int n, const ScopeRing& ring, int& filled,
                       std::atomic<int>& writePos) noexcept
    {
        // Without channels the ring still moves on, so that the display keeps scrolling.
        if (channels == 2)
            foldIntoRing<2> (bands, n, ring, filled, writePos);
        else if (channels == 1)
            foldIntoRing<1> (bands, n, ring, filled, writePos);
        else
            foldIntoRing<0> (bands, n, ring, filled, writePos);
    }

    /** Left and right into mid and side. */
    VANTOREL_VECTOR_CLONES
    void encodeMidSide (const float* left, const float* right, float* mid, float* side, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            side[i] = (left[i] - right[i]) * 0.5f;
            mid[i] = (right[i] + left[i]) * 0.5f;
        }
    }

    /** Mid and side (the low bands, plus the high bands unless highMid is null) back into left
        and right. The sums start from zero, as they would in a cleared buffer (so that a negative
        zero comes out positive). */
    VANTOREL_VECTOR_CLONES
    void decodeMidSide (const float* lowMid, const float* lowSide, const float* highMid, const float* highSide,
                        float* left, float* right, int n) noexcept
    {
        if (highMid == nullptr)
        {
            for (int i = 0; i < n; ++i)
            {
                const float m = 0.0f + lowMid[i], s = 0.0f + lowSide[i];
                right[i] = m - s;
                left[i] = s + m;
            }
            return;
        }

        for (int i = 0; i < n; ++i)
        {
            const float m = (0.0f + lowMid[i]) + highMid[i], s = (0.0f + lowSide[i]) + highSide[i];
            right[i] = m - s;
            left[i] = s + m;
        }
    }
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout VantorelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeFloat ("comp",    "Compression",         0.0f,  100.0f, 1.0f, 1.0f, 55.0f, 0, "%"),
                makeFloat ("attack",  "Attack",              0.1f,  75.0f,  0.1f, 0.6f, 65.0f, 1, "ms"),
                makeFloat ("release", "Release",             10.0f, 300.0f, 0.2f, 0.6f, 62.0f, 1, "ms"),
                makeFloat ("floor",   "Range",               0.0f,  6.0f,   0.1f, 1.0f, 1.5f,  1, "dB"),
                makeFloat ("compmix", "Dynamics Mix",        0.0f,  100.0f, 1.0f, 1.0f, 33.0f, 0, "%"),
                makeFloat ("sat",     "Saturation",          0.0f,  100.0f, 1.0f, 1.0f, 50.0f, 0, "%"),
                makeFloat ("satmix",  "Saturation Mix",      0.0f,  100.0f, 1.0f, 1.0f, 33.0f, 0, "%"),
                makeFloat ("XOfreq",  "Crossover Frequency", 50.0f, 300.0f, 1.0f, 0.5f, 73.0f, 0, "Hz"),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "solo", 0 }, "Solo Bass", false),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 0 }, "Bypass", false));
    return layout;
}

const juce::StringArray& VantorelAudioProcessor::parameterIDs()
{
    static const juce::StringArray ids { "comp", "attack", "release", "floor", "compmix",
                                         "sat", "satmix", "XOfreq", "solo", "bypass" };
    return ids;
}

juce::AudioProcessor::BusesProperties VantorelAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

//==============================================================================
VantorelAudioProcessor::VantorelAudioProcessor()
    : AudioProcessor (makeBusesProperties()),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    for (auto& id : parameterIDs())
        parameters.addParameterListener (id, this);
}

VantorelAudioProcessor::~VantorelAudioProcessor() = default;

const juce::String VantorelAudioProcessor::getName() const { return "Vantorel"; }

//==============================================================================
void VantorelAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const int newChannels = juce::jlimit (0, maxChannels, getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0);
    const int newBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    if (newSampleRate != sampleRate || newChannels != numChannels || newBlockSize != blockSize)
        needsReprepare = 1;

    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    numChannels = newChannels;

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        compressors[ch].prepareFixedSettings();
        highBandDelays[ch].setMaximumDelayInSamples (8192);
    }

    if (prepared == 1 && needsReprepare == 0)
        return;

    dryBuffer.setSize (numChannels, blockSize);

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) blockSize, 1 };

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        lowBuffers[ch].setSize (1, blockSize);
        highBuffers[ch].setSize (1, blockSize);
    }

    prepareConvolutions (monoSpec);

    // Room for the longest kernels of the crossover's range, so that a change never allocates.
    const float lowestCrossover = parameters.getParameterRange ("XOfreq").start;
    const float invRate = 1.0f / juce::jmax ((float) sampleRate, 1.0f);
    const int longestKernel = qDSP::WindowedSincLength (lowestCrossover * invRate);
    const int longestSecondKernel = qDSP::WindowedSincLength (lowestCrossover * xo2Ratio * invRate);

    for (auto* kernel : { &designedLow, &designedHigh })
        kernel->setSize (1, longestKernel, false, false, true);
    for (auto* kernel : { &designedLow2, &designedHigh2 })
        kernel->setSize (1, longestSecondKernel, false, false, true);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        crossoverFilters[ch].prepare (sampleRate, blockSize, longestKernel);
        secondLowPassFilters[ch].prepare (sampleRate, blockSize, longestSecondKernel);
    }

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        compressors[ch].prepare (sampleRate, blockSize);

    // Everything the kernel design needs is ready, so even the very first
    // preparation builds the kernels and reports the real latency at once.
    prepared = 1;
    RefreshParams();
    paramsInitialised = 1;

    // Preparing again makes the kernels just handed over live straight away.
    prepareConvolutions (monoSpec);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        highBandDelays[ch].reset();
        highBandDelays[ch].prepare (monoSpec);
    }

    dryDelay.reset();
    dryDelay.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) juce::jmax (1, numChannels) });

    scopeSamplesPerSlot = (int) std::ceil ((float) sampleRate * 0.00016666668f);

    makeup.prepare (numChannels, sampleRate, blockSize, 8.0f, 10.0f, -10.0f, 0.1f);

    applyLatency();
    latencyUpdatePending = 0;
    needsReprepare = 0;
}

void VantorelAudioProcessor::prepareConvolutions (const juce::dsp::ProcessSpec& monoSpec)
{
    // The framework's convolutions keep the kernels loaded, but the audio runs through
    // crossoverFilters and secondLowPassFilters: their buffers need not grow with the host's
    // block (at 4096-sample blocks they would hold most of the processor's memory).
    auto kernelHolderSpec = monoSpec;
    kernelHolderSpec.maximumBlockSize = juce::jmin (monoSpec.maximumBlockSize, (juce::uint32) 512);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        for (auto* conv : { &xoLowPass[ch], &xoHighPass[ch], &xo2LowPass[ch], &xo2HighPass[ch] })
            conv->prepare (kernelHolderSpec);

        // Like the framework's preparation: the newest kernels, no history, no fade.
        crossoverFilters[ch].reset();
        secondLowPassFilters[ch].reset();
    }
}

void VantorelAudioProcessor::applyLatency()
{
    latencySamples = xo2KernelDelay + xoKernelDelay;
    latencyRounded = std::nearbyint (latencySamples);
    setLatencySamples ((int) latencySamples);
    dryDelay.setDelay (latencyRounded);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        highBandDelays[ch].setDelay (xo2KernelDelay);
}

void VantorelAudioProcessor::releaseResources() {}

bool VantorelAudioProcessor::waitForKernels (int timeoutMilliseconds)
{
    if (prepared == 0)
        return false;

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) blockSize, 1 };
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMilliseconds);

    for (;;)
    {
        // Preparing runs every queued kernel load and installs the newest kernel without a crossfade.
        prepareConvolutions (monoSpec);

        bool allLoaded = true;

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            for (auto* conv : { &xoLowPass[ch], &xoHighPass[ch], &xo2LowPass[ch], &xo2HighPass[ch] })
                allLoaded = allLoaded && conv->getCurrentIRSize() > 1;

        if (allLoaded || juce::Time::getMillisecondCounter() >= deadline)
            return allLoaded;

        juce::Thread::sleep (1);
    }
}

//==============================================================================
void VantorelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (prepared == 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    const int total = buffer.getNumSamples();

    // Samples the chain cannot use (NaN, infinity, absurd magnitudes) never enter it.
    InputGuard::sanitise (buffer, total);

    if (total <= blockSize)
    {
        processChunk (buffer);
        return;
    }

    // The work buffers hold blockSize samples: a longer host block is processed in pieces.
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (blockSize, total - start));
        processChunk (piece);
    }
}

void VantorelAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    activeThisBlock = processingActive.load();
    soloThisBlock = solo.load();

    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, n);

    if (n == 0)
        return;

    compressorSettings.collect ([this] (size_t slot, float value) { applyCompressorSetting (slot, value); });

    if (paramsInitialised == 0)
    {
        RefreshParams();
        paramsInitialised = 1;
    }

    const float dt = (float) n / (float) sampleRate;
    advanceXoTimers (dt);
    timeSinceKernelUpdate += dt;

    if (xoUpdatePending.load() == 1 && timeSinceKernelUpdate > 0.1f)
        UpdateFiltersAndLatency (xoFreq.load());

    if (latencyUpdatePending == 1 && timeSinceXoChange.load() > 2.0f)
    {
        applyLatency();
        latencyUpdatePending = 0;
    }

    // Only the channels both prepared and present in this buffer are processed.
    const int activeChannels = juce::jmin (numChannels, buffer.getNumChannels());
    const bool inputWasClear = buffer.hasBeenCleared();
    juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), activeChannels, n);

    dryBuffer.setSize (buffer.getNumChannels(), n, false, false, true);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    // The input's loudness is measured at the end of the block, from the dry copy, together with the output's.

    for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
    {
        lowBuffers[ch].setSize (1, n, false, false, true);
        highBuffers[ch].setSize (1, n, false, false, true);
    }

    // Mid and side go straight into the low bands, where the crossover splits them.
    if (inputWasClear)
    {
        for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
            juce::FloatVectorOperations::clear (lowBuffers[ch].getWritePointer (0), n);
    }
    else if (activeChannels == 2)
    {
        encodeMidSide (buffer.getReadPointer (0), buffer.getReadPointer (1),
                       lowBuffers[0].getWritePointer (0), lowBuffers[1].getWritePointer (0), n);
    }
    else
    {
        for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
            juce::FloatVectorOperations::copy (lowBuffers[ch].getWritePointer (0), buffer.getReadPointer ((int) ch), n);
    }

    // The high band is the complement of the low band: the input delayed by the kernels' centre, minus the low band.
    for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
        crossoverFilters[ch].processWithComplement (lowBuffers[ch].getWritePointer (0), highBuffers[ch].getWritePointer (0), n);

    // Mid and side chains side by side (the same results as one after the other).
    if (activeChannels == 2)
        AutoComp::processPair (compressors[0], lowBuffers[0], compressors[1], lowBuffers[1]);
    else if (activeChannels == 1)
        compressors[0].process (lowBuffers[0]);

    for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
        secondLowPassFilters[ch].process (lowBuffers[ch].getWritePointer (0), n);

    updateScope (activeChannels, n);

    for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
    {
        juce::dsp::AudioBlock<float> highBlock (highBuffers[ch]);
        highBandDelays[ch].process (juce::dsp::ProcessContextReplacing<float> (highBlock));
    }

    writeOutput (buffer, activeChannels, soloThisBlock != 0);

    makeup.ApplyMakeup (io);

    if (makeup.prepared != 0)
    {
        const juce::AudioBuffer<float> input (dryBuffer.getArrayOfWritePointers(), activeChannels, n);
        LUFS_ST::processPair (makeup.inputLoudnessMeter, input, makeup.outputLoudnessMeter, io);
        makeup.inputLoudness = makeup.inputLoudnessMeter.getShortTermLUFS();
        makeup.outputLoudness = makeup.outputLoudnessMeter.getShortTermLUFS();

        if (soloThisBlock == 0)
            makeup.UpdateMakeupLUFS (n);
    }

    // The dry signal always passes through its delay, so that a bypass starts from the right
    // history; it is read back only while bypassed.
    juce::AudioBuffer<float> dry (dryBuffer.getArrayOfWritePointers(), activeChannels, n);
    juce::dsp::AudioBlock<float> dryBlock (dry);

    if (activeThisBlock != 0)
    {
        dryDelay.push (dryBlock);
        return;
    }

    dryDelay.process (juce::dsp::ProcessContextReplacing<float> (dryBlock));

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, dryBuffer, ch, 0, n);
}

void VantorelAudioProcessor::advanceXoTimers (float seconds)
{
    // A compare-exchange, so that a reset from the parameter thread is never overwritten.
    float t = timeSinceXoChange.load();
    while (! timeSinceXoChange.compare_exchange_weak (t, t + seconds)) {}
}

void VantorelAudioProcessor::writeOutput (juce::AudioBuffer<float>& buffer, int activeChannels, bool lowBandOnly) noexcept
{
    const int n = buffer.getNumSamples();

    if (activeChannels != 2)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);

        for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
        {
            auto* out = buffer.getWritePointer ((int) ch);
            juce::FloatVectorOperations::add (out, lowBuffers[ch].getReadPointer (0), n);

            if (! lowBandOnly)
                juce::FloatVectorOperations::add (out, highBuffers[ch].getReadPointer (0), n);
        }

        return;
    }

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);

    // The bands summed and decoded in one pass.
    decodeMidSide (lowBuffers[0].getReadPointer (0), lowBuffers[1].getReadPointer (0),
                   lowBandOnly ? nullptr : highBuffers[0].getReadPointer (0),
                   lowBandOnly ? nullptr : highBuffers[1].getReadPointer (0),
                   buffer.getWritePointer (0), buffer.getWritePointer (1), n);
}

void VantorelAudioProcessor::updateScope (int activeChannels, int numSamples)
{
    static_assert (maxChannels == 2, "the scope's ring view holds two channels");

    const ScopeRing ring { { scopeMax[0], scopeMax[1] }, { scopeMin[0], scopeMin[1] },
                           scopeSlots, juce::jmax (1, scopeSamplesPerSlot), juce::jlimit (0, maxChannels, numChannels) };
    const int channels = juce::jlimit (0, maxChannels, activeChannels);
    const float* bands[maxChannels] {};

    for (int ch = 0; ch < channels; ++ch)
        bands[ch] = lowBuffers[(size_t) ch].getReadPointer (0);

    foldIntoRing (bands, channels, numSamples, ring, scopeSampleCount, scopeWritePos);
}

//==============================================================================
void VantorelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // A host can hand the framework a normalised NaN, which arrives here as is;
    // the setting keeps its value rather than poisoning the chain.
    if (! std::isfinite (newValue))
        return;

    const int index = parameterIDs().indexOf (parameterID);

    if (index >= 0 && (size_t) index < numCompressorSettings)
    {
        compressorSettings.post ((size_t) index, newValue);
    }
    else if (parameterID == "XOfreq")
    {
        xoFreq.store (newValue);
        timeSinceXoChange.store (0.0f);
        xoUpdatePending.store (1);
    }
    else if (parameterID == "solo")
    {
        solo.store ((int) newValue);
    }
    else if (parameterID == "bypass")
    {
        processingActive.store ((int) newValue == 0 ? 1 : 0);
    }
}

void VantorelAudioProcessor::applyCompressorSetting (size_t slot, float value)
{
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        auto& c = compressors[ch];

        switch (slot)
        {
            case 0: c.settMOT (value * 0.01f); break;
            case 1: c.setAttack (value); break;
            case 2: c.setRelease (value); break;
            case 3: c.setRange (value); break;
            case 4: c.setCompMix (value); break;
            case 5: c.setSaturation (value); break;
            case 6: c.setSatMix (value); break;
            default: break;
        }
    }
}

void VantorelAudioProcessor::RefreshParams()
{
    // Every current value is applied below, so anything still in the mailbox is stale.
    compressorSettings.clear();

    const auto value = [this] (const char* id)
    {
        const float v = parameters.getRawParameterValue (id)->load();

        if (std::isfinite (v))
            return v;

        auto* parameter = parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };

    UpdateFiltersAndLatency (value ("XOfreq"));

    const float rangeDb = value ("floor");

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        auto& c = compressors[ch];
        c.settMOT (value ("comp") * 0.01f);
        c.setRelease (value ("release"));
        c.setCompMix (value ("compmix"));
        c.setSaturation (value ("sat"));
        c.setSatMix (value ("satmix"));
        c.setRange (rangeDb);
        c.setAttack (value ("attack"));
        c.updateOversampling();
    }

    solo.store ((int) value ("solo"));
    processingActive.store (value ("bypass") == 0.0f ? 1 : 0);
}

void VantorelAudioProcessor::UpdateFiltersAndLatency (float f)
{
    if (prepared == 0)
        return;

    // Cleared before the build, so that a change arriving meanwhile waits for the next one.
    xoUpdatePending.store (0);

    // Keep a newer value the listener may have stored since f was read.
    float stored = xoFreq.load();
    if (stored != f)
        xoFreq.compare_exchange_strong (stored, f);

    xo2Freq = f * xo2Ratio;

    if (numChannels > 0)
    {
        const float invRate = 1.0f / juce::jmax ((float) sampleRate, 1.0f);

        // Every channel uses the same pair: designed once, into the spare kernel buffers.
        const int centre = qDSP::DesignWindowedSincs (designedLow, designedHigh, f * invRate);
        const int centre2 = qDSP::DesignWindowedSincs (designedLow2, designedHigh2, xo2Freq * invRate);
        xoKernelDelay = (float) centre;
        xo2KernelDelay = (float) centre2;

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            crossoverFilters[ch].loadKernel (designedLow.getReadPointer (0), designedLow.getNumSamples(), centre);
            secondLowPassFilters[ch].loadKernel (designedLow2.getReadPointer (0), designedLow2.getNumSamples(), centre2);

            loadKernels (xoLowPass[ch], xoHighPass[ch], xoLowKernels[ch], xoHighKernels[ch], designedLow, designedHigh);
            loadKernels (xo2LowPass[ch], xo2HighPass[ch], xo2LowKernels[ch], xo2HighKernels[ch], designedLow2, designedHigh2);
        }
    }

    timeSinceKernelUpdate = 0.0f;
    latencyUpdatePending = 1;
}

void VantorelAudioProcessor::loadKernels (juce::dsp::Convolution& lowConvolution, juce::dsp::Convolution& highConvolution,
                                          juce::AudioBuffer<float>& lowKernel, juce::AudioBuffer<float>& highKernel,
                                          const juce::AudioBuffer<float>& lowDesign, const juce::AudioBuffer<float>& highDesign)
{
    lowKernel.makeCopyOf (lowDesign);
    highKernel.makeCopyOf (highDesign);

    using Convolution = juce::dsp::Convolution;
    lowConvolution.loadImpulseResponse (std::move (lowKernel), sampleRate,
                                        Convolution::Stereo::no, Convolution::Trim::no, Convolution::Normalise::no);
    highConvolution.loadImpulseResponse (std::move (highKernel), sampleRate,
                                         Convolution::Stereo::no, Convolution::Trim::no, Convolution::Normalise::no);
}

//==============================================================================
double VantorelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VantorelAudioProcessor::acceptsMidi() const { return false; }
bool VantorelAudioProcessor::producesMidi() const { return false; }
bool VantorelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VantorelAudioProcessor::createEditor() { return new VantorelAudioProcessorEditor (*this); }
bool VantorelAudioProcessor::hasEditor() const { return true; }

int VantorelAudioProcessor::getNumPrograms() { return 1; }
int VantorelAudioProcessor::getCurrentProgram() { return 0; }
void VantorelAudioProcessor::setCurrentProgram (int) {}
const juce::String VantorelAudioProcessor::getProgramName (int) { return {}; }
void VantorelAudioProcessor::changeProgramName (int, const juce::String&) {}

void VantorelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateCodec::write (parameters, destData);
}

void VantorelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    StateCodec::read (parameters, data, sizeInBytes);
}

bool VantorelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorelAudioProcessor();
}
