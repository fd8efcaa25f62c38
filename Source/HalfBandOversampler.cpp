/*
 * Does 2x up- and down-sampling through two-path polyphase all-pass half-band filters. design
 * fills the coefficient arrays and stage counts, reset clears the states, and the process
 * functions filter a block and then snap tiny states to zero. Up-sampling passes each input
 * through both paths and interleaves their outputs. Down-sampling passes even samples through the
 * direct path and odd ones through the delayed path, then averages each direct output with the
 * delayed output of the step before. Where GCC vector types exist and the counts are 7 up and 6
 * down, two oversamplers share vector lanes, and one pair's down- and up-sampler can run in eight
 * lanes at once. Every other case uses scalar loops.
 */
#include "HalfBandOversampler.h"
#include "VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cstring>

namespace
{
/** The stage's coefficients, in the framework's order: the direct path's all-passes,
    then the delayed path's without its leading pure delay. */
int designStages (float transition, float stopband, std::array<float, 16>& coefficients)
{
    // Each section of the structure is a first-order all-pass whose first coefficient is the alpha
    // used below.
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopband);
    int count = 0;

    // At most 16 coefficients are kept; the count returned is the number actually stored.
    for (int i = 0; i < structure.directPath.size() && count < (int) coefficients.size(); ++i)
        coefficients[(size_t) count++] = structure.directPath.getObjectPointer (i)->coefficients[0];

    // Starting at 1 skips the delayed path's pure delay. The loops below supply that delay by
    // interleaving outputs when up-sampling and by holding the last delayed output when
    // down-sampling.
    for (int i = 1; i < structure.delayedPath.size() && count < (int) coefficients.size(); ++i)
        coefficients[(size_t) count++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];

    return count;
}

/** One first-order all-pass section, as the framework computes it. */
inline float allpass (float alpha, float& state, float input) noexcept
{
    // For example, alpha 0.5, state 0 and input 1 give output 0.5 and a new state of 0.75.
    const float output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

#if ! defined (__GNUC__)
// Fixed stage counts let the compiler keep coefficients and state in registers. (With GCC's
// vector types, the lanes further down run these filters instead.)
template <int Direct, int Delayed>
void upsample (const float* coefficientsIn, float* stateInOut, const float* input, float* output, int n) noexcept
{
    // Coefficients and states are copied into fixed-size locals for the loop and written back once
    // at the end.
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

        // The output holds 2n samples: the direct path fills even slots and the delayed path odd
        // ones.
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

    // previous carries the delayed path's last output across blocks through delay, giving the
    // one-sample offset between the paths.
    float previous = delay;

    for (int i = 0; i < n; ++i)
    {
        float direct = input[2 * i];
        for (int k = 0; k < Direct; ++k)
            direct = allpass (alpha[k], state[k], direct);

        float delayed = input[2 * i + 1];
        for (int k = Direct; k < stages; ++k)
            delayed = allpass (alpha[k], state[k], delayed);

        // The input holds 2n samples and the output n. Halving the sum of the two all-pass outputs
        // gives the half-band low-pass.
        output[i] = (previous + direct) * 0.5f;
        previous = delayed;
    }

    delay = previous;
    for (int k = 0; k < stages; ++k)
        stateInOut[k] = state[k];
}
#endif

void upsampleAnyCount (const float* alpha, float* state, int stages, const float* input, float* output, int n) noexcept
{
    // The direct path takes the larger half: 7 stages give 4 direct and 3 delayed, 6 give 3 and 3,
    // as in the fixed-count templates.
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

        // The same averaging as the fixed-count template, with delay updated in place on every
        // sample.
        output[i] = (delay + directOut) * 0.5f;
        delay = value;
    }
}
} // namespace

void HalfBandOversampler::design (float transitionUp, float stopbandUp, float transitionDown, float stopbandDown)
{
    numStagesUp = designStages (transitionUp, stopbandUp, coefficientsUp);
    numStagesDown = designStages (transitionDown, stopbandDown, coefficientsDown);
    // New coefficients start from zeroed states, not from the old filter's.
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    // The whole arrays are cleared, including entries beyond the stage counts.
    stateUp.fill (0.0f);
    stateDown.fill (0.0f);
    delayDown = 0.0f;
}

