#include "AutoComp.h"
#include "VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float dbToNeper = 0.115129255f; // ln(10) / 20: exp (dB * this) == 10^(dB / 20)
constexpr double oversamplingLimitHz = 160000.0;

// The saturation of two chains at the doubled rate runs in parts of at least this many samples
// (at the base rate), at most this many parts per block: enough for the oversampling filters of
// one part to overlap with those of the next, few enough that the calls per part stay cheap.
constexpr int minSaturationPart = 32, maxSaturationParts = 4;

/** The first n samples of a presized work buffer, without touching its allocation. */
juce::AudioBuffer<float> firstSamples (juce::AudioBuffer<float>& buffer, int numChannels, int n)
{
    return { buffer.getArrayOfWritePointers(), numChannels, n };
}

/** The clipper's curve for a sample driven by k (the float curve; a sample driven beyond 1e5
    is kept as it was and counted in outside, for softClip). */
VANTOREL_INLINE_IN_CLONES float clipDriven (float sample, float k, int& outside) noexcept
{
    const float v = sample * k;
    const bool inFloatRange = std::abs (v) < 1.0e5f;
    outside |= ! inFloatRange;

    const float v2 = v * v;
    const float numerator = v * (135135.0f + v2 * (17325.0f + v2 * (378.0f + v2)));
    const float denominator = 135135.0f + v2 * (62370.0f + v2 * (3150.0f + 28.0f * v2));
    // (numerator / denominator) / k with one division. The product stays a normal float:
    // the denominator is 135135 ... 3e31 for |v| below 1e5, and the drive at most
    // exp (8.3) (12 dB above a level held at -60 dB or more), at least exp (-87).
    return inFloatRange ? numerator / (denominator * k) : sample;
}

/** Samples per stretch of clipWithDrive: one or two vector registers. */
constexpr int clipStretch = 16;

/** Whether the clipStretch values from x all equal value (a NaN never does). */
VANTOREL_INLINE_IN_CLONES bool stretchRestsAt (const float* x, float value) noexcept
{
   #if defined (__SSE__)
    // Four comparisons of four and one test of their bits.
    using Floats4 = lowBandLanes::Floats4;
    const Floats4 v = Floats4 {} + value;
    Floats4 part[4];
    std::memcpy (part, x, sizeof part);
    const __m128 differs = _mm_or_ps (_mm_or_ps (_mm_cmpneq_ps ((__m128) part[0], (__m128) v), _mm_cmpneq_ps ((__m128) part[1], (__m128) v)),
                                      _mm_or_ps (_mm_cmpneq_ps ((__m128) part[2], (__m128) v), _mm_cmpneq_ps ((__m128) part[3], (__m128) v)));
    return _mm_movemask_ps (differs) == 0;
   #else
    bool rests = true;
    for (int i = 0; i < clipStretch; ++i)
        rests = rests && x[i] == value;
    return rests;
   #endif
}

/** Drives each sample into the clipper (AutoComp::softClip) by exp ((driveDb - level) in
    nepers), from the tracked levels the shaper gave, in vector lanes: the float curve where
    the driven sample stays below 1e5 (all ordinary samples), and softClip, which evaluates
    the curve in double there, for any sample beyond (the two differ in rounding only). The
    levels are replaced by the drives. */
VANTOREL_VECTOR_CLONES VANTOREL_ONE_PATH_FUSED
void clipWithDrive (float* __restrict samples, float* __restrict trackedLevels, float driveDb, int n) noexcept
{
    int outsideFloatRange = 0;
    float* drives = trackedLevels;
    float lastLevel = std::numeric_limits<float>::quiet_NaN(), lastDrive = 0.0f;
    int j = 0;

    // Where the tracked level rests, whole stretches of samples share the last stretch's drive:
    // the same value its exp gave, without the exp.
    for (; j + clipStretch <= n; j += clipStretch)
    {
        float* x = samples + j;
        float* levels = trackedLevels + j;
        if (stretchRestsAt (levels, lastLevel))
        {
            for (int i = 0; i < clipStretch; ++i)
            {
                levels[i] = lastDrive;
                x[i] = clipDriven (x[i], lastDrive, outsideFloatRange);
            }
            continue;
        }

        lastLevel = levels[clipStretch - 1];
        for (int i = 0; i < clipStretch; ++i)
        {
            const float k = vmath::exp ((driveDb - levels[i]) * lowBandLanes::dbToNeper);
            levels[i] = k;
            x[i] = clipDriven (x[i], k, outsideFloatRange);
        }
        lastDrive = levels[clipStretch - 1];
    }

    for (; j < n; ++j)
    {
        const float k = vmath::exp ((driveDb - trackedLevels[j]) * lowBandLanes::dbToNeper);
        drives[j] = k;
        samples[j] = clipDriven (samples[j], k, outsideFloatRange);
    }

    // Clipped samples stay below 1e5 once driven again (their curve is at most 1).
    if (outsideFloatRange != 0)
        for (int i = 0; i < n; ++i)
            if (! (std::abs (samples[i] * drives[i]) < 1.0e5f))
                samples[i] = AutoComp::softClip (samples[i], drives[i]);
}

// The recursions' loops, built for the wider register files too (their state and settings
// then stay in registers). The compressor's smoothings fuse their multiply-adds where the
// processor can (both loops ask the same question, so a chain gives the same bits alone and
// beside another).
VANTOREL_VECTOR_CLONES
void runCompressorLanes2 (lowBandLanes::CompressorLane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    if (vmath::fusesMultiplyAdds())
        lowBandLanes::runLanes<2, true> (lanes, in, out, n);
    else
        lowBandLanes::runLanes<2, false> (lanes, in, out, n);
}

VANTOREL_VECTOR_CLONES
void runCompressorLanes1 (lowBandLanes::CompressorLane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    if (vmath::fusesMultiplyAdds())
        lowBandLanes::runLanes<1, true> (lanes, in, out, n);
    else
        lowBandLanes::runLanes<1, false> (lanes, in, out, n);
}

VANTOREL_VECTOR_CLONES
void runShaperLanes2 (lowBandLanes::ShaperLane* lanes, const float* const* in, float* const* out, int n) noexcept
{
    lowBandLanes::runLanes<2, false> (lanes, in, out, n);
}

