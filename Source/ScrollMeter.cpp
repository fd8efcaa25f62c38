/*
 * Draws an oscilloscope from min/max history arrays that its owner points it at, together with a
 * write position, per-channel net gains and a bypass flag. Each paint first runs trackScale, which
 * changes the scale fields and can rewrite netGainDb, then draws black, the labels, the traces
 * (channel 1 before 0), the bypass veil and the glass frame. Because the scale moves one step per
 * paint, how fast it glides depends on how often the owner repaints. findTrigger chooses which
 * history slot each trace starts from, so a steady waveform holds still between frames.
 */
#include "ScrollMeter.h"

#include "EmbeddedFonts.h"

#include <BinaryData.h>

ScrollMeter::ScrollMeter()
    : typeface (EmbeddedFonts::notoSansMonoBold()),
      overlayImage (juce::ImageFileFormat::loadFrom (BinaryData::meterTexture_png, (size_t) BinaryData::meterTexture_pngSize))
{
    // Faded once here rather than on every paint.
    if (overlayImage.isValid())
        overlayImage.multiplyAllAlphas (0.2f);
}

ScrollMeter::~ScrollMeter() = default;

// ChangeBroadcaster delivers this message asynchronously on the message thread, not inside the
// mouse callback.
void ScrollMeter::mouseDown (const juce::MouseEvent&)
{
    sendChangeMessage();
}

void ScrollMeter::resized() {}

// Slot (w + historySize - 1 + k) is the one k slots behind the newest (w - 1), and the added
// historySize keeps the index non-negative down to k = -139. A match needs that newer slot's
// maximum at or below zero and the slot before it at or above zero. With w = 0, k = 0 compares
// slots 599 and 598.
int ScrollMeter::findTrigger (const float* maxima, int w) noexcept
{
    for (int k = 0; k > -triggerSearchSlots; --k)
        if (maxima[(w + historySize - 1 + k) % historySize] <= 0.0f && maxima[(w + historySize - 2 + k) % historySize] >= 0.0f)
            return k;

    return -triggerSearchSlots;
}

// Runs once per paint. A positive gain is multiplied by 0.15 and written back, so drawTrace sees
// the squeezed value.
void ScrollMeter::trackScale()
{
    for (int ch = 0; ch < channelsDrawn(); ++ch)
    {
        auto v = netGainDb[ch];

        if (v > 0.0f)
        {
            v *= 0.15f;
            netGainDb[ch] = v;
        }

        // A gain of 5 dB becomes 0.75, so targetHigh jumps to at least 2.75. Otherwise it falls by
        // 0.0002 per paint but never below 2. targetLow mirrors this, with -2 as its ceiling.
        targetHigh = targetHigh < v + 2.0f ? v + 2.0f : juce::jmax (targetHigh - 0.0002f, 2.0f);
        targetLow = v - 2.0f < targetLow ? v - 2.0f : juce::jmin (targetLow + 0.0002f, -2.0f);
    }

    // Each paint closes 1% of the remaining gap, so the drawn scale lags the targets.
    scaleHigh += (targetHigh - scaleHigh) * 0.01f;
    scaleLow += (targetLow - scaleLow) * 0.01f;
}

void ScrollMeter::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    trackScale();

    g.setColour (juce::Colour (0xff000000));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, H));

    drawLabels (g, W, H);

    // Channel 0 last, so it lies on top.
    for (int ch = channelsDrawn() - 1; ch >= 0; --ch)
        drawTrace (g, ch, W, H);

    // The veil is drawn over the traces but under the glass, so the frame stays bright.
    if (bypassed != 0)
        drawBypassVeil (g, W, H);

    drawGlass (g, W, H);
}

void ScrollMeter::drawLabels (juce::Graphics& g, float W, float H) const
{
    g.setFont (EmbeddedFonts::fontOf (typeface, 18.0f));
    const auto right = (int) (W * 0.989f);

    g.setColour (juce::Colour (0x99ff00ff));
    g.drawSingleLineText (numChannels >= 2 ? "Mid" : "Mono", right, 15, juce::Justification::right);

    if (numChannels >= 2)
    {
        g.setColour (juce::Colour (0x9900ffff));
        g.drawSingleLineText ("Side", right, (int) H - 5, juce::Justification::right);
    }
}

