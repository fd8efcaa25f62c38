#pragma once

#include "AutoComp.h"

#include <cmath>
#include <functional>
#include <vector>

// Shared helpers for the tests of the low-band chain (compressor and saturation).
namespace lowband
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr double twoPi = 6.283185307179586;

/** Parameter values in the plug-in's own units; the defaults are the plug-in's. */
struct Settings
{
    float comp = 55.0f, attack = 65.0f, release = 62.0f, floor = 1.5f;
    float compMix = 33.0f, sat = 50.0f, satMix = 33.0f;
};

/** Full preparation followed by the settings refresh, in the processor's order. */
inline void configure (AutoComp& comp, const Settings& s = {}, double sampleRate = rate, int maxBlock = block)
{
    comp.prepare (sampleRate, maxBlock);
    comp.settMOT (s.comp * 0.01f);
    comp.setRelease (s.release);
    comp.setCompMix (s.compMix);
    comp.setSaturation (s.sat);
    comp.setSatMix (s.satMix);
    comp.setRange (s.floor);
    comp.setAttack (s.attack);
    comp.updateOversampling();
}

/** Holds a make-up stage at 0 dB (limits 0 ... 0), so a test sees the stage it looks at. */
inline void pinAtZeroDb (AutoMakeup& makeup, double sampleRate = rate, int maxBlock = block)
{
    makeup.prepare (1, sampleRate, maxBlock, 4.0f, 0.0f, 0.0f, 0.1f);
}

inline std::vector<float> dc (float value, int n) { return std::vector<float> ((size_t) n, value); }

inline std::vector<float> sine (float amplitude, double hz, int n, double sampleRate = rate, int firstIndex = 0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (twoPi * hz * (firstIndex + i) / sampleRate);
    return x;
}

inline std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** Runs a signal through the chain in blocks; afterBlock (if any) gets the index
    of the first sample after each block. Returns the output. */
inline std::vector<float> run (AutoComp& comp, const std::vector<float>& input, int blockSize = block,
                               const std::function<void (int)>& afterBlock = {})
{
    juce::ScopedNoDenormals noDenormals;
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (1, blockSize);

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        buffer.setSize (1, n, false, false, true);
        buffer.copyFrom (0, 0, input.data() + start, n);
        comp.process (buffer);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (long) start);
        if (afterBlock)
            afterBlock ((int) start + n);
    }
    return out;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace lowband
