#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's two typefaces, built from the font bytes compiled into BinaryData. */
namespace EmbeddedFonts
{
    /** A new typeface from the embedded Inter Bold data. */
    juce::Typeface::Ptr interBold();

    /** A new typeface from the embedded Noto Sans Mono Bold data. */
    juce::Typeface::Ptr notoSansMonoBold();

    /** A font of the given typeface and height (the constructor differs between JUCE 7 and 8). */
    juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height);
}