/** Two shaper lanes at the doubled rate (2 n inputs each: levels, or the samples themselves for
    a variant that shapesFromSamples) and, in the same loop, two dry
    paths' delay lines at the base rate (n samples each, in place): the delay lines' all-pass
    recursions then overlap with the shaper's instead of running after them. The template's
    lines say how the delay lines run: apart, or contiguousInStep for the n samples with a
    whole or a fractional delay. */
enum class Lines { apart, contiguousWhole, contiguousFractional, none };

/** Base-rate samples per run that the shaper may take as a whole (shapeAndAlignPairOfVariant). */
constexpr int quietRunFrames = 32;

/** Whether every one of n samples lies below limit in magnitude (a NaN does not). */
VANTOREL_INLINE_IN_CLONES bool allBelow (const float* samples, int n, float limit) noexcept
{
    int k = 0;
    bool below = true;

   #if defined (__GNUC__)
    // Eight samples to a register: the compiler would test them one by one.
    using Floats8 = lowBandLanes::Floats8;
    using Ints8 = int __attribute__ ((vector_size (32)));
    const Floats8 limits = Floats8 {} + limit;
    Ints8 outside {};

    for (; k + 8 <= n; k += 8)
    {
        Floats8 v;
        std::memcpy (&v, samples + k, sizeof (v));
        const Floats8 magnitude = v < Floats8 {} ? Floats8 {} - v : v;
        outside |= ~(magnitude < limits);
    }

    for (int lane = 0; lane < 8; ++lane)
        below = below && outside[lane] == 0;
   #endif

    for (; k < n; ++k)
        below = below && std::abs (samples[k]) < limit;

    return below;
}

/** Whether a shaper variant's loops take the oversampled samples rather than their levels: where
    the detector holds, few samples need their level (ShaperLane::stepFromSample). */
template <int Variant>
constexpr bool shapesFromSamples = Variant >= 0 && (Variant & lowBandLanes::ShaperLane::detectorFallsBit) == 0;

/** A shaper lane's step for one input of its variant's kind (a level, or a sample, whose level
    is taken fused or not as Fused says: as vmath::levelsDb takes it). */
template <int Variant, bool Fused>
VANTOREL_INLINE_IN_CLONES float shaperStep (lowBandLanes::ShaperLane& lane, float input) noexcept
{
    if constexpr (shapesFromSamples<Variant>)
        return lane.template stepFromSample<Variant, Fused> (input);
    else
        return lane.template step<Variant> (input);
}

template <int Variant, Lines lines, bool Fused>
VANTOREL_INLINE_IN_CLONES void shapeAndAlignPairOfVariant (lowBandLanes::ShaperLane* lanes, const float* const* inputs,
                                                      float* const* tracked, ThiranDelayLine::Cursor* cursors,
                                                      float* const* dry, int n) noexcept
{
    lowBandLanes::ShaperLane a = lanes[0], b = lanes[1];
    ThiranDelayLine::Cursor lineA = cursors[0], lineB = cursors[1];
    const float* inputsA = inputs[0];
    const float* inputsB = inputs[1];

    if constexpr (shapesFromSamples<Variant>)
    {
        a.samplesRiseFrom();
        b.samplesRiseFrom();
    }
    float* trackedA = tracked[0];
    float* trackedB = tracked[1];
    float* dryA = lines != Lines::none ? dry[0] : nullptr;
    float* dryB = lines != Lines::none ? dry[1] : nullptr;
    const bool fractionalA = lineA.delayFrac != 0, fractionalB = lineB.delayFrac != 0;
    const size_t start = lineA.written & lineA.mask;

    const auto alignDry = [&] (int i) VANTOREL_INLINE_LAMBDA
    {
        if constexpr (lines == Lines::none)
            return;
        else if constexpr (lines != Lines::apart)
        {
            ThiranDelayLine::Cursor::pushAndPopAt (start + (size_t) i, lineA, dryA[i], lineB, dryB[i],
                                                   lines == Lines::contiguousFractional);
        }
        else
        {
            lineA.push (dryA[i]);
            lineB.push (dryB[i]);
            dryA[i] = lineA.pop (fractionalA);
            dryB[i] = lineB.pop (fractionalB);
        }
    };

    const auto step = [&] (int i) VANTOREL_INLINE_LAMBDA
    {
        const int j = 2 * i;
        trackedA[j] = shaperStep<Variant, Fused> (a, inputsA[j]);
        trackedB[j] = shaperStep<Variant, Fused> (b, inputsB[j]);
        trackedA[j + 1] = shaperStep<Variant, Fused> (a, inputsA[j + 1]);
        trackedB[j + 1] = shaperStep<Variant, Fused> (b, inputsB[j + 1]);
        alignDry (i);
    };

    int i = 0;

    if constexpr (shapesFromSamples<Variant>)
    {
        // Where the detector holds, most runs of samples stay below it while the hold and the
        // level rest or sink (ShaperLane::quietRun): their tracked levels are then known without
        // the samples' tests, or follow from the hold's fall alone.
        using QuietRun = lowBandLanes::ShaperLane::QuietRun;
        constexpr int runSamples = 2 * quietRunFrames;

        for (; i + quietRunFrames <= n; i += quietRunFrames)
        {
            const int j = 2 * i;
            const QuietRun runA = allBelow (inputsA + j, runSamples, a.risesFrom) ? a.template quietRun<Variant> (runSamples)
                                                                                  : QuietRun::other;
            const QuietRun runB = runA != QuietRun::other && allBelow (inputsB + j, runSamples, b.risesFrom)
                                      ? b.template quietRun<Variant> (runSamples) : QuietRun::other;

            if (runB == QuietRun::other)
            {
                for (int k = i; k < i + quietRunFrames; ++k)
                    step (k);
                continue;
            }

            const bool sinksA = runA == QuietRun::sinking, sinksB = runB == QuietRun::sinking;
            float holdA = a.hold, holdB = b.hold;

            for (int k = 0; k < quietRunFrames; ++k)
            {
                const int jk = j + 2 * k;
                trackedA[jk] = sinksA ? a.sinkStep (holdA) : a.level;
                trackedB[jk] = sinksB ? b.sinkStep (holdB) : b.level;
                trackedA[jk + 1] = sinksA ? a.sinkStep (holdA) : a.level;
                trackedB[jk + 1] = sinksB ? b.sinkStep (holdB) : b.level;
                alignDry (i + k);
            }

            if (sinksA)
                a.endSinking (holdA);
            if (sinksB)
                b.endSinking (holdB);
        }
    }

    for (; i < n; ++i)
        step (i);

    if constexpr (lines == Lines::contiguousWhole || lines == Lines::contiguousFractional)
    {
        lineA.written += (size_t) n;
        lineB.written = lineA.written;
    }

    lanes[0] = a;
    lanes[1] = b;
    cursors[0] = lineA;
    cursors[1] = lineB;
}

