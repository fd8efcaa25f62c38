#include "HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
/** The stage's coefficients, in the framework's order: the direct path's all-passes,
    then the delayed path's without its leading pure delay. */
int designStages (float transition, float stopband, std::array<float, 16>& coefficients)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopband);
    int count = 0;

    for (int i = 0; i < structure.directPath.size() && count < (int) coefficients.size(); ++i)
        coefficients[(size_t) count++] = structure.directPath.getObjectPointer (i)->coefficients[0];

    for (int i = 1; i < structure.delayedPath.size() && count < (int) coefficients.size(); ++i)
        coefficients[(size_t) count++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];

    return count;
}

/** One first-order all-pass section, as the framework computes it. */
inline float allpass (float alpha, float& state, float input) noexcept
{
    const float output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

// Fixed stage counts let the compiler keep coefficients and state in registers.
template <int Direct, int Delayed>
void upsample (const float* coefficientsIn, float* stateInOut, const float* input, float* output, int n) noexcept
{
    constexpr int stages = Direct + Delayed;
    float alpha[stages], state[stages];
    for (int k = 0; k < stages; ++k)
    {
        alpha[k] = coefficientsIn[k];
        state[k] = stateInOut[k];
    }

    for (int i = 0; i < n; ++i)
    {
        float direct = input[i];
        for (int k = 0; k < Direct; ++k)
            direct = allpass (alpha[k], state[k], direct);

        float delayed = input[i];
        for (int k = Direct; k < stages; ++k)
            delayed = allpass (alpha[k], state[k], delayed);

        output[2 * i] = direct;
        output[2 * i + 1] = delayed;
    }

    for (int k = 0; k < stages; ++k)
        stateInOut[k] = state[k];
}

template <int Direct, int Delayed>
void downsample (const float* coefficientsIn, float* stateInOut, float& delay, const float* input, float* output,
                 int n) noexcept
{
    constexpr int stages = Direct + Delayed;
    float alpha[stages], state[stages];
    for (int k = 0; k < stages; ++k)
    {
        alpha[k] = coefficientsIn[k];
        state[k] = stateInOut[k];
    }

    float previous = delay;

    for (int i = 0; i < n; ++i)
    {
        float direct = input[2 * i];
        for (int k = 0; k < Direct; ++k)
            direct = allpass (alpha[k], state[k], direct);

        float delayed = input[2 * i + 1];
        for (int k = Direct; k < stages; ++k)
            delayed = allpass (alpha[k], state[k], delayed);

        output[i] = (previous + direct) * 0.5f;
        previous = delayed;
    }

    delay = previous;
    for (int k = 0; k < stages; ++k)
        stateInOut[k] = state[k];
}

void upsampleAnyCount (const float* alpha, float* state, int stages, const float* input, float* output, int n) noexcept
{
    const int direct = stages - stages / 2;

    for (int i = 0; i < n; ++i)
    {
        float value = input[i];
        for (int k = 0; k < direct; ++k)
            value = allpass (alpha[k], state[k], value);
        output[2 * i] = value;

        value = input[i];
        for (int k = direct; k < stages; ++k)
            value = allpass (alpha[k], state[k], value);
        output[2 * i + 1] = value;
    }
}

void downsampleAnyCount (const float* alpha, float* state, int stages, float& delay, const float* input, float* output,
                         int n) noexcept
{
    const int direct = stages - stages / 2;

    for (int i = 0; i < n; ++i)
    {
        float value = input[2 * i];
        for (int k = 0; k < direct; ++k)
            value = allpass (alpha[k], state[k], value);
        const float directOut = value;

        value = input[2 * i + 1];
        for (int k = direct; k < stages; ++k)
            value = allpass (alpha[k], state[k], value);

        output[i] = (delay + directOut) * 0.5f;
        delay = value;
    }
}
} // namespace

void HalfBandOversampler::design (float transitionUp, float stopbandUp, float transitionDown, float stopbandDown)
{
    numStagesUp = designStages (transitionUp, stopbandUp, coefficientsUp);
    numStagesDown = designStages (transitionDown, stopbandDown, coefficientsDown);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    stateUp.fill (0.0f);
    stateDown.fill (0.0f);
    delayDown = 0.0f;
}

void HalfBandOversampler::snapUpState() noexcept
{
    // As the framework's stage does after every block.
    for (int k = 0; k < numStagesUp; ++k)
        juce::dsp::util::snapToZero (stateUp[(size_t) k]);
}

void HalfBandOversampler::snapDownState() noexcept
{
    for (int k = 0; k < numStagesDown; ++k)
        juce::dsp::util::snapToZero (stateDown[(size_t) k]);
}

void HalfBandOversampler::processUp (const float* input, float* output, int n) noexcept
{
    if (numStagesUp == 7)
        upsample<4, 3> (coefficientsUp.data(), stateUp.data(), input, output, n);
    else
        upsampleAnyCount (coefficientsUp.data(), stateUp.data(), numStagesUp, input, output, n);

    snapUpState();
}

