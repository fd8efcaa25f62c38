/*
 * Tests ScrollMeter: the trigger search over its maxima history ring, the dB scale that widens for
 * gain and reduction and then relaxes, the painted picture, the faded overlay texture, and the
 * change message sent on a press. The fixture gives the meter 603 x 100 pixels and points its
 * history pointers at zeroed arrays it owns, so each test writes slots directly and paints through
 * render. Scale tests read targetHigh, targetLow, scaleHigh and scaleLow after paint or
 * trackScale. Picture tests sample the brightness or colour of chosen pixels.
 */
#include "EditorTestSupport.h"

#include <BinaryData.h>

#include <array>

using namespace editor_test;

namespace
{
    constexpr int slots = ScrollMeter::historySize;

    /** A meter of a given size with its own history rings, all quiet to start. */
    struct MeterFixture : ::testing::Test
    {
        ScrollMeter meter;
        std::array<std::array<float, slots>, 2> maxima {}, minima {};

        void SetUp() override
        {
            // With width 603, columnX places column 0 at x 601, column 150 at 301 and column 300
            // at 1, two pixels per column.
            meter.setSize (603, 100);
            for (int ch = 0; ch < 2; ++ch)
            {
                // The meter keeps raw pointers into the fixture's arrays, which live as long as
                // the meter.
                meter.maxHistory[ch] = maxima[(size_t) ch].data();
                meter.minHistory[ch] = minima[(size_t) ch].data();
            }
            meter.numChannels = 2;
        }

        juce::Image paint() { return render (meter); }

        /** The x of column i (0 = newest, at the right). */
        float columnX (int i) const { return ((float) i * -0.0033333334f + 1.0f) * ((float) meter.getWidth() - 3.0f) + 1.0f; }
    };

    float brightness (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getBrightness(); }
}

//==============================================================================
TEST (ScrollMeterTrigger, FindsTheNewestFallingZeroCrossingOfTheMaxima)
{
    struct Case { int crossingAgo; int writePos; int expected; };
    // crossingAgo = k: slot (w + 599 + k) <= 0 and the slot before it >= 0.
    const Case cases[] = { { 0, 0, 0 }, { -5, 10, -5 }, { -139, 300, -139 }, { -140, 599, -140 } };

    for (const auto& c : cases)
    {
        std::array<float, slots> maxima;
        maxima.fill (0.5f); // never at or below zero: no crossing anywhere
        // at(k) is the slot k steps back from the newest, wrapped around the ring.
        const auto at = [&] (int k) -> float& { return maxima[(size_t) ((c.writePos + 599 + k) % slots)]; };

        // Everything newer than the crossing stays negative, so no newer crossing exists.
        for (int k = c.crossingAgo; k <= 0; ++k)
            at (k) = -0.5f;
        // A positive slot just before the crossing makes it a falling one.
        at (c.crossingAgo - 1) = 0.5f;

        EXPECT_EQ (ScrollMeter::findTrigger (maxima.data(), c.writePos), c.expected) << c.crossingAgo << " at " << c.writePos;
    }
}

TEST (ScrollMeterTrigger, WithoutACrossingStartsOneHundredFortySlotsBack)
{
    std::array<float, slots> maxima;
    maxima.fill (0.3f);
    // With no falling crossing, whether all positive or all negative, the search returns its
    // deepest offset, -140. A crossing found exactly there gives the same value.
    EXPECT_EQ (ScrollMeter::findTrigger (maxima.data(), 123), -140);
    maxima.fill (-0.3f);
    EXPECT_EQ (ScrollMeter::findTrigger (maxima.data(), 123), -140);
}

//==============================================================================
using ScrollMeterScale = MeterFixture;

