/*
 * Runs the reference chain on each block. Each channel (mid and side when there are two) is split
 * into a low band and a high band with FIR crossovers. The low band is compressed and saturated by
 * one AutoComp per channel and then low-passed again, while the high band is delayed to match. The
 * bands are then summed and converted back to left and right, and loudness make-up is applied.
 * Compressor values from setParameter take effect at the start of the next chunk. A crossover
 * change rebuilds the kernels once at least 0.1 s has passed since the previous rebuild, and the
 * latency and dry delay follow after 2 s without crossover changes.
 */
#include "ReferenceChain.h"

#include <cmath>

namespace reference
{
namespace
{
// The crossover design, as the plug-in's kernel design computes it.
int designWindowedSincs (std::vector<float>& low, std::vector<float>& high, float cutoff)
{
    // The cutoff is a fraction of the sample rate, clamped to [0, 0.5]; NaN and negative values
    // become 0.
    const float fc = ! (cutoff > 0.0f) ? 0.0f : (cutoff > 0.5f ? 0.5f : cutoff);
    int numTaps = 10;
    if (fc > 0.00001f)
    {
        // 73 Hz at 44.1 kHz gives fc ≈ 0.00166 and 1208 taps; anything below 11 taps becomes 10.
        numTaps = (int) (2.0f / fc);
        if (numTaps < 11)
            numTaps = 10;
    }
    // 1208 taps give centre 604, and 10 taps give 5.
    const int centre = (int) ((float) (numTaps + 1) * 0.5f);

    low.assign ((size_t) numTaps, 0.0f);
    high.assign ((size_t) numTaps, 0.0f);

    const float omega = 6.2831855f * fc;
    const float leftScale = 1.0f / (float) centre;
    const float rightScale = 1.0f / (float) (numTaps - centre - 1);
    float sum = 0.0f;

    for (int i = 0; i < numTaps; ++i)
    {
        if (i == centre)
        {
            // The centre tap takes the limit of sin(omega · x) / x as x goes to 0.
            low[(size_t) i] = omega;
        }
        else
        {
            // The window position runs 0 to 0.5 left of the centre and 0.5 to 1 right of it, so
            // the Blackman window peaks at the centre even when the two halves differ in length.
            const float g = i < centre ? ((float) i * 0.5f) * leftScale
                                       : (float) (i - centre) * 0.5f * rightScale + 0.5f;
            const float w = 0.42f - 0.5f * std::cos (6.2831855f * g) + 0.08f * std::cos (12.566371f * g);
            const auto offset = (float) (i - centre);
            low[(size_t) i] = w * std::sin (omega * offset) / offset;
        }
        sum += low[(size_t) i];
    }

    // The taps are normalised to unity gain at DC unless their sum is within 0.001 of zero.
    if (sum * sum > 0.000001f)
    {
        const float scale = 1.0f / sum;
        for (auto& tap : low)
            tap *= scale;
    }

    // The high-pass is a unit impulse at the centre minus the low-pass, so the two bands sum to a
    // pure delay of centre samples.
    for (size_t i = 0; i < low.size(); ++i)
        high[i] = -low[i];
    high[(size_t) centre] += 1.0f;

    // The centre is the kernel's delay in samples.
    return centre;
}

// processChunk applies pending compressor values in this order.
const char* const compressorIds[] = { "comp", "attack", "release", "floor", "compmix", "sat", "satmix" };
} // namespace

Chain::Chain()
{
    values = { { "comp", 55.0f }, { "attack", 65.0f }, { "release", 62.0f }, { "floor", 1.5f },
               { "compmix", 33.0f }, { "sat", 50.0f }, { "satmix", 33.0f }, { "XOfreq", 73.0f },
               { "solo", 0.0f }, { "bypass", 0.0f } };
}

void Chain::prepare (double newSampleRate, int maximumBlockSize, int channels)
{
    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, maximumBlockSize);
    // At most two channels are processed.
    numChannels = juce::jlimit (0, maxChannels, channels);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        compressors[ch].prepareFixedSettings();
        // The delay lines are built with no capacity, so the maximum is raised before prepare.
        highBandDelays[ch].setMaximumDelayInSamples (8192);
    }

    dryBuffer.setSize (numChannels, blockSize);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        lowBuffers[ch].setSize (1, blockSize);
        highBuffers[ch].setSize (1, blockSize);
        // Compressors are prepared before refreshParams, because their setters depend on the
        // sample rate.
        compressors[ch].prepare (sampleRate, blockSize);
    }

    refreshParams();

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        for (auto* conv : { &xoLowPass[ch], &xoHighPass[ch], &xo2LowPass[ch] })
            conv->prepare (sampleRate, blockSize);

        highBandDelays[ch].reset();
        highBandDelays[ch].prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    }

    dryDelay.reset();
    // The dry delay is never prepared with zero channels.
    dryDelay.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) juce::jmax (1, numChannels) });

    makeup.prepare (numChannels, sampleRate, blockSize, 8.0f, 10.0f, -10.0f, 0.1f);

    // At preparation the latency takes effect at once, with no 2 s wait.
    applyLatency();
    latencyUpdatePending = 0;
}