/** shapeAndAlignPairOfVariant<Variant, lines, Fused> for the way the lines run. */
template <int Variant, bool Fused = false>
VANTOREL_INLINE_IN_CLONES void shapeAndAlignPairOfLines (lowBandLanes::ShaperLane* lanes, const float* const* inputs,
                                                    float* const* tracked, ThiranDelayLine::Cursor* lines,
                                                    float* const* dry, int n) noexcept
{
    // The dry paths' lines share one plain ring position while they are in step and the part
    // stays clear of the rings' ends (mostly). Without dry paths, the part's were delayed before.
    if (dry == nullptr)
        shapeAndAlignPairOfVariant<Variant, Lines::none, Fused> (lanes, inputs, tracked, lines, dry, n);
    else if (! ThiranDelayLine::Cursor::contiguousInStep (lines[0], lines[1], n))
        shapeAndAlignPairOfVariant<Variant, Lines::apart, Fused> (lanes, inputs, tracked, lines, dry, n);
    else if (lines[0].delayFrac != 0)
        shapeAndAlignPairOfVariant<Variant, Lines::contiguousFractional, Fused> (lanes, inputs, tracked, lines, dry, n);
    else
        shapeAndAlignPairOfVariant<Variant, Lines::contiguousWhole, Fused> (lanes, inputs, tracked, lines, dry, n);
}

/** The two lanes' tracked levels for 2 n oversampled samples each, and the dry paths' n samples
    delayed (unless dry is null: they were delayed with their up-sampling); levels is room for
    2 n levels each, which the variants that read levels use. */
VANTOREL_VECTOR_CLONES
void shapeAndAlignPair (lowBandLanes::ShaperLane* lanes, const float* const* samples, float* const* levels, float* const* tracked,
                        ThiranDelayLine::Cursor* lines, float* const* dry, int n) noexcept
{
    using Lane = lowBandLanes::ShaperLane;
    static_assert (Lane::numVariants == 4);
    const int variant = lanes[0].variant();
    const bool sameVariant = lanes[1].variant() == variant;

    // The samples' levels, where the variant's loop reads them.
    const bool fromSamples = sameVariant && (variant & Lane::detectorFallsBit) == 0;
    if (! fromSamples)
        for (int k = 0; k < 2; ++k)
            vmath::levelsDb (samples[k], levels[k], 2 * n);

    // (The rising samples' levels are taken fused where levelsDb fuses its multiply-adds.)
    const bool fused = vmath::fusesMultiplyAdds();

    if (! sameVariant && dry == nullptr)
        shapeAndAlignPairOfVariant<lowBandLanes::settingsReadPerSample, Lines::none, false> (lanes, levels, tracked, lines, dry, n);
    else if (! sameVariant)
        shapeAndAlignPairOfVariant<lowBandLanes::settingsReadPerSample, Lines::apart, false> (lanes, levels, tracked, lines, dry, n);
    else if (variant == 0)
        fused ? shapeAndAlignPairOfLines<0, true> (lanes, samples, tracked, lines, dry, n)
              : shapeAndAlignPairOfLines<0, false> (lanes, samples, tracked, lines, dry, n);
    else if (variant == 1)
        fused ? shapeAndAlignPairOfLines<1, true> (lanes, samples, tracked, lines, dry, n)
              : shapeAndAlignPairOfLines<1, false> (lanes, samples, tracked, lines, dry, n);
    else if (variant == 2)
        shapeAndAlignPairOfLines<2> (lanes, levels, tracked, lines, dry, n);
    else
        shapeAndAlignPairOfLines<3> (lanes, levels, tracked, lines, dry, n);
}

/** shapeAndAlignPair for a chain alone: one shaper lane at the doubled rate (2 n inputs) and
    its dry path's delay line at the base rate (n samples, in place), in one loop. */
template <int Variant, bool Fused = false>
VANTOREL_INLINE_IN_CLONES void shapeAndAlignOneOfVariant (lowBandLanes::ShaperLane& lane, const float* inputs, float* tracked,
                                                     ThiranDelayLine::Cursor& line, float* dry, int n) noexcept
{
    lowBandLanes::ShaperLane a = lane;
    ThiranDelayLine::Cursor cursor = line;
    const bool fractional = cursor.delayFrac != 0;

    if constexpr (shapesFromSamples<Variant>)
        a.samplesRiseFrom();

    for (int i = 0; i < n; ++i)
    {
        const int j = 2 * i;
        tracked[j] = shaperStep<Variant, Fused> (a, inputs[j]);
        tracked[j + 1] = shaperStep<Variant, Fused> (a, inputs[j + 1]);
        cursor.push (dry[i]);
        dry[i] = cursor.pop (fractional);
    }

    lane = a;
    line = cursor;
}

VANTOREL_VECTOR_CLONES
void shapeAndAlignOne (lowBandLanes::ShaperLane& lane, const float* samples, float* levels, float* tracked,
                       ThiranDelayLine::Cursor& line, float* dry, int n) noexcept
{
    using Lane = lowBandLanes::ShaperLane;
    static_assert (Lane::numVariants == 4);
    const int variant = lane.variant();

    if ((variant & Lane::detectorFallsBit) != 0)
        vmath::levelsDb (samples, levels, 2 * n);

    const bool fused = vmath::fusesMultiplyAdds();

    if (variant == 0)
        fused ? shapeAndAlignOneOfVariant<0, true> (lane, samples, tracked, line, dry, n)
              : shapeAndAlignOneOfVariant<0, false> (lane, samples, tracked, line, dry, n);
    else if (variant == 1)
        fused ? shapeAndAlignOneOfVariant<1, true> (lane, samples, tracked, line, dry, n)
              : shapeAndAlignOneOfVariant<1, false> (lane, samples, tracked, line, dry, n);
    else if (variant == 2)
        shapeAndAlignOneOfVariant<2> (lane, levels, tracked, line, dry, n);
    else
        shapeAndAlignOneOfVariant<3> (lane, levels, tracked, line, dry, n);
}

