/*
 * Checks the filmstrip knob look-and-feels and QLaFdigi, both by calling their helpers directly
 * and by drawing into off-screen images and inspecting the pixels. Knob tests compare each drawn
 * knob, pixel for pixel, with the matching square frame cut from the embedded strip images, which
 * stack 129 frames vertically. Button, combo box and font tests check text areas, the toggle lamp,
 * arrow dimming, corner shape and the embedded faces. The QLaFdigi tests cover its alpha rule for
 * the toggle state and its text-only slider.
 */
#include "EditorTestSupport.h"

#include <BinaryData.h>

using namespace editor_test;

//==============================================================================
TEST (FilmstripLookAndFeel, FrameIsRoundedUpFromThePosition)
{
    struct Case { double position; int frame; };
    // The frame is position × 128 rounded up; for example, 0.001 × 128 = 0.128 gives 1, and 0.9999
    // × 128 = 127.99 gives 128.
    const Case cases[] = { { 0.0, 0 }, { 0.001, 1 }, { 0.5, 64 }, { 0.9999, 128 }, { 1.0, 128 } };

    for (const auto& c : cases)
        EXPECT_EQ (FilmstripLookAndFeel::filmstripFrame (129, c.position), c.frame) << c.position;
}

TEST (FilmstripLookAndFeel, KnobSquareInsideTheSliderArea)
{
    struct Case { juce::Rectangle<int> area, expected; };
    // In every case the square is smaller than the shorter side, by 1 for odd sides and by 2 for
    // even ones.
    const Case cases[] = { { { 0, 0, 61, 61 }, { 0, 0, 60, 60 } },
                           { { 10, 20, 80, 60 }, { 19, 19, 58, 58 } },
                           { { 0, 0, 85, 85 }, { 0, 0, 84, 84 } },
                           { { 0, 0, 50, 50 }, { 0, 0, 48, 48 } } };

    for (const auto& c : cases)
        EXPECT_EQ (FilmstripLookAndFeel::knobArea (c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight()), c.expected)
            << c.area.toString();

    // A zero area gives an empty square.
    EXPECT_TRUE (FilmstripLookAndFeel::knobArea (0, 0, 0, 0).isEmpty());
}

TEST (FilmstripLookAndFeel, StripsHold129SquareFrames)
{
    struct Case { const char* data; int size; int frameSize; };
    // The big strip's frames are 97 pixels square and the small strip's are 65.
    for (const auto& c : { Case { BinaryData::knobBigStrip_png, BinaryData::knobBigStrip_pngSize, 97 },
                           Case { BinaryData::knobSmallStrip_png, BinaryData::knobSmallStrip_pngSize, 65 } })
    {
        const auto strip = juce::ImageCache::getFromMemory (c.data, c.size);
        ASSERT_TRUE (strip.isValid());
        EXPECT_EQ (strip.getWidth(), c.frameSize);
        // The height is an exact multiple of the width: 129 square frames stacked top to bottom.
        EXPECT_EQ (strip.getHeight() / strip.getWidth(), 129);
        EXPECT_EQ (strip.getHeight() % strip.getWidth(), 0);
    }
}

namespace
{
    /** Draws a knob through the look-and-feel, and the frame it should show directly. */
    struct KnobDrawing
    {
        // Both images are 90 × 90 and start transparent, so pixels outside the knob square must
        // match as well.
        juce::Image drawn, expected;

        KnobDrawing (FilmstripLookAndFeel& laf, const char* stripData, int stripSize, float position, int frame)
            : drawn (juce::Image::ARGB, 90, 90, true), expected (juce::Image::ARGB, 90, 90, true)
        {
            juce::Slider slider;
            {
                juce::Graphics g (drawn);
                // An 85 × 85 area gives an 84 × 84 knob square at the origin, as in the knobArea
                // cases; with a range of 0 to 1, the position is its own proportion.
                laf.drawRotarySlider (g, 0, 0, 85, 85, position, 0.0f, 1.0f, slider);
            }
            const auto strip = juce::ImageCache::getFromMemory (stripData, stripSize);
            const auto w = strip.getWidth();
            juce::Graphics g (expected);
            // Frame f is the w × w square starting at row f × w, scaled into the same 84 × 84
            // square.
            g.drawImage (strip, 0, 0, 84, 84, 0, frame * w, w, w);
        }

        // Compares every pixel exactly and stops at the first difference.
        bool matches() const
        {
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 90; ++x)
                    if (drawn.getPixelAt (x, y) != expected.getPixelAt (x, y))
                        return false;
            return true;
        }
    };
}