void Chain::setParameter (const std::string& id, float value)
{
    values[id] = value;

    for (const auto* compressorId : compressorIds)
        if (id == compressorId)
        {
            // Deferred to the next chunk; a later value for the same id replaces an earlier one.
            pendingCompressorSettings[id] = value;
            return;
        }

    if (id == "XOfreq")
    {
        // Restarts the 2 s latency wait and marks the kernels for a rebuild.
        xoFreq = value;
        timeSinceXoChange = 0.0f;
        xoUpdatePending = 1;
    }
    else if (id == "solo")
    {
        solo = (int) value;
    }
    else if (id == "bypass")
    {
        // Any nonzero bypass value turns processing off.
        processingActive = (int) value == 0 ? 1 : 0;
    }
}

void Chain::applyCompressorSetting (const std::string& id, float value)
{
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        auto& c = compressors[ch];
        // The percent value is turned into the 0 to 1 amount.
        if (id == "comp")         c.settMOT (value * 0.01f);
        else if (id == "attack")  c.setAttack (value);
        else if (id == "release") c.setRelease (value);
        else if (id == "floor")   c.setRange (value);
        else if (id == "compmix") c.setCompMix (value);
        else if (id == "sat")     c.setSaturation (value);
        else if (id == "satmix")  c.setSatMix (value);
    }
}

void Chain::refreshParams()
{
    // Every stored value is applied below, so any pending values are dropped.
    pendingCompressorSettings.clear();
    updateFiltersAndLatency (values["XOfreq"]);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        auto& c = compressors[ch];
        c.settMOT (values["comp"] * 0.01f);
        c.setRelease (values["release"]);
        c.setCompMix (values["compmix"]);
        c.setSaturation (values["sat"]);
        c.setSatMix (values["satmix"]);
        c.setRange (values["floor"]);
        c.setAttack (values["attack"]);
        // Runs after the setters and uses the prepared sample rate.
        c.updateOversampling();
    }

    solo = (int) values["solo"];
    processingActive = values["bypass"] == 0.0f ? 1 : 0;
}

void Chain::updateFiltersAndLatency (float f)
{
    xoUpdatePending = 0;
    xoFreq = f;
    // The second low-pass sits a decade higher: 73 Hz gives 730 Hz.
    xo2Freq = f * 10.0f;

    // A sample rate below 1 is treated as 1.
    const float invRate = 1.0f / juce::jmax ((float) sampleRate, 1.0f);
    std::vector<float> low, high;

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        xoKernelDelay = (float) designWindowedSincs (low, high, f * invRate);
        xoLowPass[ch].load (low.data(), (int) low.size());
        xoHighPass[ch].load (high.data(), (int) high.size());

        xo2KernelDelay = (float) designWindowedSincs (low, high, xo2Freq * invRate);
        xo2LowPass[ch].load (low.data(), (int) low.size());
    }

    timeSinceKernelUpdate = 0.0f;
    latencyUpdatePending = 1;
}

void Chain::applyLatency()
{
    // 73 Hz at 44.1 kHz gives 604 + 60 = 664 samples.
    latency = xo2KernelDelay + xoKernelDelay;
    latencyRounded = std::nearbyint (latency);
    reportedLatency = (int) latency;
    dryDelay.setDelay (latencyRounded);

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        highBandDelays[ch].setDelay (xo2KernelDelay);
}

void Chain::processBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (blockSize, total - start));
        processChunk (piece);
    }
}