TEST_F (ScrollMeterScale, PositiveGainIsSqueezedAndWidensTheTopAtOnce)
{
    meter.netGainDb[0] = 4.0f;
    meter.numChannels = 1;
    paint();
    // paint multiplies a stored positive gain by 0.15 (4 to 0.6, then 0.6 to 0.09). The top target
    // is 2 + 0.6, and scaleHigh moves 1 % of the way toward it.
    EXPECT_FLOAT_EQ (meter.netGainDb[0], 0.6f);
    EXPECT_FLOAT_EQ (meter.targetHigh, 2.6f);
    EXPECT_FLOAT_EQ (meter.scaleHigh, 2.0f + 0.6f * 0.01f);
    EXPECT_FLOAT_EQ (meter.targetLow, -2.0f);

    // A second paint before the next tick squeezes the stored value again.
    paint();
    EXPECT_FLOAT_EQ (meter.netGainDb[0], 0.09f);
    // 0.09 is below the 0.6 already taken, so the target only relaxes by one 0.0002 step.
    EXPECT_FLOAT_EQ (meter.targetHigh, 2.6f - 0.0002f);
}

TEST_F (ScrollMeterScale, ReductionWidensTheBottomAndRelaxesSlowly)
{
    meter.numChannels = 1;
    meter.netGainDb[0] = -6.0f;
    paint();
    // A reduction is not squeezed: -2 - 6 = -8. scaleLow glides 1 % of the 6 dB gap, reaching
    // -2.06.
    EXPECT_FLOAT_EQ (meter.targetLow, -8.0f);
    EXPECT_FLOAT_EQ (meter.scaleLow, -2.0f - 6.0f * 0.01f);

    meter.netGainDb[0] = 0.0f;
    paint();
    EXPECT_FLOAT_EQ (meter.targetLow, -8.0f + 0.0002f);

    for (int i = 0; i < 999; ++i)
        meter.trackScale();
    // One paint plus 999 ticks make 1000 relax steps of 0.0002, taking the target from -8 to -7.8.
    // scaleLow is still wider than -2.
    EXPECT_NEAR (meter.targetLow, -8.0f + 1000.0f * 0.0002f, 1.0e-3f);
    EXPECT_LT (meter.scaleLow, -2.0f);
}

TEST_F (ScrollMeterScale, EveryChannelWidensTheSharedScale)
{
    meter.netGainDb[0] = -1.0f;
    meter.netGainDb[1] = -5.0f;
    paint();
    // The lowest channel sets the shared bottom: -5 - 2 = -7.
    EXPECT_FLOAT_EQ (meter.targetLow, -7.0f);
}

TEST_F (ScrollMeterScale, RelaxesBackToTwoDecibelsEitherWayAndNoFurther)
{
    meter.targetHigh = 5.0f;
    meter.targetLow = -5.0f;
    // At 0.0002 per tick, the 3 dB from 5 to 2 takes 15000 ticks. The extra ticks show that both
    // targets stop at plus or minus 2.
    for (int i = 0; i < 20000; ++i)
        meter.trackScale();
    EXPECT_FLOAT_EQ (meter.targetHigh, 2.0f);
    EXPECT_FLOAT_EQ (meter.targetLow, -2.0f);
    EXPECT_NEAR (meter.scaleHigh, 2.0f, 1.0e-3f);
    EXPECT_NEAR (meter.scaleLow, -2.0f, 1.0e-3f);
}

//==============================================================================
using ScrollMeterPicture = MeterFixture;

TEST_F (ScrollMeterPicture, QuietHistoryDrawsFaintBandsAtFortyAndSixtyPercent)
{
    const auto image = paint();
    const int x = 301; // column 150 covers this pixel fully; clear of the glare square on the left

    const auto band0 = image.getPixelAt (x, 42), band1 = image.getPixelAt (x, 62), between = image.getPixelAt (x, 51);
    // Channel 0 is 0xc200ff at alpha 0.3 over black, channel 1 0x00a8ff.
    EXPECT_NEAR (band0.getRed(), 0xc2 * 0.3, 12);
    EXPECT_NEAR (band0.getBlue(), 0xff * 0.3, 12);
    EXPECT_LT (band1.getRed(), 20);
    EXPECT_NEAR (band1.getGreen(), 0xa8 * 0.3, 12);
    EXPECT_LT (between.getBrightness(), 0.1f);

    // The bands are 4 pixels high: rows 40..43 and 60..63.
    EXPECT_GT (brightness (image, x, 40), 0.2f);
    EXPECT_GT (brightness (image, x, 43), 0.2f);
    EXPECT_LT (brightness (image, x, 45), 0.1f);
    EXPECT_LT (brightness (image, x, 38), 0.1f);
    EXPECT_GT (brightness (image, x, 63), 0.2f);
    EXPECT_LT (brightness (image, x, 65), 0.1f);
}