namespace
{
/** juce::dsp::util::snapToZero of the first count values. Where the framework snaps (on Intel,
    unless switched off), values of at most 1e-8 in magnitude, and NaN, become +0, here without a
    branch per value: the states' signs vary, so such branches are often mispredicted. */
template <size_t N>
void snapToZero (std::array<float, N>& values, int count) noexcept
{
   #if JUCE_DSP_ENABLE_SNAP_TO_ZERO && JUCE_INTEL
    for (int k = 0; k < count; ++k)
    {
        const float v = values[(size_t) k];
        // NaN fails the comparison and becomes 0, as does any value within 1e-8 of zero, whatever
        // its sign.
        values[(size_t) k] = std::abs (v) > 1.0e-8f ? v : 0.0f;
    }
   #else
    for (int k = 0; k < count; ++k)
        juce::dsp::util::snapToZero (values[(size_t) k]);
   #endif
}
}

void HalfBandOversampler::snapUpState() noexcept
{
    // As the framework's stage does after every block.
    snapToZero (stateUp, numStagesUp);
}

void HalfBandOversampler::snapDownState() noexcept
{
    snapToZero (stateDown, numStagesDown);
}

void HalfBandOversampler::processUp (const float* input, float* output, int n) noexcept
{
    upWithoutSnap (input, output, n);
    // Snapping happens once per block, after the filtering, not once per sample.
    snapUpState();
}

void HalfBandOversampler::processDown (const float* input, float* output, int n) noexcept
{
    downWithoutSnap (input, output, n);
    snapDownState();
}

void HalfBandOversampler::processUpPair (HalfBandOversampler& a, const float* inA, float* outA,
                                         HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    // One combined pass filters both, then each snaps its own states.
    upPairPart (a, inA, outA, b, inB, outB, n);
    a.snapUpState();
    b.snapUpState();
}

void HalfBandOversampler::processDownPair (HalfBandOversampler& a, const float* inA, float* outA,
                                           HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    downPairPart (a, inA, outA, b, inB, outB, n);
    a.snapDownState();
    b.snapDownState();
}

