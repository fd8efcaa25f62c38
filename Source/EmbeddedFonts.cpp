/*
 * Makes typefaces from the font bytes compiled into BinaryData, and builds a Font of a given
 * height with the constructor the JUCE version being built against provides.
 */
#include "EmbeddedFonts.h"

#include <BinaryData.h>

namespace EmbeddedFonts
{

juce::Typeface::Ptr interBold()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_ttf, (size_t) BinaryData::InterBold_ttfSize);
}

juce::Typeface::Ptr notoSansMonoBold()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::NotoSansMonoBold_ttf, (size_t) BinaryData::NotoSansMonoBold_ttfSize);
}

juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
#else
    return juce::Font (typeface).withHeight (height);
#endif
}

}