void Chain::processChunk (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // Bypass and solo are read once, so a change partway through a chunk takes effect at the next
    // one.
    const int activeThisBlock = processingActive;
    const int soloThisBlock = solo;

    // An empty chunk returns before pending values are applied or the clocks advance.
    if (n == 0)
        return;

    // The processor applies the settings in parameter order.
    for (const auto* id : compressorIds)
    {
        // Each id is applied at most once per chunk, with its latest value.
        const auto it = pendingCompressorSettings.find (id);
        if (it != pendingCompressorSettings.end())
            applyCompressorSetting (it->first, it->second);
    }
    pendingCompressorSettings.clear();

    // 512 samples at 44.1 kHz add about 0.0116 s.
    const float dt = (float) n / (float) sampleRate;
    timeSinceXoChange += dt;
    timeSinceKernelUpdate += dt;

    // While an update is pending, every chunk retries until 0.1 s have passed since the last
    // rebuild.
    if (xoUpdatePending == 1 && timeSinceKernelUpdate > 0.1f)
        updateFiltersAndLatency (xoFreq);

    if (latencyUpdatePending == 1 && timeSinceXoChange > 2.0f)
    {
        applyLatency();
        latencyUpdatePending = 0;
    }

    // Buffer channels beyond the prepared ones are cleared below and stay silent unless bypass is
    // on.
    const int activeChannels = juce::jmin (numChannels, buffer.getNumChannels());
    juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), activeChannels, n);

    // The dry copy holds every input channel, taken before the mid/side conversion.
    dryBuffer.setSize (buffer.getNumChannels(), n, false, false, true);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    makeup.inputLoudnessMeter.processBlock (io);
    makeup.inputLoudness = makeup.inputLoudnessMeter.getShortTermLUFS();

    if (activeChannels >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            // L = 1, R = 0 gives mid 0.5 and side 0.5; the decode below gives back L = 1 and R =
            // 0.
            const float side = (left[i] - right[i]) * 0.5f;
            const float mid = (right[i] + left[i]) * 0.5f;
            left[i] = mid;
            right[i] = side;
        }
    }

    for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
    {
        auto& low = lowBuffers[ch];
        auto& high = highBuffers[ch];
        low.setSize (1, n, false, false, true);
        high.setSize (1, n, false, false, true);
        low.copyFrom (0, 0, buffer, (int) ch, 0, n);
        high.copyFrom (0, 0, buffer, (int) ch, 0, n);

        // The low band is low-passed, compressed and low-passed again; the high band is only
        // high-passed.
        xoLowPass[ch].process (low.getWritePointer (0), n);
        xoHighPass[ch].process (high.getWritePointer (0), n);
        compressors[ch].process (low);
        xo2LowPass[ch].process (low.getWritePointer (0), n);
    }

    for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
    {
        juce::dsp::AudioBlock<float> highBlock (highBuffers[ch]);
        highBandDelays[ch].process (juce::dsp::ProcessContextReplacing<float> (highBlock));
    }

    // Output channels are cleared and rebuilt from the band buffers.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);

    for (size_t ch = 0; ch < (size_t) activeChannels; ++ch)
    {
        auto* out = buffer.getWritePointer ((int) ch);
        juce::FloatVectorOperations::add (out, lowBuffers[ch].getReadPointer (0), n);

        // Solo leaves only the low band.
        if (soloThisBlock == 0)
            juce::FloatVectorOperations::add (out, highBuffers[ch].getReadPointer (0), n);
    }

    if (activeChannels >= 2)
    {
        auto* mid = buffer.getWritePointer (0);
        auto* side = buffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            const float m = mid[i], s = side[i];
            side[i] = m - s;
            mid[i] = s + m;
        }
    }

    makeup.ApplyMakeup (io);
    makeup.outputLoudnessMeter.processBlock (io);
    makeup.outputLoudness = makeup.outputLoudnessMeter.getShortTermLUFS();

    // The make-up gain is not updated while solo is on.
    if (soloThisBlock == 0)
        makeup.UpdateMakeupLUFS (n);

    juce::AudioBuffer<float> dry (dryBuffer.getArrayOfWritePointers(), activeChannels, n);
    juce::dsp::AudioBlock<float> dryBlock (dry);
    // The dry path is delayed by the rounded latency, so bypass stays in time with the processed
    // output.
    dryDelay.process (juce::dsp::ProcessContextReplacing<float> (dryBlock));

    if (activeThisBlock == 0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, n);
}
} // namespace reference
