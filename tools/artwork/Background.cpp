/*
 * Paints the editor's background picture: a brushed grey plate with a lighter title band, then
 * printed marks placed from the editor's own layout so the scales and captions land around the
 * controls. renderBackground builds the layout at the design editor size and scales the Graphics
 * context, so all drawing after the plate is in editor pixels. It then draws the band edges,
 * screws, name, description, maker mark, tick scales, captions, display recesses and meter window,
 * in that order. The plate alone is computed per output pixel from its own seeded noise, so its
 * grain is not stretched by the scale.
 */
#include "Artwork.h"
#include "EditorLayout.h"

namespace artwork
{

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float titleBandHeight = 65.0f; // editor pixels: the top fifth

    const juce::Colour captionWhite (0xfff3f3f1);
    const juce::Colour titleInk (0xff1c1e21);

    /** Where the knob picture's centre lands for a slider with these bounds
        (the look-and-feels draw the frame into a square of 2 x trunc(radius)). */
    juce::Point<float> knobCentre (juce::Rectangle<int> bounds)
    {
        const auto halfW = (float) bounds.getWidth() * 0.5f, halfH = (float) bounds.getHeight() * 0.5f;
        const auto radius = juce::jmin (halfW, halfH) - 0.5f;
        // Example: 80 x 80 bounds at x 10 give halfW 40, radius 39.5, size 78 and x = 10 + (int)
        // -0.5 = 10, so the centre x is 49, not the bounds' 50.
        const auto size = 2 * (int) radius;
        const auto x = bounds.getX() + (int) (-1.0f + halfW - radius);
        const auto y = bounds.getY() + (int) (-1.0f + halfH - radius);
        return { (float) x + (float) size * 0.5f, (float) y + (float) size * 0.5f };
    }