/** One-pole coefficient for a time given in samples at the sample rate. */
float onePoleCoeff (double timeInSamples)
{
    return (float) juce::jlimit (0.0, 1.0, 1.0 - std::exp (-1.0 / timeInSamples));
}
} // namespace

AutoComp::AutoComp() = default;

void AutoComp::prepareFixedSettings()
{
    lookaheadEnabled = 1;
    saturationEnabled = 1;
    lookaheadFraction = 0.05f;
    kneeWidth = 4.0f;
    kneeHalfWidth = 2.0f;
}

void AutoComp::prepare (double newSampleRate, int newMaxBlockSize)
{
    prepareFixedSettings();

    // Which rule the recursions run is settled here, off the audio thread: the first call
    // initialises a static (behind a guard that may wait).
    (void) vmath::fusesMultiplyAdds();

    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, newMaxBlockSize);
    numChannels = 1;
    fastReleaseAbove = 10.0f;
    thresholdFloor = -75.0f;
    thresholdReleaseStep = (float) (2.0 / sampleRate);

    const auto channels = (size_t) numChannels;
    detectorLevel.assign (channels, -200.0f);
    thresholdTarget.assign (channels, thresholdFloor);
    threshold.assign (channels, thresholdFloor);
    staticGainReduction.assign (channels, 0.0f);
    gainReduction.assign (channels, 0.0f);
    excessReduction.assign (channels, 0.0f);
    rangeReduction.assign (channels, 0.0f);
    satPeak.assign (channels, -200.0f);
    satLevelHold.assign (channels, -25.0f);
    satLevel.assign (channels, -25.0f);

    for (auto* buffer : { &satBuffer, &compBuffer, &detectorBuffer })
    {
        buffer->setSize (numChannels, 4 * maxBlockSize);
        buffer->clear();
    }

    rangeReleaseCoeff = onePoleCoeff (0.001 * sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) numChannels };
    for (auto* delay : { &dryAlignDelay, &detectorDelay })
    {
        delay->reset();
        delay->prepare (spec);
    }

    detectorLines.resize (channels);
    dryAlignLines.resize (channels);
    for (size_t c = 0; c < channels; ++c)
    {
        detectorLines[c].prepare (detectorDelay.getMaximumDelayInSamples());
        dryAlignLines[c].prepare (dryAlignDelay.getMaximumDelayInSamples());
    }

    shapeScratch.setSize (3, 2 * maxBlockSize);
    shapeScratch.clear();

    if (oversamplerHasStages())
        restartOversampler();

    levelBuffer.setSize (numChannels, maxBlockSize);
    levelBuffer.clear();

    compMakeup.prepare (numChannels, sampleRate, maxBlockSize, 4.0f, 15.0f, 0.0f, 0.2f);
    satMakeup.prepare (numChannels, sampleRate, maxBlockSize, 8.0f, 10.0f, -10.0f, 0.2f);
    chainMakeup.prepare (numChannels, sampleRate, maxBlockSize, 4.0f, 5.0f, -5.0f, 0.1f);

    prepared = 1;
    netGainDb.store (compMakeup.gainDb[0] - (gainReduction[0] + rangeReduction[0]), std::memory_order_relaxed);
}

//==============================================================================
void AutoComp::settMOT (float amount)
{
    const float oldOffset = thresholdOffset;
    const float newOffset = 25.0f * amount;
    thresholdOffset = newOffset;

    if (numChannels > 0)
    {
        // Move the running state with the threshold so the change does not jump.
        const float delta = newOffset - oldOffset;
        const float scale = std::min ((newOffset + 1.0f) / (oldOffset < 0.0f ? 1.0f : oldOffset + 1.0f), 1.5f);

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            thresholdTarget[c] -= delta;
            threshold[c] -= delta;
            gainReduction[c] *= scale;
            compMakeup.gainDb[c] = compMakeup.gainDb[c] * scale + 0.025f * delta;
        }
    }

    stage2Offset = 7.2f * amount;
    stage3Offset = 12.6f * amount;
}

void AutoComp::setAttack (float ms)
{
    attackMs = ms;
    lookaheadMs = lookaheadEnabled != 0 ? lookaheadFraction * ms : 0.0f;
    detectorDelaySamples = (float) ((double) (lookaheadMs * 0.001f) * sampleRate);

    // The look-ahead is part of the attack: the smoothing takes only the rest.
    const float smoothedMs = ms - lookaheadMs;
    attackCoeff = smoothedMs < 0.0001f ? 1.0f : onePoleCoeff ((double) smoothedMs * 0.001 * sampleRate);
}

void AutoComp::setRelease (float ms)
{
    releaseCoeff = ms < 0.0001f ? 1.0f : onePoleCoeff ((double) ms * 0.001 * sampleRate);
}

void AutoComp::setCompMix (float percent)
{
    compMix = percent * 0.01f;
}

void AutoComp::setRange (float db)
{
    rangeDepthDb = db;
    rangeEnabled = db > 0.01f ? 1 : 0;
    rangeThresholdDb = 70.0f - 45.0f * std::sqrt (std::max (db * 0.16666667f, 0.0001f));
}

void AutoComp::setSaturation (float percent)
{
    satDriveDb = std::max (std::min (percent * 0.52f - 40.0f, 12.0f), -40.0f);

    const float t = satDriveDb * 0.01923077f + 0.7692308f;
    const float u = t * t;
    satPostGainDb = u * u * u * 4.8f;
}

void AutoComp::setSatMix (float percent)
{
    satMix = percent * 0.01f;
}

