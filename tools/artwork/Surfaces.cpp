/*
 * Provides small drawing helpers: a font built from a typeface, straight-alpha colour compositing,
 * and noise arrays for textures. smoothNoise turns uniform random values into a correlated signal
 * with two running-mean passes and then rescales it so its largest magnitude is 1. brushedGrain
 * calls smoothNoise twice per row with different correlation lengths, adds a per-row offset and
 * per-pixel grit, and fills a row-major w*h grid. All randomness comes from the caller's
 * juce::Random, so a seeded generator gives repeatable output.
 */
#include "Artwork.h"

namespace artwork
{

juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height, float extraKerning)
{
#if JUCE_MAJOR_VERSION >= 8
    // From JUCE 8 on, a Font is built through FontOptions; the older branch below builds it
    // directly from the typeface.
    return juce::Font (juce::FontOptions (typeface).withHeight (height)).withExtraKerningFactor (extraKerning);
#else
    return juce::Font (typeface).withHeight (height).withExtraKerningFactor (extraKerning);
#endif
}

Rgba Rgba::over (const Rgba& below) const
{
    // This is source-over compositing for non-premultiplied alpha: a top alpha of 0.5 over a
    // bottom alpha of 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    const auto outA = a + below.a * (1.0f - a);

    // When both layers are fully transparent, this returns a value-initialised Rgba instead of
    // dividing by zero.
    if (outA <= 0.0f)
        return {};

    // Each colour is weighted by its share of the coverage, then divided by outA to return to
    // straight alpha. For example, red at alpha 0.5 over opaque blue gives r = 0.5 and b = 0.5.
    const auto mix = [&] (float top, float bottom) { return (top * a + bottom * below.a * (1.0f - a)) / outA; };
    return { mix (r, below.r), mix (g, below.g), mix (b, below.b), outA };
}

std::vector<float> smoothNoise (int length, int correlation, juce::Random& random)
{
    std::vector<float> raw ((size_t) length);

    for (auto& v : raw)
        v = random.nextFloat() * 2.0f - 1.0f;

    // Two box passes make a soft bump; then rescale back to about -1..1.
    std::vector<float> smooth (raw);
    // A correlation of 10 gives radius 5 and an 11-sample window; 0 or 1 still gives radius 1.
    const int radius = juce::jmax (1, correlation / 2);

    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<float> out ((size_t) length);
        double sum = 0.0;
        int count = 0;

        // Each step adds the sample entering at i+radius and drops the one at i-radius-1, so sum
        // covers [i-radius, i+radius] clipped to the array. count tracks how many real samples are
        // in it, so the edges average fewer samples instead of padding with zeros.
        for (int i = -radius; i < length + radius; ++i)
        {
            const int add = i + radius, remove = i - radius - 1;

            if (add >= 0 && add < length) { sum += smooth[(size_t) add]; ++count; }
            if (remove >= 0 && remove < length) { sum -= smooth[(size_t) remove]; --count; }
            if (i >= 0 && i < length) out[(size_t) i] = (float) (sum / juce::jmax (1, count));
        }

        smooth.swap (out);
    }

    // The tiny floor keeps an all-zero or empty result from dividing by zero.
    float peak = 1.0e-6f;
    for (auto v : smooth)
        peak = juce::jmax (peak, std::abs (v));

    for (auto& v : smooth)
        v /= peak;

    return smooth;
}

std::vector<float> brushedGrain (int w, int h, float streakLength, juce::Random& random)
{
    std::vector<float> grain ((size_t) (w * h));

    for (int y = 0; y < h; ++y)
    {
        // Long streaks along the row, a little level offset per row, and fine grit.
        const auto streaks = smoothNoise (w, (int) streakLength, random);
        // The short streaks use a fifth of the length: a streakLength of 50 gives a correlation of
        // 10. The four terms are not clamped, so a value can reach just under ±1.35.
        const auto shortStreaks = smoothNoise (w, (int) (streakLength * 0.2f), random);
        const auto rowOffset = (random.nextFloat() * 2.0f - 1.0f) * 0.35f;

        for (int x = 0; x < w; ++x)
            grain[(size_t) (y * w + x)] = 0.45f * streaks[(size_t) x] + 0.3f * shortStreaks[(size_t) x]
                                          + rowOffset + (random.nextFloat() * 2.0f - 1.0f) * 0.25f;
    }

    return grain;
}

}