TEST (FilmstripLookAndFeel, KnobsDrawTheFrameOfTheirPositionFromTheirOwnStrip)
{
    SCLookAndFeel small;
    SCLookAndFeelBig big;
    struct Case { float position; int frame; };

    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.001f, 1 }, Case { 0.5f, 64 }, Case { 1.0f, 128 } })
    {
        EXPECT_TRUE (KnobDrawing (small, BinaryData::knobSmallStrip_png, BinaryData::knobSmallStrip_pngSize, c.position, c.frame).matches())
            << c.position;
        EXPECT_TRUE (KnobDrawing (big, BinaryData::knobBigStrip_png, BinaryData::knobBigStrip_pngSize, c.position, c.frame).matches())
            << c.position;
    }

    // The neighbouring frame differs, so the comparison can tell frames apart.
    EXPECT_FALSE (KnobDrawing (big, BinaryData::knobBigStrip_png, BinaryData::knobBigStrip_pngSize, 0.5f, 63).matches());
}

TEST (FilmstripLookAndFeel, ButtonTextAreaDiffersBetweenSmallAndBig)
{
    SCLookAndFeel small;
    SCLookAndFeelBig big;
    juce::TextButton button ("BYP.");
    button.setSize (60, 20);

    // The button and the requested font height are the same for both, yet the two styles place the
    // text differently.
    EXPECT_EQ (small.buttonTextArea (button, small.getTextButtonFont (button, 20)), juce::Rectangle<int> (-1, 2, 48, 12));
    EXPECT_EQ (big.buttonTextArea (button, big.getTextButtonFont (button, 20)), juce::Rectangle<int> (1, 4, 48, 12));

    // Connected edges shrink the indent: cornerSize / 4 instead of / 2.
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button.setSize (20, 20);
    EXPECT_EQ (small.buttonTextArea (button, small.getTextButtonFont (button, 20)), juce::Rectangle<int> (-3, 2, 12, 12));

    // Indents that leave no width give no text area.
    button.setConnectedEdges (0);
    button.setSize (8, 20);
    // An 8-pixel-wide button leaves no width after the indents.
    EXPECT_TRUE (small.buttonTextArea (button, small.getTextButtonFont (button, 20)).isEmpty());
}

TEST (FilmstripLookAndFeel, ButtonFaceFollowsTheToggleState)
{
    SCLookAndFeelBig laf;
    juce::TextButton button;
    button.setSize (87, 31);
    // Draws the face at 87 × 31 with no hover or press, so only the toggle state differs between
    // the two drawings.
    const auto drawFace = [&]
    {
        juce::Image image (juce::Image::ARGB, 87, 31, true);
        juce::Graphics g (image);
        laf.drawButtonBackground (g, button, juce::Colours::black, false, false);
        return image;
    };
    const auto redness = [] (const juce::Image& image)
    {
        float sum = 0.0f;
        // Sums red minus green over the right third of the face, where the lamp sits.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = image.getWidth() * 2 / 3; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum += (float) c.getRed() - (float) c.getGreen();
            }
        return sum;
    };

    const auto off = drawFace();
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = drawFace();
    // The lamp at the right end lights up.
    EXPECT_GT (redness (on), redness (off) * 1.5f);
    // The middle of the face is fully covered even when the lamp is off.
    EXPECT_EQ (off.getPixelAt (43, 15).getAlpha(), 255);
}

TEST (FilmstripLookAndFeel, ComboBoxArrowDimsWhenDisabledAndCornersSquareInPropertyPanels)
{
    SCLookAndFeel laf;
    const auto drawBox = [&] (juce::ComboBox& box)
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        // Draws a 100 × 20 box with no press and an empty button area; only the box and its parent
        // change between calls.
        laf.drawComboBox (g, 100, 20, false, 0, 0, 0, 0, box);
        return image;
    };
    const auto arrowPeak = [] (const juce::Image& image)
    {
        float peak = 0.0f;
        // The arrow region is columns 70 to 89 and rows 5 to 15, read as peak brightness.
        for (int y = 5; y < 16; ++y)
            for (int x = 70; x < 90; ++x)
                peak = juce::jmax (peak, image.getPixelAt (x, y).getBrightness());
        return peak;
    };

    juce::Component parent;
    juce::ComboBox box;
    parent.addChildComponent (box);
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::white);

    const auto enabled = drawBox (box);
    // Disabling the parent also disables the box, because enablement follows the parent.
    parent.setEnabled (false);
    const auto disabled = drawBox (box);
    EXPECT_GT (arrowPeak (enabled), 0.8f);
    // Dimmed but still visible: between 0.15 and 0.4, against above 0.8 when enabled.
    EXPECT_LT (arrowPeak (disabled), 0.4f);
    EXPECT_GT (arrowPeak (disabled), 0.15f);
    // Rounded corner: the corner pixel is only partly covered.
    EXPECT_LT (enabled.getPixelAt (0, 0).getAlpha(), 255);
    // The centre of the box is filled opaquely with the expected background colour.
    EXPECT_EQ (enabled.getPixelAt (50, 10), juce::Colour (0xff212121));

    juce::Value choice;
    juce::ChoicePropertyComponent panel (choice, "choice", { "a", "b" }, { 1, 2 });
    juce::ComboBox inPanel;
    panel.addChildComponent (inPanel);
    // Inside a property panel the corner pixel is fully covered, so the corners are square.
    EXPECT_EQ (drawBox (inPanel).getPixelAt (0, 0).getAlpha(), 255);
}