void AutoComp::updateOversampling()
{
    const bool wantOversampling = sampleRate < oversamplingLimitHz;
    const int wantedFactor = wantOversampling ? 2 : 1;

    if (oversamplingReady == 0 || wantedFactor != oversamplingFactor)
    {
        oversamplingFactor = wantedFactor;
        oversamplingStages = wantOversampling ? 1 : 0;

        oversampler.clearOversamplingStages();
        for (int k = 0; k < oversamplingStages; ++k)
        {
            const auto later = (float) (10 * k);
            oversampler.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              k == 0 ? 0.05f : 0.10f, -90.0f + later,
                                              k == 0 ? 0.06f : 0.12f, -75.0f + later);
        }

        // The one stage of twice oversampling, computed by halfBand.
        if (oversamplingStages > 0)
            halfBand.design (0.05f, -90.0f, 0.06f, -75.0f);

        if (oversamplingStages > 0)
            restartOversampler();

        oversamplingLatency = oversamplingStages > 0 ? oversampler.getLatencyInSamples() : 0.0f;
        oversamplingReady = 1;
    }

    const double samplePeriodOs = 1.0 / ((double) oversamplingFactor * sampleRate);
    satPeakReleaseStepOs = satPeakReleaseStep / (float) oversamplingFactor;
    satHoldReleaseStep = (float) (0.4 * samplePeriodOs);
    // 1 / 0.01 s and 1 / 0.05 s, with the times rounded to single precision first.
    satAttackCoeff = (float) (1.0 - std::exp (-100.00000223517424 * samplePeriodOs));
    satLevelCoeff = (float) (1.0 - std::exp (-19.99999970197678 * samplePeriodOs));
    thresholdSmoothCoeff = (float) (1.0 - std::exp (-0.25 / sampleRate));
}

void AutoComp::restartOversampler()
{
    oversampler.reset();
    oversampler.initProcessing ((size_t) std::max (1, maxBlockSize));
    halfBand.reset();
}

//==============================================================================
void AutoComp::process (juce::AudioBuffer<float>& lowBand)
{
    if (prepared == 0 || lowBand.getNumChannels() < numChannels)
        return;

    const int total = lowBand.getNumSamples();
    for (int start = 0; start < total; start += maxBlockSize)
    {
        juce::AudioBuffer<float> chunk (lowBand.getArrayOfWritePointers(), numChannels,
                                        start, std::min (maxBlockSize, total - start));
        AutoComp* comps[] = { this };
        juce::AudioBuffer<float>* bands[] = { &chunk };
        processChunks (comps, bands, 1);
    }

    publishNetGain();
}

void AutoComp::processPair (AutoComp& first, juce::AudioBuffer<float>& firstBand,
                            AutoComp& second, juce::AudioBuffer<float>& secondBand)
{
    const bool sideBySide = first.prepared != 0 && second.prepared != 0
                         && first.numChannels == 1 && second.numChannels == 1
                         && first.maxBlockSize == second.maxBlockSize
                         && first.oversamplingFactor == second.oversamplingFactor
                         && firstBand.getNumChannels() >= 1 && secondBand.getNumChannels() >= 1
                         && firstBand.getNumSamples() == secondBand.getNumSamples();

    if (! sideBySide)
    {
        first.process (firstBand);
        second.process (secondBand);
        return;
    }

    const int total = firstBand.getNumSamples();
    for (int start = 0; start < total; start += first.maxBlockSize)
    {
        const int n = std::min (first.maxBlockSize, total - start);
        juce::AudioBuffer<float> a (firstBand.getArrayOfWritePointers(), 1, start, n);
        juce::AudioBuffer<float> b (secondBand.getArrayOfWritePointers(), 1, start, n);
        AutoComp* comps[] = { &first, &second };
        juce::AudioBuffer<float>* bands[] = { &a, &b };
        processChunks (comps, bands, 2);
    }

    first.publishNetGain();
    second.publishNetGain();
}

void AutoComp::publishNetGain() noexcept
{
    netGainDb.store (compMakeup.gainDb[0] - (gainReduction[0] + rangeReduction[0]), std::memory_order_relaxed);
}

//==============================================================================
// One chunk of one or two chains. Every stage runs for each chain in turn, except the
// recursions, which run side by side for two chains of one channel each. Nothing is
// shared between the chains, so each computes what it would alone.
void AutoComp::processChunks (AutoComp* const* comps, juce::AudioBuffer<float>* const* bands, int count)
{
    // The make-up meters of two chains run side by side (their running sums are independent).
    measureChains (comps, bands, count, &AutoComp::chainMakeup, false);

    for (int k = 0; k < count; ++k)
        comps[k]->beginChunk (*bands[k]);

    if (count == 2)
    {
        runCompressorLanes (comps, 2);
    }
    else
    {
        for (int c = 0; c < comps[0]->numChannels; ++c)
        {
            AutoComp* single[] = { comps[0] };
            runCompressorLanes (single, 1, c);
        }
    }

    juce::AudioBuffer<float> compressed[2];
    juce::AudioBuffer<float>* compressedCopies[2] {};
    for (int k = 0; k < count; ++k)
    {
        compressed[k] = comps[k]->makeCompressedCopy (*bands[k]);
        compressedCopies[k] = &compressed[k];
    }

    measureChains (comps, compressedCopies, count, &AutoComp::compMakeup, true);

    for (int k = 0; k < count; ++k)
        comps[k]->mixCompressedCopy (*bands[k]);

    if (count == 2 && comps[0]->saturationActive != 0 && comps[1]->saturationActive != 0)
    {
        runSaturationPair (*comps[0], *bands[0], *comps[1], *bands[1]);
    }
    else
    {
        for (int k = 0; k < count; ++k)
            if (comps[k]->saturationActive != 0)
                comps[k]->runSaturation (*bands[k]);
    }

    for (int k = 0; k < count; ++k)
        comps[k]->chainMakeup.ApplyMakeup (*bands[k]);

    measureChains (comps, bands, count, &AutoComp::chainMakeup, true);

    for (int k = 0; k < count; ++k)
        comps[k]->chainMakeup.UpdateMakeupRMS (bands[k]->getNumSamples());
}