void ScrollMeter::drawTrace (juce::Graphics& g, int ch, float W, float H) const
{
    const auto* maxima = maxHistory[ch];
    const auto* minima = minHistory[ch];

    if (maxima == nullptr || minima == nullptr)
        return;

    // Net reduction makes the trace more opaque; zero net gain leaves it faint.
    const auto opacity = juce::jmin (juce::jmax (netGainDb[ch] / scaleLow, 0.0f) * 2.5f + 0.3f, 1.0f);
    g.setColour (channelColours[ch].withAlpha (opacity));

    const auto w = historyWritePos;
    // findTrigger returns 0 ... -140, so start is 459 ... 599. For i = 0, s is then the trigger
    // slot: with w = 10 and k = -3, start = 596 and s = 606 % 600 = 6.
    const auto start = historySize - 1 + findTrigger (maxima, w);

    // Where the trace sits: 0 at the bottom of the scale, 0.2 of the height at its top.
    const auto offset = (netGainDb[ch] - scaleLow) * 0.2f / (scaleHigh - scaleLow);
    const auto centre = ch == 0 ? 0.5f - offset : 0.5f + offset;
    const auto columnWidth = W * 0.003f;

    for (int i = 0; i < slotsShown; ++i)
    {
        const auto s = (w + start - i) % historySize;
        const auto a = maxima[s] * 0.9090909f;
        const auto b = minima[s] * 0.9090909f;
        // i = 0 lands at W - 2, at the right edge, and older slots step leftwards by W / 300 of
        // the width each.
        const auto x = ((float) i * -0.0033333334f + 1.0f) * (W - 3.0f) + 1.0f;
        // The negated comparisons also class NaN slots as quiet, so they draw only the flat
        // 4-pixel mark.
        const auto quiet = ! (minima[s] < -1.0e-11f) && ! (maxima[s] > 1.0e-11f);

        float y, height;

        if (quiet)
        {
            y = centre * H;
            height = 4.0f;
        }
        else
        {
            // Channel 0 plots positive samples upwards, channel 1 mirrors them downwards.
            y = ch == 0 ? (centre - a) * H : (centre + b) * H;
            // The extra 4 pixels keep a very small swing visible.
            height = (a - b) * H + 4.0f;
        }

        g.fillRect (juce::Rectangle<float> (x, y, columnWidth, height));
    }
}

void ScrollMeter::drawBypassVeil (juce::Graphics& g, float W, float H) const
{
    g.setColour (juce::Colour (0xb2000000));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, H));

    g.setFont (EmbeddedFonts::fontOf (typeface, 75.0f));
    g.setColour (juce::Colour (0x4c00ffff));
    g.drawSingleLineText ("BYPASSED", (int) (W * 0.5f), (int) (H * 0.71f), juce::Justification::horizontallyCentred);
}

void ScrollMeter::drawGlass (juce::Graphics& g, float W, float H) const
{
    const auto w = (int) W, h = (int) H;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x33ffffff), 0.0f, 0.0f,
                                             juce::Colour (0x00ffffff), 0.5f * H, 0.3f * H, false));
    g.fillRect (4, 4, h - 8, h - 8);

    if (overlayImage.isValid())
        g.drawImage (overlayImage, 0, 0, w, h, 0, 0, overlayImage.getWidth(), overlayImage.getHeight());

    // Frame: black outline, shaded side strips, highlights along top and bottom.
    g.setColour (juce::Colour (0xff000000));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, W, H), 2.0f);
    g.setColour (juce::Colour (0xff4c4c4c));
    g.fillRect (0, 0, 2, h);
    g.setColour (juce::Colour (0xff666666));
    g.fillRect (w - 2, 0, 2, h);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb2808080), 0.0f, 0.0f, juce::Colour (0x00808080), W, 0.0f, false));
    g.fillRect (4, 2, w - 8, 2);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00808080), 0.0f, 0.0f, juce::Colour (0x4c808080), W, 0.0f, false));
    g.fillRect (4, h - 2, w - 6, 2);
}