TEST_F (ScrollMeterPicture, TraceIsLockedToTheTriggerSlot)
{
    const int w = 250, k = -17, i = 120;
    meter.historyWritePos = w;
    // A falling crossing k slots back from the newest, positive slots before it...
    for (int j = 0; j < slots; ++j)
        maxima[0][(size_t) j] = 1.0e-12f;
    maxima[0][(size_t) ((w + 599 + k) % slots)] = 0.0f;
    maxima[0][(size_t) ((w + 598 + k) % slots)] = 0.1f;
    // ...and one loud slot that column i must show.
    const auto loud = (size_t) ((w + 599 + k - i) % slots);
    maxima[0][loud] = 0.3f;
    minima[0][loud] = -0.3f;
    meter.numChannels = 1;

    const auto image = paint();
    // The +1 lands inside the two-pixel column.
    const auto x = (int) columnX (i) + 1;
    // Column i reaches 0.3 x 0.909 of the height above the 40 % line; its neighbours two columns away do not.
    EXPECT_GT (brightness (image, x, 20), 0.2f);
    EXPECT_LT (brightness (image, (int) columnX (i + 2), 20), 0.1f);
    EXPECT_LT (brightness (image, (int) columnX (i - 2) + 1, 20), 0.1f);
}

TEST_F (ScrollMeterPicture, NetReductionMovesTracesTogetherAndBrightensThem)
{
    meter.netGainDb[0] = meter.netGainDb[1] = -2.0f;
    meter.scaleLow = meter.targetLow = -4.0f;
    // A -2 dB gain sets the target to -2 - 2 = -4, equal to the preset scaleLow, so the glide
    // leaves it there. With scaleHigh at 2, off = 2 x 0.2 / 6, about 0.067, and y0 = 43 + 2 = 45.
    const auto image = paint();
    // off = (-2 - scaleLow) x 0.2 / (scaleHigh - scaleLow), with scaleLow after one glide step.
    const auto scaleLow = -4.0f, scaleHigh = 2.0f;
    const auto off = (-2.0f - scaleLow) * 0.2f / (scaleHigh - scaleLow);
    const auto y0 = (int) ((0.5f - off) * 100.0f) + 2;
    EXPECT_GT (brightness (image, 300, y0), 0.35f); // alpha 0.3 + 2.5 x 0.5 caps at 1
    // The trace has moved off its quiet row at 42.
    EXPECT_LT (brightness (image, 300, 42), 0.1f);
}

TEST_F (ScrollMeterPicture, LabelsFollowTheChannelCount)
{
    const auto hasInk = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.35f)
                    return true;
        return false;
    };
    const juce::Rectangle<int> topRight (540, 2, 55, 15), bottomRight (540, 80, 55, 15);

    auto image = paint();
    EXPECT_TRUE (hasInk (image, topRight));     // "Mid"
    EXPECT_TRUE (hasInk (image, bottomRight));  // "Side"

    // With one channel or with none, the top label shows and the bottom one does not.
    for (int channels : { 1, 0 })
    {
        meter.numChannels = channels;
        image = paint();
        EXPECT_TRUE (hasInk (image, topRight)) << channels;    // "Mono"
        EXPECT_FALSE (hasInk (image, bottomRight)) << channels;
    }

    // With no channel there is no trace either.
    EXPECT_LT (brightness (image, 300, 42), 0.1f);
}