void AutoComp::measureChains (AutoComp* const* comps, juce::AudioBuffer<float>* const* buffers, int count,
                              AutoMakeup AutoComp::* makeup, bool output)
{
    if (count == 2)
    {
        AutoMakeup::measureRMSPair (comps[0]->*makeup, *buffers[0], comps[1]->*makeup, *buffers[1], output);
        return;
    }

    for (int k = 0; k < count; ++k)
    {
        if (output)
            (comps[k]->*makeup).MeasureRMSout (*buffers[k]);
        else
            (comps[k]->*makeup).MeasureRMSin (*buffers[k]);
    }
}

void AutoComp::beginChunk (juce::AudioBuffer<float>& lowBand)
{
    const int n = lowBand.getNumSamples();
    saturationActive = saturationEnabled;

    // The compressor's make-up compares against the input of the whole chain (measured by the
    // caller).
    for (size_t c = 0; c < (size_t) numChannels; ++c)
        compMakeup.inputLevel[c] = chainMakeup.inputLevel[c];

    excessTransferCoeff = sampleRate < 1.0 ? 0.0f : (float) (2205.0000328570604 / sampleRate);
    for (int c = 0; c < numChannels; ++c)
        vmath::levelsDb (lowBand.getReadPointer (c), levelBuffer.getWritePointer (c), n);

    thresholdOffsetBlock = thresholdOffset;
    maxGainReduction = std::max (0.0f, (1.0f - 1.0f / ratio) * thresholdOffset);
    chunkSize = n;
}

juce::AudioBuffer<float> AutoComp::makeCompressedCopy (const juce::AudioBuffer<float>& lowBand)
{
    const int n = lowBand.getNumSamples();
    auto compressed = firstSamples (compBuffer, numChannels, n);

    // detectorBuffer holds the block's reductions: the compressed copy of the band (which the
    // compressor has left as it was) is made with its gains in one vector pass.
    for (int c = 0; c < numChannels; ++c)
        vmath::multiplyByExp (compBuffer.getWritePointer (c), lowBand.getReadPointer (c), detectorBuffer.getReadPointer (c),
                              -dbToNeper, n);

    compMakeup.ApplyMakeup (compressed);
    return compressed;
}

void AutoComp::mixCompressedCopy (juce::AudioBuffer<float>& lowBand)
{
    const int n = lowBand.getNumSamples();
    compMakeup.UpdateMakeupRMS (n);

    // The compressor adds no delay, so dry and wet are mixed sample for sample.
    for (int c = 0; c < numChannels; ++c)
        vmath::moveTowards (lowBand.getWritePointer (c), compBuffer.getReadPointer (c), compMix, n);
}

//==============================================================================
lowBandLanes::CompressorLane AutoComp::compressorLane (int c)
{
    const auto ch = (size_t) c;
    auto& line = detectorLines[ch];
    line.setDelay (std::min (detectorDelaySamples, (float) line.getMaximumDelayInSamples()));

    lowBandLanes::CompressorLane lane;
    lane.detectorReleaseStep = detectorReleaseStep;
    lane.thresholdOffset = thresholdOffsetBlock;
    lane.fastReleaseAbove = fastReleaseAbove;
    lane.fastReleaseStep = 5.0f * thresholdReleaseStep;
    lane.thresholdReleaseStep = thresholdReleaseStep;
    lane.thresholdFloor = thresholdFloor;
    lane.thresholdSmoothCoeff = thresholdSmoothCoeff;
    lane.rangeThresholdDb = rangeThresholdDb;
    lane.rangeDepthDb = rangeDepthDb;
    lane.attackCoeff = attackCoeff;
    lane.releaseCoeff = releaseCoeff;
    lane.rangeReleaseCoeff = rangeReleaseCoeff;
    lane.maxGainReduction = maxGainReduction;
    lane.excessTransferCoeff = excessTransferCoeff;
    const float slope = 1.0f - 1.0f / ratio;
    lane.excessToThreshold = slope > 0.1f ? excessTransferCoeff / slope : excessTransferCoeff * 10.0f;
    lane.knee = lowBandLanes::Knee<float>::make (slope, kneeWidth, kneeHalfWidth, stage2Offset, stage3Offset);
    lane.rangeEnabled = rangeEnabled != 0;
    lane.detectorDelay = line.cursor();

    lane.detector = detectorLevel[ch];
    lane.target = thresholdTarget[ch];
    lane.threshold = threshold[ch];
    lane.range = rangeReduction[ch];
    lane.reduction = gainReduction[ch];
    lane.staticReduction = staticGainReduction[ch];
    lane.excess = excessReduction[ch];
    return lane;
}

void AutoComp::keepCompressorState (int c, const lowBandLanes::CompressorLane& lane)
{
    const auto ch = (size_t) c;
    detectorLines[ch].keep (lane.detectorDelay);
    detectorLevel[ch] = lane.detector;
    thresholdTarget[ch] = lane.target;
    threshold[ch] = lane.threshold;
    rangeReduction[ch] = lane.range;
    gainReduction[ch] = lane.reduction;
    staticGainReduction[ch] = lane.staticReduction;
    excessReduction[ch] = lane.excess;
}

void AutoComp::runCompressorLanes (AutoComp* const* comps, int count, int channel)
{
    lowBandLanes::CompressorLane lanes[2] {};
    const float* levels[2] {};
    float* reductions[2] {};

    for (int k = 0; k < count; ++k)
    {
        lanes[k] = comps[k]->compressorLane (channel);
        levels[k] = comps[k]->levelBuffer.getReadPointer (channel);
        reductions[k] = comps[k]->detectorBuffer.getWritePointer (channel);
    }

    if (count == 2)
        runCompressorLanes2 (lanes, levels, reductions, comps[0]->chunkSize);
    else
        runCompressorLanes1 (lanes, levels, reductions, comps[0]->chunkSize);

    for (int k = 0; k < count; ++k)
        comps[k]->keepCompressorState (channel, lanes[k]);
}

float AutoComp::gainCurve (float overshoot) const
{
    return lowBandLanes::Knee<float>::make (1.0f - 1.0f / ratio, kneeWidth, kneeHalfWidth, stage2Offset, stage3Offset).gainCurve (overshoot, 0.0f);
}

float AutoComp::knee (float v) const
{
    return lowBandLanes::Knee<float>::make (1.0f - 1.0f / ratio, kneeWidth, kneeHalfWidth, stage2Offset, stage3Offset) (v);
}