    /** Brushed grey plate: a dark panel with a lighter title band on top. */
    juce::Image brushedPlate (int w, int h, float bandBottom)
    {
        // Three noise tables come from one generator in this order, so reordering these calls
        // changes each later table and thus the picture.
        juce::Random random (0x70616e6c);
        const auto grain = brushedGrain (w, h, 90.0f, random);
        const auto sheen = smoothNoise (w, w / 5, random);
        const auto bandSheen = smoothNoise (w, w / 4, random);

        juce::Image plate (juce::Image::RGB, w, h, false);
        juce::Image::BitmapData pixels (plate, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
        {
            // v runs from 0 at the top to just under 1 at the bottom, darkening the panel by up to
            // 0.04 towards the bottom edge.
            const auto v = (float) y / (float) h;

            for (int x = 0; x < w; ++x)
            {
                const auto u = (float) x / (float) w;
                const auto n = grain[(size_t) (y * w + x)];
                // Horizontal brushing reflects as soft vertical bands; a broad light from the upper left.
                const auto light = 0.5f + 0.5f * std::cos ((u - 0.3f) * pi * 1.1f);
                float b;

                // bandBottom is in output pixels, since the plate is made before the scale
                // transform; within the band, brightness falls by 0.05 from the top down to the
                // band's bottom edge.
                if ((float) y < bandBottom)
                    b = 0.64f + 0.06f * light + 0.035f * bandSheen[(size_t) x] + 0.028f * n - 0.05f * (float) y / bandBottom;
                else
                    b = 0.245f + 0.05f * light + 0.025f * sheen[(size_t) x] + 0.02f * n - 0.04f * v;

                const auto toByte = [] (float c) { return (juce::uint8) juce::roundToInt (clamp01 (c) * 255.0f); };
                // Blue is scaled slightly above red and green for a cool steel tint; the image is
                // RGB, so no alpha is written.
                pixels.setPixelColour (x, y, juce::Colour (toByte (b * 0.985f), toByte (b * 0.995f), toByte (b * 1.02f)));
            }
        }

        return plate;
    }

    /** Width of the advance boxes of a line of text (Font::getStringWidthFloat is
        deprecated in JUCE 8; this works in both). */
    float advanceWidth (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        // The box spans the glyphs' advance boxes, whitespace included, rather than their ink, so
        // it measures the pen travel used for placing the next item.
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }

    void drawCaption (juce::Graphics& g, const juce::Font& font, const juce::String& text, float centreX, float baseline,
                      juce::Colour colour = captionWhite)
    {
        // Centred on the ink, not on the advance widths, so letter spacing stays symmetric.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        // Subtracting the ink centre of the path puts the midpoint of the visible letters exactly
        // at centreX.
        const auto x = centreX - path.getBounds().getCentreX();

        // Printed ink with a hint of shadow below it.
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // The shadow copy sits half a pixel lower and is drawn first, so the main ink covers all
        // but its lower edge.
        g.fillPath (path, juce::AffineTransform::translation (x, baseline + 0.5f));
        g.setColour (colour);
        g.fillPath (path, juce::AffineTransform::translation (x, baseline));
    }

    void drawTicks (juce::Graphics& g, juce::Point<float> centre, float inner, float outer, float endOuter)
    {
        constexpr int ticks = 11;
        for (int i = 0; i < ticks; ++i)
        {
            // Eleven ticks run from -150 to +150 degrees clockwise from twelve o'clock in
            // 30-degree steps, matching knobAngle's 300-degree sweep; dir uses sin and -cos
            // because y grows downwards.
            const auto angle = -pi * 300.0f / 360.0f + pi * 300.0f / 180.0f * (float) i / (float) (ticks - 1);
            const auto isEnd = i == 0 || i == ticks - 1;
            // Only the first and last ticks reach out to endOuter, and they are brighter and
            // thicker, marking the ends of travel.
            const auto r1 = outer + (isEnd ? endOuter - outer : 0.0f);
            const juce::Point<float> dir (std::sin (angle), -std::cos (angle));
            g.setColour (captionWhite.withAlpha (isEnd ? 0.85f : 0.55f));
            g.drawLine ({ centre + dir * inner, centre + dir * r1 }, isEnd ? 1.1f : 0.9f);
        }
    }

    /** A dark recess around a display, lit from above. */
    void drawRecess (juce::Graphics& g, juce::Rectangle<float> area, float margin, float corner)
    {
        const auto outer = area.expanded (margin);
        g.setColour (juce::Colours::white.withAlpha (0.13f));
        // A faint white copy 0.6 px lower is drawn first; the dark fill covers all but its lower
        // lip, which reads as light catching the recess's bottom edge.
        g.fillRoundedRectangle (outer.translated (0.0f, 0.6f), corner);
        g.setGradientFill ({ juce::Colour (0xff050506), 0.0f, outer.getY(), juce::Colour (0xff1b1c1e), 0.0f, outer.getBottom(), false });
        g.fillRoundedRectangle (outer, corner);
    }

    void drawScrew (juce::Graphics& g, juce::Point<float> c, float radius, float slotAngle)
    {
        // Gives a square of side 2r centred on the screw, for the ellipse calls below.
        const auto circle = [&] (float r) { return juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c); };
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillEllipse (circle (radius + 0.8f).translated (0.0f, 0.5f));
        // The head's gradient runs from light at the upper left to dark at the lower right,
        // matching the light direction used across the picture.
        g.setGradientFill ({ juce::Colour (0xffe4e6e8), c.x - radius, c.y - radius, juce::Colour (0xff6f7276), c.x + radius, c.y + radius, false });
        g.fillEllipse (circle (radius));
        g.setColour (juce::Colour (0xff3a3c3f));
        g.drawEllipse (circle (radius), 0.4f);

        const juce::Point<float> dir (std::cos (slotAngle), std::sin (slotAngle));
        const juce::Point<float> across (-dir.y, dir.x);
        g.setColour (juce::Colour (0xff2a2b2d));
        g.drawLine ({ c - dir * radius * 0.78f, c + dir * radius * 0.78f }, 1.1f);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        // A thin highlight runs beside the slot, shifted 0.6 px across it and slightly shorter, so
        // the slot reads as cut into the head.
        g.drawLine ({ c - dir * radius * 0.7f + across * 0.6f, c + dir * radius * 0.7f + across * 0.6f }, 0.35f);
    }

