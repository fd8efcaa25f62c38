#pragma once

#include "ThiranDelayLine.h"

#include <array>

/**
    Twice oversampling of one channel with the framework's polyphase half-band
    IIR stage (cascaded first-order all-passes on a direct and a delayed path):
    the same design, the same coefficients and the same arithmetic as
    juce::dsp::Oversampling with one filterHalfBandPolyphaseIIR stage, with
    the filter state kept in local variables while a block runs.
*/
class HalfBandOversampler
{
public:
    /** Designs the up- and down-sampling filters from the framework's parameters
        (normalised transition width, stop-band attenuation in dB). */
    void design (float transitionUp, float stopbandUp, float transitionDown, float stopbandDown);

    void reset() noexcept;

    /** n samples in, 2 n out. */
    void processUp (const float* input, float* output, int n) noexcept;

    /** 2 n samples in, n out. */
    void processDown (const float* input, float* output, int n) noexcept;

    /** a.processUp (inA, outA, n) and b.processUp (inB, outB, n) together: the two paths of
        both oversamplers run as the lanes of one vector. */
    static void processUpPair (HalfBandOversampler& a, const float* inA, float* outA,
                               HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept;

    /** a.processDown (inA, outA, n) and b.processDown (inB, outB, n) together. */
    static void processDownPair (HalfBandOversampler& a, const float* inA, float* outA,
                                 HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept;

    /** Whether a pair of oversamplers runs in vector lanes; only then may a block be worked in
        parts with the functions below. */
    static bool runsAsPair (const HalfBandOversampler& a, const HalfBandOversampler& b) noexcept;

    /** processUpPair and processDownPair for one part of a block worked in parts, which leave
        the state as it is at the end of the part: call snapPair after the block's last part. */
    static void upPairPart (HalfBandOversampler& a, const float* inA, float* outA,
                            HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept;
    static void downPairPart (HalfBandOversampler& a, const float* inA, float* outA,
                              HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept;

    /** downPairPart over one part (n output samples per oversampler, from downIn [0] and [1])
        and upPairPart over the next (n input samples) in one loop: the two sets of recursions
        are independent, so their chains of dependent operations overlap. */
    static void downUpPairPart (HalfBandOversampler& a, HalfBandOversampler& b,
                                const float* const* downIn, float* const* downOut,
                                const float* const* upIn, float* const* upOut, int n) noexcept;

    /** downUpPairPart, which also delays the up-sampler's inputs (upIn [0] and [1]) in place
        through lines [0] and [1], each sample as soon as the loop has read it (as
        ThiranDelayLine::Cursor::pushAndPopAt; the lines contiguousInStep for n samples, with a
        fraction), and moves the lines' counts on by n. A path that must wait for the
        oversamplers, such as the dry path of a mix, then runs its delay's recursion in the
        filters' loop, where their chains of dependent operations overlap. */
    static void downUpPairPartDelayingInputs (HalfBandOversampler& a, HalfBandOversampler& b,
                                              const float* const* downIn, float* const* downOut,
                                              float* const* upIn, float* const* upOut,
                                              ThiranDelayLine::Cursor* lines, int n) noexcept;

    /** What ends a block for both oversamplers: their states snapped to zero as the framework's do. */
    static void snapPair (HalfBandOversampler& a, HalfBandOversampler& b) noexcept;

private:
    static constexpr int maxStages = 16;

    /** processUp and processDown without the snap that ends a block. */
    void upWithoutSnap (const float* input, float* output, int n) noexcept;
    void downWithoutSnap (const float* input, float* output, int n) noexcept;

    void snapUpState() noexcept;
    void snapDownState() noexcept;

    std::array<float, maxStages> coefficientsUp {}, coefficientsDown {}, stateUp {}, stateDown {};
    int numStagesUp = 0, numStagesDown = 0;
    float delayDown = 0.0f;
};