//==============================================================================
lowBandLanes::ShaperLane AutoComp::shaperLane (int c) const
{
    const auto ch = (size_t) c;
    lowBandLanes::ShaperLane lane;
    lane.keep = 1.0f - satAttackCoeff;
    lane.attackCoeff = satAttackCoeff;
    lane.peakReleaseStep = satPeakReleaseStepOs;
    lane.holdReleaseStep = satHoldReleaseStep;
    lane.levelCoeff = satLevelCoeff;
    // The hold may sink only while the stage is not boosting much; the make-up gain changes between blocks only.
    lane.holdMaySink = satMakeup.gainDb[ch] + satPostGainDb < 1.0f;
    lane.peak = satPeak[ch];
    lane.fall = satPeak[ch];
    lane.hold = satLevelHold[ch];
    lane.level = satLevel[ch];
    return lane;
}

void AutoComp::keepShaperState (int c, const lowBandLanes::ShaperLane& lane)
{
    const auto ch = (size_t) c;
    satPeak[ch] = lane.peak;
    satLevelHold[ch] = lane.hold;
    satLevel[ch] = lane.level;
}

float* AutoComp::beginSaturation (juce::AudioBuffer<float>& lowBand)
{
    // Oversampled, the up-sampler reads the band itself and the down-sampler writes the copy;
    // at the base rate the shaper works on the copy in place.
    if (oversamplingFactor < 2)
    {
        const int n = lowBand.getNumSamples();
        auto saturated = firstSamples (satBuffer, numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            saturated.copyFrom (c, 0, lowBand, c, 0, n);
    }

    return satBuffer.getWritePointer (0);
}

juce::AudioBuffer<float> AutoComp::applySaturationGains (int n)
{
    auto saturated = firstSamples (satBuffer, numChannels, n);

    // Output gain, ramped from the previous block's setting: the buffer's ramp is the running
    // sum g += (g1 - g0) / n, and a plain product when the gain does not change.
    const float g0 = std::exp (satPostGainDbPrev * dbToNeper);
    const float g1 = std::exp (satPostGainDb * dbToNeper);
    for (int c = 0; c < numChannels; ++c)
        AutoMakeup::applyGainRamp (saturated, c, g0, g1);
    satPostGainDbPrev = satPostGainDb;

    satMakeup.ApplyMakeup (saturated);
    return saturated;
}

void AutoComp::finishSaturation (juce::AudioBuffer<float>& lowBand, bool alignDry)
{
    const int n = lowBand.getNumSamples();
    satMakeup.UpdateMakeupRMS (n);

    // The dry path waits for the oversampler's filters.
    if (alignDry && oversamplingLatency > 0.001f)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = dryAlignLines[(size_t) c];
            line.setDelay (std::min (oversamplingLatency, (float) line.getMaximumDelayInSamples()));
            line.process (lowBand.getWritePointer (c), n);
        }
    }

    for (int c = 0; c < numChannels; ++c)
        vmath::mix (lowBand.getWritePointer (c), satBuffer.getReadPointer (c), satMix, 1.0f - satMix, n);
}

void AutoComp::runSaturation (juce::AudioBuffer<float>& lowBand)
{
    const int n = lowBand.getNumSamples();
    satMakeup.MeasureRMSin (lowBand);
    beginSaturation (lowBand);
    const bool oversampled = oversamplingFactor >= 2;
    const int m = oversampled ? 2 * n : n;

    // As for a pair of chains: at the doubled rate the dry path's delay line runs in the
    // shaper's loop, delaying the band in place after the up-sampler has read it.
    const bool alignInShaperLoop = oversampled && oversamplingLatency > 0.001f;

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = satBuffer.getWritePointer (c);
        float* working = oversampled ? shapeScratch.getWritePointer (0) : samples;

        if (oversampled)
            halfBand.processUp (lowBand.getReadPointer (c), working, n);

        float* levels = shapeScratch.getWritePointer (1);
        float* tracked = shapeScratch.getWritePointer (2);
        lowBandLanes::ShaperLane lane[] = { shaperLane (c) };

        if (alignInShaperLoop)
        {
            auto& line = dryAlignLines[(size_t) c];
            line.setDelay (std::min (oversamplingLatency, (float) line.getMaximumDelayInSamples()));
            auto cursor = line.cursor();
            shapeAndAlignOne (lane[0], working, levels, tracked, cursor, lowBand.getWritePointer (c), n);
            line.keep (cursor);
        }
        else
        {
            vmath::levelsDb (working, levels, m);
            lowBandLanes::runLanes<1, false> (lane, &levels, &tracked, m);
        }

        keepShaperState (c, lane[0]);

        clipWithDrive (working, tracked, satDriveDb, m);

        if (oversampled)
            halfBand.processDown (working, samples, n);
    }

    satMakeup.MeasureRMSout (applySaturationGains (n));
    finishSaturation (lowBand, ! alignInShaperLoop);
}

