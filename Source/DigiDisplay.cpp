/*
 * Draws a black box with one centred, fitted line of text in the embedded mono font at 16 px. A
 * fading white square lies over the left end of the text, and one-pixel grey strips mark both
 * edges. Nothing is laid out, so resized is empty.
 */
#include "DigiDisplay.h"

#include "EmbeddedFonts.h"

DigiDisplay::DigiDisplay()
    : typeface (EmbeddedFonts::notoSansMonoBold())
{
}

DigiDisplay::~DigiDisplay() = default;

void DigiDisplay::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, 0, w, h);

    g.setFont (EmbeddedFonts::fontOf (typeface, 16.0f));
    g.setColour (juce::Colour (0xe633ffff));
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1);

    // Glass glare over the left end, drawn after the text so it lies on top.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x4cffffff), 0.0f, 0.0f,
                                             juce::Colour (0x00ffffff), 0.5f * (float) h, 0.5f * (float) h, false));
    g.fillRect (2, 1, h - 2, h - 2);

    g.setColour (juce::Colour (0xff404040));
    g.fillRect (0, 0, 1, h);
    g.setColour (juce::Colour (0xff595959));
    g.fillRect (w - 1, 0, 1, h);
}

void DigiDisplay::resized() {}
