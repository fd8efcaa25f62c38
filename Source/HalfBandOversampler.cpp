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

void HalfBandOversampler::processUp (const float* input, float* output, int n) noexcept
{
    if (numStagesUp == 7)
        upsample<4, 3> (coefficientsUp.data(), stateUp.data(), input, output, n);
    else
        upsampleAnyCount (coefficientsUp.data(), stateUp.data(), numStagesUp, input, output, n);

    for (int k = 0; k < numStagesUp; ++k)
        juce::dsp::util::snapToZero (stateUp[(size_t) k]);
}

void HalfBandOversampler::processDown (const float* input, float* output, int n) noexcept
{
    if (numStagesDown == 6)
        downsample<3, 3> (coefficientsDown.data(), stateDown.data(), delayDown, input, output, n);
    else
        downsampleAnyCount (coefficientsDown.data(), stateDown.data(), numStagesDown, delayDown, input, output, n);

    for (int k = 0; k < numStagesDown; ++k)
        juce::dsp::util::snapToZero (stateDown[(size_t) k]);
}
