/*
 * Paints two fixed kinds of image: the on and off states of a lamp button, and a colour texture
 * for the meter. renderButton draws with a Graphics context in layers: face, top highlight and
 * outline, then an optional glow, bezel, lens and specular spot, each painted over the last.
 * renderMeterTexture instead shades every pixel once through shadeImage, mixing a four-stop colour
 * ramp along the diagonal with a little seeded noise.
 */
#include "Artwork.h"

namespace artwork
{

juce::Image renderButton (bool on, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    const auto w = (float) width, h = (float) height;
    // The face is inset half a pixel so the 1 px outline drawn later falls on whole pixels.
    const juce::Rectangle<float> face (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    // Face: dark anodised plate, lit from above.
    g.setGradientFill ({ juce::Colour (0xff34373b), 0.0f, 0.0f, juce::Colour (0xff151619), 0.0f, h, false });
    g.fillRoundedRectangle (face, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRect (juce::Rectangle<float> (3.0f, 1.5f, w - 6.0f, 1.0f));
    g.setColour (juce::Colour (0xff060606));
    g.drawRoundedRectangle (face, 3.0f, 1.0f);

    // Lamp at the right end, in a small bezel.
    const auto lampR = h * 0.25f;
    // Example: an 86 x 30 button gets lampR 7.5 and the lamp centre at (70, 15).
    const juce::Point<float> c (w - h * 0.5f - 1.0f, h * 0.5f);
    const auto circle = [&] (float radius) { return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (c); };

    if (on)
    {
        // The glow is drawn only when on, radially from alpha 0x90 at the centre to clear at 2.3
        // lampR, and before the bezel, so the bezel covers its middle.
        juce::ColourGradient glow (juce::Colour (0x90ff3a22), c.x, c.y, juce::Colour (0x00ff3a22), c.x + lampR * 2.3f, c.y, true);
        g.setGradientFill (glow);
        g.fillEllipse (circle (lampR * 2.3f));
    }

    // The bezel is dark above and light below, so the lamp looks set into the face; it is 1.6 px
    // wider than the lens.
    g.setGradientFill ({ juce::Colour (0xff050505), c.x, c.y - lampR, juce::Colour (0xff6b6e72), c.x, c.y + lampR, false });
    g.fillEllipse (circle (lampR + 1.6f));

    juce::ColourGradient lamp = on ? juce::ColourGradient (juce::Colour (0xffffd2c0), c.x - lampR * 0.2f, c.y - lampR * 0.25f,
                                                           juce::Colour (0xffc80e06), c.x + lampR, c.y, true)
                                   : juce::ColourGradient (juce::Colour (0xff5a1410), c.x - lampR * 0.2f, c.y - lampR * 0.25f,
                                                           juce::Colour (0xff1e0403), c.x + lampR, c.y, true);
    if (on)
        lamp.addColour (0.45, juce::Colour (0xffff3b22));

    g.setGradientFill (lamp);
    g.fillEllipse (circle (lampR));

    // Specular spot on the lens.
    g.setColour (juce::Colours::white.withAlpha (on ? 0.55f : 0.22f));
    g.fillEllipse (juce::Rectangle<float> (lampR * 0.7f, lampR * 0.45f).withCentre (c.translated (-lampR * 0.3f, -lampR * 0.45f)));
    return image;
}

juce::Image renderMeterTexture (int size)
{
    juce::Random random (0x6d657465);
    // The table is twice the size in length so the index x + y, which reaches about 2 x size,
    // normally stays in range; the modulo covers the rest.
    const auto wobble = smoothNoise (size * 2, size / 3, random);
    const auto n = (float) size;

    struct Stop { float t; Rgba colour; };
    const Stop ramp[] = { { 0.0f,  { 0.58f, 0.46f, 1.0f, 1.0f } },    // violet
                          { 0.35f, { 1.0f, 0.62f, 0.86f, 1.0f } },    // pink
                          { 0.7f,  { 1.0f, 0.9f, 0.55f, 1.0f } },     // yellow
                          { 1.0f,  { 1.0f, 0.98f, 0.9f, 1.0f } } };   // warm white

    return shadeImage (size, size, 1, [&] (float x, float y)
    {
        // 0 at the bottom-left corner, 1 at the top-right one.
        auto t = clamp01 ((x / n + 1.0f - y / n) * 0.5f + 0.03f * wobble[(size_t) (x + y) % wobble.size()]);

        Rgba colour = ramp[3].colour;
        for (int i = 0; i < 3; ++i)
        {
            // For t = 0.5 the loop stops at i = 1 (0.5 <= 0.7), and smoothstep gives f of about
            // 0.39, about two fifths of the way from pink to yellow; since t is clamped to 1, some
            // stop always matches.
            if (t <= ramp[i + 1].t)
            {
                const auto f = smoothstep (ramp[i].t, ramp[i + 1].t, t);
                const auto& a = ramp[i].colour;
                const auto& b = ramp[i + 1].colour;
                colour = { a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1.0f };
                break;
            }
        }

        // Strongest towards the two coloured corners, faint along the middle diagonal.
        const auto fromMiddle = std::abs (t - 0.5f) * 2.0f;
        // Alpha runs from 0.14 on the t = 0.5 diagonal up to 0.54 at t = 0 or 1.
        colour.a = 0.14f + 0.4f * std::pow (fromMiddle, 1.2f);
        return colour;
    });
}

}
