#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** Painters for the editor's pictures. Every picture is drawn from fixed seeds,
    so a rebuild gives the same bytes. */
namespace artwork
{
    struct Fonts
    {
        juce::Typeface::Ptr sans; // Inter Bold
        juce::Typeface::Ptr mono; // Noto Sans Mono Bold
    };

    juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height, float extraKerning = 0.0f);

    /** Straight (not premultiplied) colour with float channels 0..1. */
    struct Rgba
    {
        float r = 0, g = 0, b = 0, a = 0;

        static Rgba grey (float v, float alpha = 1.0f) { return { v, v, v, alpha }; }

        /** This colour painted over `below`. */
        Rgba over (const Rgba& below) const;
    };

    inline float clamp01 (float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

    inline float smoothstep (float edge0, float edge1, float x)
    {
        const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
        return t * t * (3.0f - 2.0f * t);
    }

    /** Renders w x h pixels, calling shade (x, y) at ss x ss points per pixel
        (coordinates in output pixels) and averaging in premultiplied space. */
    template <typename Shader>
    juce::Image shadeImage (int w, int h, int ss, Shader&& shade)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const float step = 1.0f / (float) ss;

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                float r = 0, g = 0, b = 0, a = 0;

                for (int sy = 0; sy < ss; ++sy)
                {
                    for (int sx = 0; sx < ss; ++sx)
                    {
                        const auto c = shade ((float) x + ((float) sx + 0.5f) * step,
                                              (float) y + ((float) sy + 0.5f) * step);
                        r += c.r * c.a; g += c.g * c.a; b += c.b * c.a; a += c.a;
                    }
                }

                const auto n = (float) (ss * ss);
                a /= n;
                const auto toByte = [] (float v) { return (juce::uint8) juce::roundToInt (clamp01 (v) * 255.0f); };

                if (a <= 0.0f)
                    pixels.setPixelColour (x, y, juce::Colours::transparentBlack);
                else
                    pixels.setPixelColour (x, y, juce::Colour (toByte (r / n / a), toByte (g / n / a), toByte (b / n / a), toByte (a)));
            }
        }

        return image;
    }

    /** Values in -1..1 along one axis, smooth over `correlation` samples. */
    std::vector<float> smoothNoise (int length, int correlation, juce::Random& random);

    /** Brushed metal brightness for a panel of w x h pixels, horizontal grain.
        Returns one float per pixel, row-major, around 0 (add it to a base level). */
    std::vector<float> brushedGrain (int w, int h, float streakLength, juce::Random& random);

    //==============================================================================
    enum class KnobStyle { big, small };

    /** A filmstrip of `frames` square frames stacked vertically; frame 0 points to
        about seven o'clock, the middle frame straight up, the last one to five o'clock. */
    juce::Image renderKnobStrip (KnobStyle style, int frameSize, int frames);

    /** The pointer angle of frame k, clockwise from twelve o'clock, in radians. */
    float knobAngle (int frame, int frames);

    juce::Image renderButton (bool on, int width, int height);
    juce::Image renderMeterTexture (int size);
    juce::Image renderBackground (const Fonts& fonts, int width, int height);
}