void HalfBandOversampler::processDown (const float* input, float* output, int n) noexcept
{
    if (numStagesDown == 6)
        downsample<3, 3> (coefficientsDown.data(), stateDown.data(), delayDown, input, output, n);
    else
        downsampleAnyCount (coefficientsDown.data(), stateDown.data(), numStagesDown, delayDown, input, output, n);

    snapDownState();
}

//==============================================================================
#if defined (__GNUC__)
namespace
{
using Lanes4 = float __attribute__ ((vector_size (16)));

/** Four all-pass sections side by side, each lane as allpass () computes it. */
inline Lanes4 allpass4 (Lanes4 alpha, Lanes4& state, Lanes4 input) noexcept
{
    const Lanes4 output = alpha * input + state;
    state = input - alpha * output;
    return output;
}
} // namespace

void HalfBandOversampler::processUpPair (HalfBandOversampler& a, const float* inA, float* outA,
                                         HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    if (a.numStagesUp != 7 || b.numStagesUp != 7)
    {
        a.processUp (inA, outA, n);
        b.processUp (inB, outB, n);
        return;
    }

    // Lanes: a's direct path, a's delayed path, b's direct path, b's delayed path. The direct
    // paths have a fourth section; the delayed lanes run a dummy one whose output is not used.
    const auto& ca = a.coefficientsUp;
    const auto& cb = b.coefficientsUp;
    Lanes4 alpha[4], state[4];
    for (int k = 0; k < 3; ++k)
    {
        alpha[k] = Lanes4 { ca[(size_t) k], ca[(size_t) (4 + k)], cb[(size_t) k], cb[(size_t) (4 + k)] };
        state[k] = Lanes4 { a.stateUp[(size_t) k], a.stateUp[(size_t) (4 + k)], b.stateUp[(size_t) k], b.stateUp[(size_t) (4 + k)] };
    }
    alpha[3] = Lanes4 { ca[3], 0.0f, cb[3], 0.0f };
    state[3] = Lanes4 { a.stateUp[3], 0.0f, b.stateUp[3], 0.0f };

    for (int i = 0; i < n; ++i)
    {
        Lanes4 value { inA[i], inA[i], inB[i], inB[i] };
        for (int k = 0; k < 3; ++k)
            value = allpass4 (alpha[k], state[k], value);
        const Lanes4 direct = allpass4 (alpha[3], state[3], value);

        outA[2 * i] = direct[0];
        outA[2 * i + 1] = value[1];
        outB[2 * i] = direct[2];
        outB[2 * i + 1] = value[3];
    }

    for (int k = 0; k < 3; ++k)
    {
        a.stateUp[(size_t) k] = state[k][0];
        a.stateUp[(size_t) (4 + k)] = state[k][1];
        b.stateUp[(size_t) k] = state[k][2];
        b.stateUp[(size_t) (4 + k)] = state[k][3];
    }
    a.stateUp[3] = state[3][0];
    b.stateUp[3] = state[3][2];

    a.snapUpState();
    b.snapUpState();
}

void HalfBandOversampler::processDownPair (HalfBandOversampler& a, const float* inA, float* outA,
                                           HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    if (a.numStagesDown != 6 || b.numStagesDown != 6)
    {
        a.processDown (inA, outA, n);
        b.processDown (inB, outB, n);
        return;
    }

    // Lanes as above; both paths have three sections.
    const auto& ca = a.coefficientsDown;
    const auto& cb = b.coefficientsDown;
    Lanes4 alpha[3], state[3];
    for (int k = 0; k < 3; ++k)
    {
        alpha[k] = Lanes4 { ca[(size_t) k], ca[(size_t) (3 + k)], cb[(size_t) k], cb[(size_t) (3 + k)] };
        state[k] = Lanes4 { a.stateDown[(size_t) k], a.stateDown[(size_t) (3 + k)], b.stateDown[(size_t) k], b.stateDown[(size_t) (3 + k)] };
    }

    float delayA = a.delayDown, delayB = b.delayDown;

    for (int i = 0; i < n; ++i)
    {
        Lanes4 value { inA[2 * i], inA[2 * i + 1], inB[2 * i], inB[2 * i + 1] };
        for (int k = 0; k < 3; ++k)
            value = allpass4 (alpha[k], state[k], value);

        outA[i] = (delayA + value[0]) * 0.5f;
        delayA = value[1];
        outB[i] = (delayB + value[2]) * 0.5f;
        delayB = value[3];
    }

    a.delayDown = delayA;
    b.delayDown = delayB;

    for (int k = 0; k < 3; ++k)
    {
        a.stateDown[(size_t) k] = state[k][0];
        a.stateDown[(size_t) (3 + k)] = state[k][1];
        b.stateDown[(size_t) k] = state[k][2];
        b.stateDown[(size_t) (3 + k)] = state[k][3];
    }

    a.snapDownState();
    b.snapDownState();
}
#else
void HalfBandOversampler::processUpPair (HalfBandOversampler& a, const float* inA, float* outA,
                                         HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    a.processUp (inA, outA, n);
    b.processUp (inB, outB, n);
}

void HalfBandOversampler::processDownPair (HalfBandOversampler& a, const float* inA, float* outA,
                                           HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    a.processDown (inA, outA, n);
    b.processDown (inB, outB, n);
}
#endif