    void drawLogo (juce::Graphics& g, juce::Point<float> c, float r)
    {
        // A ring with a low wave through it: the maker's mark.
        g.setColour (titleInk);
        g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c), r * 0.22f);
        juce::Path wave;
        for (int i = 0; i <= 40; ++i)
        {
            const auto t = (float) i / 40.0f;
            const auto x = c.x - r * 0.62f + t * r * 1.24f;
            // The 41 points span one sine period across 1.24 r, with the amplitude shrinking from
            // 0.3 r to 0.15 r along the wave.
            const auto y = c.y + r * 0.12f - std::sin (t * 2.0f * pi) * r * 0.3f * (1.0f - 0.5f * t);
            if (i == 0) wave.startNewSubPath (x, y); else wave.lineTo (x, y);
        }
        g.strokePath (wave, juce::PathStrokeType (r * 0.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

juce::Image renderBackground (const Fonts& fonts, int width, int height)
{
    // The layout is always taken at the design size and mapped through the scale transform, so at
    // another output size the marks scale with the controls.
    const auto layout = EditorLayout::forSize (EditorLayout::editorWidth, EditorLayout::editorHeight);
    const auto sx = (float) width / (float) EditorLayout::editorWidth;
    const auto sy = (float) height / (float) EditorLayout::editorHeight;

    // The band height is converted to output pixels here, because the plate is built before the
    // transform is applied.
    auto image = brushedPlate (width, height, titleBandHeight * sy);
    juce::Graphics g (image);
    // From here on, coordinates are editor pixels.
    g.addTransform (juce::AffineTransform::scale (sx, sy));

    const auto W = (float) EditorLayout::editorWidth, H = (float) EditorLayout::editorHeight;

    // Title band edge: the band stands proud of the panel and casts a soft shadow.
    g.setGradientFill ({ juce::Colours::black.withAlpha (0.5f), 0.0f, titleBandHeight, juce::Colours::transparentBlack, 0.0f, titleBandHeight + 5.0f, false });
    g.fillRect (0.0f, titleBandHeight, W, 5.0f);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.fillRect (0.0f, 0.0f, W, 0.5f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (0.0f, titleBandHeight - 0.5f, W, 0.5f);

    // Panel edges.
    g.setGradientFill ({ juce::Colours::black.withAlpha (0.0f), 0.0f, H - 14.0f, juce::Colours::black.withAlpha (0.35f), 0.0f, H, false });
    g.fillRect (0.0f, H - 14.0f, W, 14.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRect (0.0f, 0.0f, W, H, 0.5f);

    // Title band: product name, description, maker.
    const auto bandMid = titleBandHeight * 0.5f;
    drawScrew (g, { 11.0f, bandMid }, 4.2f, 0.6f);
    drawScrew (g, { W - 11.0f, bandMid }, 4.2f, 2.1f);

    const auto nameFont = fontOf (fonts.sans, 34.0f, -0.02f);
    const auto nameBaseline = bandMid + 11.5f;
    g.setFont (nameFont);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    // A white copy one pixel lower, under the ink, gives the name a pressed-in edge.
    g.drawSingleLineText ("Vantorel", 26, (int) nameBaseline + 1);
    g.setColour (titleInk);
    g.drawSingleLineText ("Vantorel", 26, (int) nameBaseline);

    const auto nameWidth = advanceWidth (nameFont, "Vantorel");
    // The divider sits 12 px past the name's advance, starting from its x of 26; a half-pixel
    // highlight to its right gives it depth.
    const auto divider = 26.0f + nameWidth + 12.0f;
    g.setColour (titleInk.withAlpha (0.45f));
    g.fillRect (divider, bandMid - 12.0f, 1.0f, 24.0f);
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.fillRect (divider + 1.0f, bandMid - 12.0f, 0.5f, 24.0f);

    const auto descFont = fontOf (fonts.sans, 8.6f, 0.16f);
    g.setFont (descFont);
    g.setColour (titleInk.withAlpha (0.8f));
    // Two lines start 12 px past the divider, with baselines on either side of the band's middle.
    g.drawSingleLineText ("ADAPTIVE LOW-END", (int) (divider + 12.0f), (int) (bandMid - 1.0f));
    g.drawSingleLineText ("COMPRESSOR & SATURATOR", (int) (divider + 12.0f), (int) (bandMid + 10.0f));

    const auto makerFont = fontOf (fonts.sans, 13.0f, 0.28f);
    const auto makerRight = W - 26.0f;
    const auto makerWidth = advanceWidth (makerFont, "QUELLMOOR");
    g.setFont (makerFont);
    g.setColour (titleInk);
    // The text is right-aligned by subtracting its measured advance from makerRight; the logo
    // centre sits 16 px left of the text, so its radius of 8 leaves a gap of a few pixels.
    g.drawSingleLineText ("QUELLMOOR", (int) (makerRight - makerWidth), (int) (bandMid + 5.0f));
    drawLogo (g, { makerRight - makerWidth - 16.0f, bandMid }, 8.0f);

    // Knob scales.
    for (auto bounds : { layout.compKnob, layout.satKnob })
        drawTicks (g, knobCentre (bounds), 38.0f, 40.5f, 42.0f);

    // Small-knob scales use the same shape at 22 to 24.3, with end ticks out to 25.5.
    for (auto bounds : { layout.attackKnob, layout.releaseKnob, layout.rangeKnob, layout.compMixKnob, layout.satMixKnob })
        drawTicks (g, knobCentre (bounds), 22.0f, 24.3f, 25.5f);

    // Small captions above the small knobs.
    const auto small = fontOf (fonts.sans, 8.6f, 0.14f);
    // Caption baselines sit 28.5 px above a small knob's centre, clear of its 25.5 px end ticks.
    const auto captionAbove = [&] (juce::Rectangle<int> knob, const juce::String& text)
    {
        const auto c = knobCentre (knob);
        drawCaption (g, small, text, c.x, c.y - 28.5f);
    };
    captionAbove (layout.attackKnob, "ATTACK");
    captionAbove (layout.releaseKnob, "RELEASE");
    captionAbove (layout.rangeKnob, "GATE");
    captionAbove (layout.compMixKnob, "MIX");
    captionAbove (layout.satMixKnob, "MIX");

    // Section captions: compression left of the top row, saturation on the bottom row.
    const auto large = fontOf (fonts.sans, 21.0f, 0.06f);
    const auto compCentre = knobCentre (layout.compKnob);
    // x is midway between the comp scale's right reach (centre + 42) and the attack scale's left
    // reach (centre - 25), so the caption fills the gap between the two knobs.
    const auto sectionX = (compCentre.x + 42.0f + knobCentre (layout.attackKnob).x - 25.0f) * 0.5f;
    drawCaption (g, large, "COMP", sectionX, compCentre.y + 7.5f);

    const auto satCentre = knobCentre (layout.satKnob);
    // The same centre line, moved 52 px right, is used on the saturation knob's row.
    drawCaption (g, large, "SATURATION", sectionX + 52.0f, satCentre.y + 12.0f);

    // Loudness readouts: recesses, captions and unit.
    for (auto r : { layout.inputLufsDisplay, layout.outputLufsDisplay })
        drawRecess (g, r.toFloat(), 2.0f, 2.0f);

    const auto in = layout.inputLufsDisplay.toFloat(), out = layout.outputLufsDisplay.toFloat();
    drawCaption (g, small, "IN", in.getCentreX(), in.getY() - 5.0f);
    drawCaption (g, small, "OUT", out.getCentreX(), out.getY() - 5.0f);

    const auto loudnessBaseline = in.getY() - 18.0f;
    const auto loudnessFont = fontOf (fonts.sans, 8.2f, 0.2f);
    // spanCentre is midway between the input display's left edge and the output display's right
    // edge.
    const auto spanCentre = (in.getX() + out.getRight()) * 0.5f;
    drawCaption (g, loudnessFont, "LOUDNESS", spanCentre, loudnessBaseline, captionWhite.withAlpha (0.8f));
    // The rules on either side stop 5 px short of the label's advance box; a 40 px label, for
    // example, leaves a 50 px gap centred on spanCentre.
    const auto labelHalf = advanceWidth (loudnessFont, "LOUDNESS") * 0.5f + 5.0f;
    g.setColour (captionWhite.withAlpha (0.45f));
    g.fillRect (juce::Rectangle<float> (in.getX(), loudnessBaseline - 3.0f, spanCentre - labelHalf - in.getX(), 0.6f));
    g.fillRect (juce::Rectangle<float> (spanCentre + labelHalf, loudnessBaseline - 3.0f, out.getRight() - spanCentre - labelHalf, 0.6f));
    // The unit is centred 14 px right of the output display, with its baseline 2.8 px below the
    // display's centre.
    drawCaption (g, fontOf (fonts.sans, 8.2f, 0.12f), "LUFS", out.getRight() + 14.0f, out.getCentreY() + 2.8f, captionWhite.withAlpha (0.7f));

    // The meter window.
    drawRecess (g, layout.scrollMeter.toFloat(), 3.0f, 3.0f);

    return image;
}

}