TEST (FilmstripLookAndFeel, FontsComeFromTheEmbeddedFaces)
{
    SCLookAndFeel laf;
    juce::TextButton button;
    juce::Label label;
    juce::Slider slider;

    // Asked for a 40-pixel button, the font still comes back 10 pixels high.
    EXPECT_EQ (laf.getTextButtonFont (button, 40).getHeight(), 10.0f);
    EXPECT_EQ (laf.getTextButtonFont (button, 40).getTypefaceName(), "Inter");
    EXPECT_EQ (laf.getAlertWindowMessageFont().getHeight(), 14.0f);
    EXPECT_EQ (laf.getSliderPopupFont (slider).getTypefaceName(), "Inter");
    EXPECT_EQ (laf.getSliderPopupFont (slider).getHeight(), 14.0f);
    EXPECT_EQ (laf.getLabelFont (label).getTypefaceName(), "Noto Sans Mono");
    EXPECT_EQ (laf.getLabelFont (label).getHeight(), 14.0f);
    // Both embedded typefaces are loaded and use the bold style.
    ASSERT_NE (laf.monoTypeface, nullptr);
    EXPECT_EQ (laf.monoTypeface->getStyle(), "Bold");
    EXPECT_EQ (laf.textTypeface->getStyle(), "Bold");
}

//==============================================================================
TEST (QLaFdigi, StateColourHalvesTheAlphaWhenOff)
{
    QLaFdigi laf;
    juce::TextButton button;
    struct Case { juce::uint32 colour; bool on; juce::uint32 expected; };
    // Off multiplies alpha by one half and keeps the colour: 0xff becomes 0x80, 0x99 becomes 0x4c,
    // and an already halved 0x4c halves again to 0x26.
    const Case cases[] = { { 0xffffffff, true, 0xffffffff }, { 0xffffffff, false, 0x80ffffff },
                           { 0x99ff9900, false, 0x4cff9900 }, { 0x4cff9900, false, 0x26ff9900 } };

    for (const auto& c : cases)
    {
        laf.buttonColour = juce::Colour (c.colour);
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (laf.stateColour (button), juce::Colour (c.expected)) << std::hex << c.colour << " " << c.on;
    }
}

TEST (QLaFdigi, SliderIsDrawnAsItsTextOnly)
{
    QLaFdigi laf;
    laf.textColour = juce::Colour (0xffff9900);
    juce::Slider slider;
    const auto draw = [&]
    {
        juce::Image image (juce::Image::ARGB, 133, 19, true);
        juce::Graphics g (image);
        laf.drawRotarySlider (g, 0, 0, 133, 19, 0.3f, 0.0f, 1.0f, slider);
        return image;
    };
    // Counts the columns that have at least one pixel more than half opaque, which measures how
    // wide the drawn text is.
    const auto inkColumns = [] (const juce::Image& image)
    {
        int columns = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 128) { ++columns; break; }
        return columns;
    };

    EXPECT_EQ (inkColumns (draw()), 0); // empty text: nothing at all
    laf.sliderText = "Crossover: 73Hz";
    const auto text = draw();
    // The fifteen-character label spans more than 60 of the 133 columns.
    EXPECT_GT (inkColumns (text), 60);
    // Left-aligned: the text starts at the left edge.
    int first = 0;
    while (first < 133 && text.getPixelAt (first, 10).getAlpha() == 0 && text.getPixelAt (first, 8).getAlpha() == 0) ++first;
    // The first inked column, searched in rows 8 and 10, lies within 6 pixels of the left edge.
    EXPECT_LT (first, 6);
}