//==============================================================================
#if defined (__GNUC__)
namespace
{
using Lanes8 = float __attribute__ ((vector_size (32)));
using Lanes4 = float __attribute__ ((vector_size (16)));
using Lanes2 = float __attribute__ ((vector_size (8)));

/** All-pass sections side by side (four or eight), each lane as allpass () computes it. */
template <typename Lanes>
VANTOREL_INLINE_IN_CLONES Lanes allpassLanes (Lanes alpha, Lanes& state, Lanes input) noexcept
{
    const Lanes output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

/** The up-sampling filters of two oversamplers in four lanes: a's direct path, a's delayed path,
    b's direct path, b's delayed path. The direct paths have a fourth section; the delayed lanes
    run a dummy one whose output is not used. */
struct UpLanes
{
    // Entries 0 to 2 hold the three sections both paths share in lanes; entry 3 holds the direct
    // paths' fourth section.
    Lanes4 alpha[4], state[4];

    UpLanes (const float* ca, const float* stateA, const float* cb, const float* stateB) noexcept
    {
        for (int k = 0; k < 3; ++k)
        {
            // Lanes are {a direct, a delayed, b direct, b delayed}: direct alphas come from
            // indices 0 to 3, delayed ones from 4 to 6.
            alpha[k] = Lanes4 { ca[k], ca[4 + k], cb[k], cb[4 + k] };
            state[k] = Lanes4 { stateA[k], stateA[4 + k], stateB[k], stateB[4 + k] };
        }
        // With alpha 0 the dummy section outputs its state and stores its input, so it only delays
        // and never grows. Its lanes start at 0 on every construction and are never kept.
        alpha[3] = Lanes4 { ca[3], 0.0f, cb[3], 0.0f };
        state[3] = Lanes4 { stateA[3], 0.0f, stateB[3], 0.0f };
    }

    void keep (float* stateA, float* stateB) const noexcept
    {
        for (int k = 0; k < 3; ++k)
        {
            stateA[k] = state[k][0];
            stateA[4 + k] = state[k][1];
            stateB[k] = state[k][2];
            stateB[4 + k] = state[k][3];
        }
        // Only lanes 0 and 2 of the fourth section are written back, since the others are the
        // dummy.
        stateA[3] = state[3][0];
        stateB[3] = state[3][2];
    }

    /** Input sample i of both, two output samples each: a's pair from lanes 0 and 1, b's from
        lanes 2 and 3 of one blend, stored eight bytes at a time. */
    VANTOREL_INLINE_IN_CLONES void step (const float* inA, float* outA, const float* inB, float* outB, int i) noexcept
    {
        Lanes4 value = input (inA, inB, i);
        for (int k = 0; k < 3; ++k)
            value = allpassLanes (alpha[k], state[k], value);
        finish (value, outA, outB, i);
    }

    static VANTOREL_INLINE_IN_CLONES Lanes4 input (const float* inA, const float* inB, int i) noexcept
    {
        // Each oversampler's sample goes to both of its lanes, so both paths see the same input.
        return Lanes4 { inA[i], inA[i], inB[i], inB[i] };
    }

    /** The step after the first three sections, which gave value. */
    VANTOREL_INLINE_IN_CLONES void finish (Lanes4 value, float* outA, float* outB, int i) noexcept
    {
        const Lanes4 direct = allpassLanes (alpha[3], state[3], value);

        // Indices 0 and 2 take the four-section direct outputs, and 5 and 7 take the three-section
        // delayed outputs from value, giving {a even, a odd, b even, b odd}.
        const Lanes4 pairs = __builtin_shufflevector (direct, value, 0, 5, 2, 7);
        const Lanes2 pairA = __builtin_shufflevector (pairs, pairs, 0, 1);
        const Lanes2 pairB = __builtin_shufflevector (pairs, pairs, 2, 3);
        // Each oversampler's two outputs are stored together at 2i and 2i + 1, with no alignment
        // needed.
        std::memcpy (outA + 2 * i, &pairA, sizeof pairA);
        std::memcpy (outB + 2 * i, &pairB, sizeof pairB);
    }
};

/** The down-sampling filters of two oversamplers in four lanes, as above; both paths have
    three sections. The delayed paths' last outputs wait in lanes 0 and 2 of previous. */
struct DownLanes
{
    // Only lanes 0 and 2 of previous are used; lanes 1 and 3 hold copies.
    Lanes4 alpha[3], state[3], previous;

    DownLanes (const float* ca, const float* stateA, float delayA, const float* cb, const float* stateB, float delayB) noexcept
        : previous { delayA, 0.0f, delayB, 0.0f }
    {
        for (int k = 0; k < 3; ++k)
        {
            // Direct alphas come from indices 0 to 2 and delayed ones from 3 to 5, in the same
            // lane order as UpLanes.
            alpha[k] = Lanes4 { ca[k], ca[3 + k], cb[k], cb[3 + k] };
            state[k] = Lanes4 { stateA[k], stateA[3 + k], stateB[k], stateB[3 + k] };
        }
    }

    void keep (float* stateA, float& delayA, float* stateB, float& delayB) const noexcept
    {
        delayA = previous[0];
        delayB = previous[2];
        for (int k = 0; k < 3; ++k)
        {
            stateA[k] = state[k][0];
            stateA[3 + k] = state[k][1];
            stateB[k] = state[k][2];
            stateB[3 + k] = state[k][3];
        }
    }

    /** Output sample i of both, from two input samples each. */
    VANTOREL_INLINE_IN_CLONES void step (const float* inA, float* outA, const float* inB, float* outB, int i) noexcept
    {
        Lanes4 value = input (inA, inB, i);
        for (int k = 0; k < 3; ++k)
            value = allpassLanes (alpha[k], state[k], value);
        finish (value, outA, outB, i);
    }

    static VANTOREL_INLINE_IN_CLONES Lanes4 input (const float* inA, const float* inB, int i) noexcept
    {
        Lanes2 pairA, pairB;
        std::memcpy (&pairA, inA + 2 * i, sizeof pairA);
        std::memcpy (&pairB, inB + 2 * i, sizeof pairB);
        // This gives {inA[2i], inA[2i+1], inB[2i], inB[2i+1]}: even samples go to the direct lanes
        // and odd ones to the delayed lanes.
        return __builtin_shufflevector (pairA, pairB, 0, 1, 2, 3);
    }

    /** The step after the three sections, which gave value. */
    VANTOREL_INLINE_IN_CLONES void finish (Lanes4 value, float* outA, float* outB, int i) noexcept
    {
        // Lanes 0 and 2: (delay + direct) * 0.5, as the scalar filter computes it.
        const Lanes4 out = (previous + value) * 0.5f;
        // Lanes 1 and 3 of out are discarded.
        outA[i] = out[0];
        outB[i] = out[2];
        // The delayed outputs in lanes 1 and 3 move into lanes 0 and 2 for the next step's sum.
        previous = __builtin_shufflevector (value, value, 1, 1, 3, 3);
    }
};

/** n steps of UpLanes or DownLanes, with a local copy whose state can stay in registers. */
template <typename Lanes>
VANTOREL_INLINE_IN_CLONES void runSteps (Lanes& lanes, const float* inA, float* outA, const float* inB, float* outB, int n) noexcept
{
    // Only the copy is updated in the loop, and the result is stored once after it.
    Lanes local = lanes;
    for (int i = 0; i < n; ++i)
        local.step (inA, outA, inB, outB, i);
    lanes = local;
}

// The loops, built for the wider instruction sets too: their three-operand forms and larger
// register files keep the eight sections' states in registers.
VANTOREL_VECTOR_CLONES
void runUp (UpLanes& lanes, const float* inA, float* outA, const float* inB, float* outB, int n) noexcept
{
    runSteps (lanes, inA, outA, inB, outB, n);
}

VANTOREL_VECTOR_CLONES
void runDown (DownLanes& lanes, const float* inA, float* outA, const float* inB, float* outB, int n) noexcept
{
    runSteps (lanes, inA, outA, inB, outB, n);
}

/** The first three sections of a DownLanes and of an UpLanes, in the eight lanes of one
    register: the down-sampler's four lanes, then the up-sampler's. */
struct DownUpSections
{
    Lanes8 alpha[3], state[3];

    DownUpSections (const DownLanes& down, const UpLanes& up) noexcept
    {
        for (int k = 0; k < 3; ++k)
        {
            // Lanes 0 to 3 hold the down-sampler and lanes 4 to 7 the up-sampler. The up-sampler's
            // fourth section stays in UpLanes and runs in its finish.
            alpha[k] = __builtin_shufflevector (down.alpha[k], up.alpha[k], 0, 1, 2, 3, 4, 5, 6, 7);
            state[k] = __builtin_shufflevector (down.state[k], up.state[k], 0, 1, 2, 3, 4, 5, 6, 7);
        }
    }

    void keep (DownLanes& down, UpLanes& up) const noexcept
    {
        // Only the states are copied back, since the alphas never change.
        for (int k = 0; k < 3; ++k)
        {
            down.state[k] = __builtin_shufflevector (state[k], state[k], 0, 1, 2, 3);
            up.state[k] = __builtin_shufflevector (state[k], state[k], 4, 5, 6, 7);
        }
    }
};

/** The loop of runDownUp, which with Delaying also takes the up-sampler's inputs through a
    pair of delay lines (runDownUpDelaying). */
template <bool Delaying>
VANTOREL_INLINE_IN_CLONES void runDownUpLoop (DownLanes& downLanes, const float* const* downIn, float* const* downOut,
                                              UpLanes& upLanes, const float* const* upIn, float* const* upOut,
                                              float* const* delayed, ThiranDelayLine::Cursor* lines, int n) noexcept
{
    DownLanes down = downLanes;
    UpLanes up = upLanes;
    DownUpSections sections (down, up);
    // Each array holds channel 0 for oversampler a and channel 1 for b.
    const float* const downInA = downIn[0];
    const float* const downInB = downIn[1];
    float* const downOutA = downOut[0];
    float* const downOutB = downOut[1];
    const float* const upInA = upIn[0];
    const float* const upInB = upIn[1];
    float* const upOutA = upOut[0];
    float* const upOutB = upOut[1];

    ThiranDelayLine::Cursor lineA {}, lineB {};
    size_t position = 0;
    if constexpr (Delaying)
    {
        lineA = lines[0];
        lineB = lines[1];
        // The start slot is the written count masked once; each step then passes position + i.
        position = lineA.written & lineA.mask;
    }

    // Per step, the down-sampler reads 2i and 2i + 1 and writes i, while the up-sampler reads i
    // and writes 2i and 2i + 1. So n is the down output count and the up input count, and the down
    // input and up output each hold 2n samples.
    for (int i = 0; i < n; ++i)
    {
        const Lanes4 downValue = DownLanes::input (downInA, downInB, i);
        const Lanes4 upValue = UpLanes::input (upInA, upInB, i);

        // The input, once read, goes through its delay line in place.
        if constexpr (Delaying)
            ThiranDelayLine::Cursor::pushAndPopAt (position + (size_t) i, lineA, delayed[0][i], lineB, delayed[1][i], true);

        // Both four-lane inputs are joined, so the six shared sections of the two filters run as
        // three eight-lane steps.
        Lanes8 value = __builtin_shufflevector (downValue, upValue, 0, 1, 2, 3, 4, 5, 6, 7);
        for (int k = 0; k < 3; ++k)
            value = allpassLanes (sections.alpha[k], sections.state[k], value);

        // The halves are split again: the down half is averaged, and the up half gets its fourth
        // section and is stored.
        down.finish (__builtin_shufflevector (value, value, 0, 1, 2, 3), downOutA, downOutB, i);
        up.finish (__builtin_shufflevector (value, value, 4, 5, 6, 7), upOutA, upOutB, i);
    }

    // The sections' states go back into the local lanes first, then into the caller's.
    sections.keep (down, up);
    downLanes = down;
    upLanes = up;

    if constexpr (Delaying)
    {
        // Both lines advance by n together, and B's count is taken from A's.
        lineA.written += (size_t) n;
        lineB.written = lineA.written;
        lines[0] = lineA;
        lines[1] = lineB;
    }
}

VANTOREL_VECTOR_CLONES
void runDownUp (DownLanes& downLanes, const float* const* downIn, float* const* downOut,
                UpLanes& upLanes, const float* const* upIn, float* const* upOut, int n) noexcept
{
    runDownUpLoop<false> (downLanes, downIn, downOut, upLanes, upIn, upOut, nullptr, nullptr, n);
}

/** runDownUp, with the up-sampler's inputs delayed in place as each is read: their delay
    line's recursion overlaps the filters'. */
VANTOREL_VECTOR_CLONES
void runDownUpDelaying (DownLanes& downLanes, const float* const* downIn, float* const* downOut,
                        UpLanes& upLanes, float* const* upIn, float* const* upOut, ThiranDelayLine::Cursor* lines, int n) noexcept
{
    // upIn is both the filter input and the buffer delayed in place, hence its non-const type.
    runDownUpLoop<true> (downLanes, downIn, downOut, upLanes, upIn, upOut, upIn, lines, n);
}
} // namespace

// Alone, an oversampler takes both halves of a pair's lanes: the second half repeats the
// first's arithmetic and stores the same values in the same places, and the direct and
// delayed paths still run side by side.
void HalfBandOversampler::upWithoutSnap (const float* input, float* output, int n) noexcept
{
    // Only the 7-stage count has a lane layout; other counts run the scalar loop.
    if (numStagesUp != 7)
    {
        upsampleAnyCount (coefficientsUp.data(), stateUp.data(), numStagesUp, input, output, n);
        return;
    }

    UpLanes up (coefficientsUp.data(), stateUp.data(), coefficientsUp.data(), stateUp.data());
    runUp (up, input, output, input, output, n);
    up.keep (stateUp.data(), stateUp.data());
}

void HalfBandOversampler::downWithoutSnap (const float* input, float* output, int n) noexcept
{
    // Only the 6-stage count has a lane layout; other counts run the scalar loop.
    if (numStagesDown != 6)
    {
        downsampleAnyCount (coefficientsDown.data(), stateDown.data(), numStagesDown, delayDown, input, output, n);
        return;
    }

    DownLanes down (coefficientsDown.data(), stateDown.data(), delayDown, coefficientsDown.data(), stateDown.data(), delayDown);
    runDown (down, input, output, input, output, n);
    down.keep (stateDown.data(), delayDown, stateDown.data(), delayDown);
}

bool HalfBandOversampler::runsAsPair (const HalfBandOversampler& a, const HalfBandOversampler& b) noexcept
{
    // The lane layouts need both oversamplers at 7 up and 6 down stages. The two down-up functions
    // build these lanes without checking the counts, so this is the condition they require.
    return a.numStagesUp == 7 && b.numStagesUp == 7 && a.numStagesDown == 6 && b.numStagesDown == 6;
}

void HalfBandOversampler::upPairPart (HalfBandOversampler& a, const float* inA, float* outA,
                                      HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    // If either count differs, each oversampler runs alone.
    if (a.numStagesUp != 7 || b.numStagesUp != 7)
    {
        a.upWithoutSnap (inA, outA, n);
        b.upWithoutSnap (inB, outB, n);
        return;
    }

    UpLanes up (a.coefficientsUp.data(), a.stateUp.data(), b.coefficientsUp.data(), b.stateUp.data());
    runUp (up, inA, outA, inB, outB, n);
    up.keep (a.stateUp.data(), b.stateUp.data());
}

void HalfBandOversampler::downPairPart (HalfBandOversampler& a, const float* inA, float* outA,
                                        HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    // If either count differs, each oversampler runs alone.
    if (a.numStagesDown != 6 || b.numStagesDown != 6)
    {
        a.downWithoutSnap (inA, outA, n);
        b.downWithoutSnap (inB, outB, n);
        return;
    }

    DownLanes down (a.coefficientsDown.data(), a.stateDown.data(), a.delayDown,
                    b.coefficientsDown.data(), b.stateDown.data(), b.delayDown);
    runDown (down, inA, outA, inB, outB, n);
    down.keep (a.stateDown.data(), a.delayDown, b.stateDown.data(), b.delayDown);
}

void HalfBandOversampler::downUpPairPart (HalfBandOversampler& a, HalfBandOversampler& b,
                                          const float* const* downIn, float* const* downOut,
                                          const float* const* upIn, float* const* upOut, int n) noexcept
{
    // The lanes are built without checking stage counts; runsAsPair states the condition they
    // need.
    DownLanes down (a.coefficientsDown.data(), a.stateDown.data(), a.delayDown,
                    b.coefficientsDown.data(), b.stateDown.data(), b.delayDown);
    UpLanes up (a.coefficientsUp.data(), a.stateUp.data(), b.coefficientsUp.data(), b.stateUp.data());
    runDownUp (down, downIn, downOut, up, upIn, upOut, n);
    down.keep (a.stateDown.data(), a.delayDown, b.stateDown.data(), b.delayDown);
    up.keep (a.stateUp.data(), b.stateUp.data());
}

void HalfBandOversampler::downUpPairPartDelayingInputs (HalfBandOversampler& a, HalfBandOversampler& b,
                                                        const float* const* downIn, float* const* downOut,
                                                        float* const* upIn, float* const* upOut,
                                                        ThiranDelayLine::Cursor* lines, int n) noexcept
{
    DownLanes down (a.coefficientsDown.data(), a.stateDown.data(), a.delayDown,
                    b.coefficientsDown.data(), b.stateDown.data(), b.delayDown);
    UpLanes up (a.coefficientsUp.data(), a.stateUp.data(), b.coefficientsUp.data(), b.stateUp.data());
    runDownUpDelaying (down, downIn, downOut, up, upIn, upOut, lines, n);
    down.keep (a.stateDown.data(), a.delayDown, b.stateDown.data(), b.delayDown);
    up.keep (a.stateUp.data(), b.stateUp.data());
}
#else
void HalfBandOversampler::upWithoutSnap (const float* input, float* output, int n) noexcept
{
    // A fixed 4 + 3 split for 7 stages, otherwise the loop for any count.
    if (numStagesUp == 7)
        upsample<4, 3> (coefficientsUp.data(), stateUp.data(), input, output, n);
    else
        upsampleAnyCount (coefficientsUp.data(), stateUp.data(), numStagesUp, input, output, n);
}

void HalfBandOversampler::downWithoutSnap (const float* input, float* output, int n) noexcept
{
    // A fixed 3 + 3 split for 6 stages, otherwise the loop for any count.
    if (numStagesDown == 6)
        downsample<3, 3> (coefficientsDown.data(), stateDown.data(), delayDown, input, output, n);
    else
        downsampleAnyCount (coefficientsDown.data(), stateDown.data(), numStagesDown, delayDown, input, output, n);
}

bool HalfBandOversampler::runsAsPair (const HalfBandOversampler&, const HalfBandOversampler&) noexcept
{
    // Without vector lanes, pairs never run side by side; the pair functions below call each
    // oversampler in turn.
    return false;
}

void HalfBandOversampler::upPairPart (HalfBandOversampler& a, const float* inA, float* outA,
                                      HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    a.upWithoutSnap (inA, outA, n);
    b.upWithoutSnap (inB, outB, n);
}

void HalfBandOversampler::downPairPart (HalfBandOversampler& a, const float* inA, float* outA,
                                        HalfBandOversampler& b, const float* inB, float* outB, int n) noexcept
{
    a.downWithoutSnap (inA, outA, n);
    b.downWithoutSnap (inB, outB, n);
}

void HalfBandOversampler::downUpPairPart (HalfBandOversampler& a, HalfBandOversampler& b,
                                          const float* const* downIn, float* const* downOut,
                                          const float* const* upIn, float* const* upOut, int n) noexcept
{
    // Down-sampling first, then up-sampling, each reading its own buffers.
    downPairPart (a, downIn[0], downOut[0], b, downIn[1], downOut[1], n);
    upPairPart (a, upIn[0], upOut[0], b, upIn[1], upOut[1], n);
}

void HalfBandOversampler::downUpPairPartDelayingInputs (HalfBandOversampler& a, HalfBandOversampler& b,
                                                        const float* const* downIn, float* const* downOut,
                                                        float* const* upIn, float* const* upOut,
                                                        ThiranDelayLine::Cursor* lines, int n) noexcept
{
    downUpPairPart (a, b, downIn, downOut, upIn, upOut, n);

    // The delay runs only after both filters have read upIn, so, as in the lane loop, the filters
    // see the undelayed samples.
    const size_t position = lines[0].written & lines[0].mask;
    for (int i = 0; i < n; ++i)
        ThiranDelayLine::Cursor::pushAndPopAt (position + (size_t) i, lines[0], upIn[0][i], lines[1], upIn[1][i], true);

    lines[0].written += (size_t) n;
    lines[1].written = lines[0].written;
}
#endif

void HalfBandOversampler::snapPair (HalfBandOversampler& a, HalfBandOversampler& b) noexcept
{
    // None of the *Part functions snap, so after them this snaps both states of both oversamplers.
    for (auto* o : { &a, &b })
    {
        o->snapUpState();
        o->snapDownState();
    }
}
