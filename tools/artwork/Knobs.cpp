/*
 * Renders knob filmstrips by shading each frame pixel by pixel. renderKnobStrip sets the scale and
 * the seeded grain once, then for every frame gets the pointer angle from knobAngle, asks
 * shadeImage for a 4 x 4 supersampled picture from bigKnob or smallKnob, and copies it into the
 * strip at row k x frameSize. The shaders work in design units scaled by s, layering a soft drop
 * shadow, the body rings and the white pointer line with Rgba::over. Only the ribs and the pointer
 * follow the rotation, so the frames read as one knob turning under a still light.
 */
#include "Artwork.h"

namespace artwork
{

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float lightAngle = -0.6f;       // light from the upper left, clockwise from twelve o'clock
    // 300 degrees in radians: the full travel from first to last frame.
    constexpr float sweep = pi * 300.0f / 180.0f;

    float distanceToSegment (float px, float py, float ax, float ay, float bx, float by)
    {
        const auto vx = bx - ax, vy = by - ay;
        // Projects the point onto the segment and clamps to its ends, so beyond an end the
        // distance is measured to that endpoint.
        const auto t = clamp01 (((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
        const auto dx = px - (ax + t * vx), dy = py - (ay + t * vy);
        return std::sqrt (dx * dx + dy * dy);
    }

    /** Concentric grain of a turned metal cap, looked up by radius. */
    class RingGrain
    {
    public:
        RingGrain (float maxRadius, juce::Random& random)
            : resolution (8.0f),
              fine (smoothNoise ((int) (maxRadius * resolution) + 2, 2, random)),
              coarse (smoothNoise ((int) (maxRadius * resolution) + 2, 14, random))
        {
        }

        float at (float radius) const
        {
            // Radii past the end of the table reuse its last entry.
            const auto i = juce::jlimit<size_t> (0, fine.size() - 1, (size_t) (radius * resolution));
            return 0.6f * fine[i] + 0.4f * coarse[i];
        }

    private:
        float resolution;
        std::vector<float> fine, coarse;
    };

    Rgba metal (float b) { return { b * 0.97f, b * 0.99f, b * 1.02f, 1.0f }; }

    Rgba shadowAt (float dx, float dy, float radius, float offset, float softness)
    {
        const auto rs = std::sqrt (dx * dx + (dy - offset) * (dy - offset));
        // Black at 0.62 opacity within radius - softness/2 of a centre moved down by offset,
        // fading to nothing at radius + softness.
        return Rgba::grey (0.0f, 0.62f * (1.0f - smoothstep (radius - softness * 0.5f, radius + softness, rs)));
    }

    /** Black ribbed skirt, turned-metal cap, white line across the skirt. */
    Rgba bigKnob (float dx, float dy, float s, float rotation, const RingGrain& grain)
    {
        const auto r = std::sqrt (dx * dx + dy * dy);
        // theta is measured clockwise from twelve o'clock because dy grows downwards, the same
        // convention as knobAngle.
        const auto theta = std::atan2 (dx, -dy);
        const auto outerR = 40.0f * s, capR = 27.5f * s, wallR = 36.5f * s;

        auto colour = shadowAt (dx, dy, outerR, 2.4f * s, 5.0f * s);

        // Points more than half a pixel outside the body get only the shadow.
        if (r > outerR + 0.5f)
            return colour;

        const auto lit = 0.5f + 0.5f * std::cos (theta - lightAngle);
        // The 32 ribs turn with the rotation, while lit uses the fixed lightAngle, so the ribs
        // move under a still light.
        const auto ribs = 0.5f + 0.5f * std::cos (32.0f * (theta - rotation));
        const auto ridge = std::pow (ribs, 1.6f);

        Rgba surface;

        if (r > wallR)
        {
            // Knurled side wall, seen from slightly above: ridges catch the light.
            const auto edge = 1.0f - smoothstep (outerR - 1.2f * s, outerR, r);
            surface = Rgba::grey ((0.035f + 0.16f * lit * ridge + 0.03f * ridge) * (0.55f + 0.45f * edge));
        }
        else if (r > capR)
        {
            // Sloping shoulder between wall and cap.
            const auto slope = (r - capR) / (wallR - capR);
            surface = Rgba::grey (0.06f + 0.17f * lit * (0.55f + 0.45f * ridge) * (0.6f + 0.4f * slope) + 0.02f * ridge);
        }
        else
        {
            const auto bevel = smoothstep (capR - 2.0f * s, capR - 0.4f * s, r);
            // The cap depends only on radius and on theta relative to lightAngle, not on rotation,
            // so it looks the same in every frame; the cos of twice the angle gives two bright and
            // two dark lobes.
            const auto face = 0.58f + 0.16f * std::cos (2.0f * (theta - lightAngle)) + 0.05f * grain.at (r / s)
                            - 0.06f * dy / capR;
            const auto rim = 0.28f + 0.55f * lit;
            surface = metal (face * (1.0f - bevel) + rim * bevel);

            // The outer half unit of the cap is a dark ring that separates it from the shoulder.
            if (r > capR - 0.5f * s)
                surface = Rgba::grey (0.05f);
        }

        // Edge coverage comes from supersampling; outside the body nothing is drawn.
        surface.a = r <= outerR ? 1.0f : 0.0f;
        colour = surface.over (colour);

        const auto px = std::sin (rotation), py = -std::cos (rotation);
        // The pointer runs from 1.6 units outside the cap to 1.6 inside the outer edge and is 2.5
        // units wide (d < 1.25 s), so it lies only on the skirt.
        const auto d = distanceToSegment (dx, dy, px * (capR + 1.6f * s), py * (capR + 1.6f * s),
                                          px * (outerR - 1.6f * s), py * (outerR - 1.6f * s));
        if (d < 1.25f * s)
            colour = Rgba::grey (0.97f).over (colour);

        return colour;
    }

    /** Black face with a soft sheen, turned-metal rim, white line on the face. */
    Rgba smallKnob (float dx, float dy, float s, float rotation, const RingGrain& grain)
    {
        const auto r = std::sqrt (dx * dx + dy * dy);
        const auto theta = std::atan2 (dx, -dy);
        const auto outerR = 27.0f * s, faceR = 22.6f * s;

        auto colour = shadowAt (dx, dy, outerR, 1.8f * s, 4.0f * s);

        if (r > outerR + 0.5f)
            return colour;

        const auto lit = 0.5f + 0.5f * std::cos (theta - lightAngle);
        Rgba surface;

        // The metal rim starts 0.9 units past faceR; the band between faceR and that point is the
        // dark groove.
        if (r > faceR + 0.9f * s)
        {
            const auto outerEdge = smoothstep (outerR - 1.1f * s, outerR, r);
            const auto ring = 0.56f + 0.17f * std::cos (2.0f * (theta - lightAngle)) + 0.06f * grain.at (r / s)
                            - 0.05f * dy / outerR;
            surface = metal (ring * (1.0f - outerEdge) + (0.18f + 0.3f * lit) * outerEdge);
        }
        else if (r > faceR)
        {
            surface = Rgba::grey (0.03f); // groove between rim and face
        }
        else
        {
            // The sheen spot is centred at (-0.32, -0.42) x faceR, up and to the left towards the
            // light, and falls off as a Gaussian.
            const auto hx = dx + 0.32f * faceR, hy = dy + 0.42f * faceR;
            const auto sheen = std::exp (-(hx * hx + hy * hy) / (0.3f * faceR * faceR));
            surface = Rgba::grey (0.075f - 0.035f * dy / faceR + 0.11f * sheen);
        }

        surface.a = r <= outerR ? 1.0f : 0.0f;
        colour = surface.over (colour);

        const auto px = std::sin (rotation), py = -std::cos (rotation);
        // The pointer runs from 8 units out to 2.6 units inside the face edge, so it stays on the
        // face.
        const auto d = distanceToSegment (dx, dy, px * 8.0f * s, py * 8.0f * s, px * (faceR - 2.6f * s), py * (faceR - 2.6f * s));
        if (d < 1.15f * s)
            colour = Rgba::grey (0.97f).over (colour);

        return colour;
    }
}

float knobAngle (int frame, int frames)
{
    // Example: with 129 frames, frame 0 is -150 degrees, frame 64 is 0 and frame 128 is +150;
    // frames must be above 1.
    return -0.5f * sweep + sweep * (float) frame / (float) (frames - 1);
}

juce::Image renderKnobStrip (KnobStyle style, int frameSize, int frames)
{
    juce::Random random (style == KnobStyle::big ? 0x6b6e6f62 : 0x736d616c);
    // s is 1 at the design frame sizes of 97 and 65 px and scales every radius for other sizes.
    const auto s = (float) frameSize / (style == KnobStyle::big ? 97.0f : 65.0f);
    // Grain is tabled for design radii up to 50; the frame corners lie further out and reuse the
    // last entry.
    const RingGrain grain (50.0f, random);
    const auto centre = (float) frameSize * 0.5f;

    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * frames, true);
    juce::Graphics g (strip);

    for (int k = 0; k < frames; ++k)
    {
        const auto rotation = knobAngle (k, frames);
        const auto frame = shadeImage (frameSize, frameSize, 4, [&] (float x, float y)
        {
            return style == KnobStyle::big ? bigKnob (x - centre, y - centre, s, rotation, grain)
                                           : smallKnob (x - centre, y - centre, s, rotation, grain);
        });

        // Frames stack downwards, so frame k starts at y = k x frameSize.
        g.drawImageAt (frame, 0, k * frameSize);
    }

    return strip;
}

}
