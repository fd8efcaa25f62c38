#pragma once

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

private:
    static constexpr int maxStages = 16;

    void snapUpState() noexcept;
    void snapDownState() noexcept;

    std::array<float, maxStages> coefficientsUp {}, coefficientsDown {}, stateUp {}, stateDown {};
    int numStagesUp = 0, numStagesDown = 0;
    float delayDown = 0.0f;
};