void AutoComp::runSaturationPair (AutoComp& a, juce::AudioBuffer<float>& bandA, AutoComp& b, juce::AudioBuffer<float>& bandB)
{
    const int n = bandA.getNumSamples();
    AutoMakeup::measureRMSPair (a.satMakeup, bandA, b.satMakeup, bandB, false);
    float* samples[] = { a.beginSaturation (bandA), b.beginSaturation (bandB) };
    float* bands[] = { bandA.getWritePointer (0), bandB.getWritePointer (0) };   // read by the up-sampler
    const bool oversampled = a.oversamplingFactor >= 2;
    const int rate = oversampled ? 2 : 1;

    float* working[] = { oversampled ? a.shapeScratch.getWritePointer (0) : samples[0],
                         oversampled ? b.shapeScratch.getWritePointer (0) : samples[1] };
    float* levels[] = { a.shapeScratch.getWritePointer (1), b.shapeScratch.getWritePointer (1) };
    float* tracked[] = { a.shapeScratch.getWritePointer (2), b.shapeScratch.getWritePointer (2) };

    // Both dry paths wait for the oversampler's filters. At the doubled rate their delay
    // lines run in the shaper's loop, which delays each part of the band in place after the
    // up-sampler has read it; the dry samples are not read again before the mix.
    const bool alignBoth = a.oversamplingLatency > 0.001f && b.oversamplingLatency > 0.001f;
    if (alignBoth)
    {
        for (auto* comp : { &a, &b })
        {
            auto& line = comp->dryAlignLines[0];
            line.setDelay (std::min (comp->oversamplingLatency, (float) line.getMaximumDelayInSamples()));
        }
    }

    lowBandLanes::ShaperLane lanes[] = { a.shaperLane (0), b.shaperLane (0) };
    const bool alignInShaperLoop = alignBoth && oversampled;
    ThiranDelayLine::Cursor lines[] = { a.dryAlignLines[0].cursor(), b.dryAlignLines[0].cursor() };
    float* const* dry = bands;

    // Level tracking (from the samples' levels, or the samples where few levels are needed),
    // drives and the clipper for count samples from start (at the base rate).
    const auto shape = [&] (int start, int count, bool dryDelayed)
    {
        const int from = rate * start, length = rate * count;
        float* partLevels[] = { levels[0] + from, levels[1] + from };
        float* partTracked[] = { tracked[0] + from, tracked[1] + from };

        if (alignInShaperLoop)
        {
            const float* partSamples[] = { working[0] + from, working[1] + from };
            float* partDry[] = { dry[0] + start, dry[1] + start };
            shapeAndAlignPair (lanes, partSamples, partLevels, partTracked, lines, dryDelayed ? nullptr : partDry, count);
        }
        else
        {
            for (int k = 0; k < 2; ++k)
                vmath::levelsDb (working[k] + from, partLevels[k], length);

            runShaperLanes2 (lanes, partLevels, partTracked, length);
        }

        clipWithDrive (working[0] + from, partTracked[0], a.satDriveDb, length);
        clipWithDrive (working[1] + from, partTracked[1], b.satDriveDb, length);
    };

    // Oversampled, the block is shaped in parts, and the next part is oversampled while this one
    // goes back down: the two filters' recursions are independent, so they overlap in one loop.
    const int parts = oversampled && HalfBandOversampler::runsAsPair (a.halfBand, b.halfBand)
                        ? std::min (maxSaturationParts, n / minSaturationPart) : 1;

    if (parts > 1)
    {
        auto& first = a.halfBand;
        auto& second = b.halfBand;
        const int size = (n + parts - 1) / parts;
        const auto at = [] (float* const* p, int offset) { return std::array<float*, 2> { p[0] + offset, p[1] + offset }; };

        HalfBandOversampler::upPairPart (first, bands[0], working[0], second, bands[1], working[1], std::min (size, n));
        bool dryDelayed = false;

        for (int start = 0; start < n; start += size)
        {
            const int count = std::min (size, n - start);
            shape (start, count, dryDelayed);

            const int next = start + size;
            const int nextCount = next < n ? std::min (size, n - next) : 0;
            const int both = std::min (count, nextCount);

            // Only the loops with samples to go through are set up (at small blocks, setting up
            // the lanes costs as much as a few samples).
            const auto downIn = at (working, 2 * start), downOut = at (samples, start);
            const auto upIn = at (bands, next), upOut = at (working, 2 * next);
            // The next part's dry samples go through their delay lines in the oversamplers' loop
            // as it reads them, where the lines' recursion overlaps the filters' (where the whole
            // part is read there, and its lines run as one in step; mostly).
            dryDelayed = alignInShaperLoop && both > 0 && both == nextCount && lines[0].delayFrac != 0
                      && ThiranDelayLine::Cursor::contiguousInStep (lines[0], lines[1], both);
            if (dryDelayed)
                HalfBandOversampler::downUpPairPartDelayingInputs (first, second, downIn.data(), downOut.data(), upIn.data(),
                                                                   upOut.data(), lines, both);
            else if (both > 0)
                HalfBandOversampler::downUpPairPart (first, second, downIn.data(), downOut.data(), upIn.data(), upOut.data(), both);
            if (count > both)
                HalfBandOversampler::downPairPart (first, downIn[0] + 2 * both, downOut[0] + both,
                                                   second, downIn[1] + 2 * both, downOut[1] + both, count - both);
            if (nextCount > both)
                HalfBandOversampler::upPairPart (first, upIn[0] + both, upOut[0] + 2 * both,
                                                 second, upIn[1] + both, upOut[1] + 2 * both, nextCount - both);
        }

        HalfBandOversampler::snapPair (first, second);
    }
    else
    {
        if (oversampled)
            HalfBandOversampler::processUpPair (a.halfBand, bands[0], working[0], b.halfBand, bands[1], working[1], n);

        shape (0, n, false);

        if (oversampled)
            HalfBandOversampler::processDownPair (a.halfBand, working[0], samples[0], b.halfBand, working[1], samples[1], n);
    }

    a.keepShaperState (0, lanes[0]);
    b.keepShaperState (0, lanes[1]);

    if (alignInShaperLoop)
    {
        a.dryAlignLines[0].keep (lines[0]);
        b.dryAlignLines[0].keep (lines[1]);
    }
    else if (alignBoth)
    {
        ThiranDelayLine::processPair (a.dryAlignLines[0], dry[0], b.dryAlignLines[0], dry[1], n);
    }

    const auto saturatedA = a.applySaturationGains (n);
    const auto saturatedB = b.applySaturationGains (n);
    AutoMakeup::measureRMSPair (a.satMakeup, saturatedA, b.satMakeup, saturatedB, true);
    a.finishSaturation (bandA, ! alignBoth);
    b.finishSaturation (bandB, ! alignBoth);
}

float AutoComp::softClip (float y, float k) noexcept
{
    // In single precision the x^7 term overflows once |y k| passes about 3e5 (a
    // +38 dBFS input driven hard), and inf / inf gives NaN. Below 1e5 nothing
    // can overflow, so ordinary samples keep their exact float result; above it
    // the same curve is evaluated in double, where every finite y k fits.
    const float v = y * k;

    if (std::abs (v) < 1.0e5f)
        return juce::dsp::FastMathApproximations::tanh (v) / k;

    const double wide = (double) y * (double) k;
    return (float) (juce::dsp::FastMathApproximations::tanh (wide) / (double) k);
}