TEST_F (ScrollMeterPicture, BypassVeilsTheTracesAndSaysSo)
{
    maxima[0].fill (0.2f);
    minima[0].fill (-0.2f);
    const auto open = paint();
    meter.bypassed = 1;
    const auto veiled = paint();

    // Trace pixel: dimmed to about 30 %, not hidden.
    const auto before = brightness (open, 100, 30), after = brightness (veiled, 100, 30);
    EXPECT_GT (after, 0.0f);
    // The veil dims a trace pixel to about 30 % of its unbypassed brightness.
    EXPECT_NEAR (after, before * 0.3f, 0.06f);

    // "BYPASSED" in translucent cyan across the middle.
    int cyan = 0;
    for (int x = 100; x < 500; ++x)
    {
        const auto c = veiled.getPixelAt (x, 55);
        // A pixel counts as cyan when its green and blue both exceed its red by more than 25.
        if (c.getGreen() > c.getRed() + 25 && c.getBlue() > c.getRed() + 25)
            ++cyan;
    }
    EXPECT_GT (cyan, 20);
}

TEST_F (ScrollMeterPicture, NullHistoryDrawsNoTrace)
{
    // Null history pointers must be skipped while painting, leaving only the background.
    meter.maxHistory[0] = meter.maxHistory[1] = nullptr;
    const auto image = paint();
    EXPECT_LT (brightness (image, 300, 42), 0.1f);
    EXPECT_LT (brightness (image, 300, 62), 0.1f);
}

//==============================================================================
TEST (ScrollMeterTexture, IsFadedToOneFifthOnce)
{
    ScrollMeter meter;
    const auto original = juce::ImageFileFormat::loadFrom (BinaryData::meterTexture_png, (size_t) BinaryData::meterTexture_pngSize);
    ASSERT_TRUE (meter.overlayImage.isValid());
    ASSERT_EQ (meter.overlayImage.getBounds(), original.getBounds());

    const juce::Image::BitmapData faded (meter.overlayImage, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData source (original, juce::Image::BitmapData::readOnly);

    for (auto p : { juce::Point<int> (0, 0), { 340, 0 }, { 0, 340 }, { 170, 170 }, { 300, 40 } })
    {
        // Premultiplied channels, alpha included: (c x 52) >> 8.
        const auto* in = reinterpret_cast<const juce::PixelARGB*> (source.getPixelPointer (p.x, p.y));
        const auto* out = reinterpret_cast<const juce::PixelARGB*> (faded.getPixelPointer (p.x, p.y));
        // 52 / 256 is about 0.2. The expected values use the same integer shift on the
        // premultiplied channels, alpha included.
        EXPECT_EQ (out->getAlpha(), (in->getAlpha() * 52) >> 8) << p.toString();
        EXPECT_EQ (out->getRed(), (in->getRed() * 52) >> 8) << p.toString();
        EXPECT_EQ (out->getBlue(), (in->getBlue() * 52) >> 8) << p.toString();
    }
}

//==============================================================================
namespace
{
    struct CountingListener : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    };
}

TEST (ScrollMeterClick, AnyPressSendsOneChangeMessage)
{
    ScrollMeter meter;
    meter.setSize (100, 50);
    CountingListener listener;
    meter.addChangeListener (&listener);

    meter.mouseDown (pressOn (meter));
    // The change message arrives only when the message loop is pumped, never during mouseDown.
    EXPECT_EQ (listener.calls, 0); // delivered asynchronously
    pumpMessages();
    EXPECT_EQ (listener.calls, 1);

    // Presses before delivery merge into one callback.
    meter.mouseDown (pressOn (meter));
    meter.mouseDown (pressOn (meter, 50.0f, 20.0f));
    pumpMessages();
    // Two presses before delivery add only one callback, taking the count from 1 to 2.
    EXPECT_EQ (listener.calls, 2);
    // The listener is removed before it goes out of scope, so the meter keeps no pointer to it.
    meter.removeChangeListener (&listener);
}
