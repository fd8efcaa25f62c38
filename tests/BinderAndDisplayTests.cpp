/*
 * Checks the editor's control binders and the DigiDisplay component against a real
 * VantorelAudioProcessor. Qslider::Qinit and Qbutton::Qinit add their control to a parent, set the
 * look-and-feel, and attach it to the named parameter in processor.parameters. The tests follow
 * values both ways: a user change reaching the tree, and a tree change reaching the control and
 * the button's listener. DigiDisplay is rendered to an image, and its border, glare and cyan text
 * are checked pixel by pixel.
 */
#include "EditorTestSupport.h"

using namespace editor_test;

namespace
{
    // Counts buttonClicked calls, showing when a toggle change notified the listener passed to
    // Qinit.
    struct ClickCounter : juce::Button::Listener
    {
        int clicks = 0;
        void buttonClicked (juce::Button*) override { ++clicks; }
    };

    // Each test gets a fresh processor with its own parameter tree, plus a parent component, a
    // look-and-feel and a listener.
    struct BinderFixture : ::testing::Test
    {
        VantorelAudioProcessor processor;
        juce::Component parent;
        SCLookAndFeel laf;
        ClickCounter listener;
    };
}

//==============================================================================
using Binders = BinderFixture;

TEST_F (Binders, KnobIsARotaryWithoutTextBoxThatKnowsItsDefault)
{
    Qslider knob;
    // Even with a first argument of 0 the knob is shown. The "comp" parameter supplies the
    // double-click default, and values are printed as percent.
    knob.Qinit (0, &parent, processor.parameters, &laf, "comp");

    EXPECT_EQ (knob.slider.getParentComponent(), &parent);
    EXPECT_TRUE (knob.slider.isVisible()); // always, whatever the first argument
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (&knob.slider.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&laf));
    EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
    // 55 is the default in the parameter's own units; setValue (80) below reads back as 80 from
    // the tree.
    EXPECT_FLOAT_EQ ((float) knob.slider.getDoubleClickReturnValue(), 55.0f);
    EXPECT_EQ (knob.slider.getTextFromValue (65.0), "65%");

    // User changes reach the parameter.
    knob.slider.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("comp")->load(), 80.0f);
}

TEST_F (Binders, HiddenButtonStillTogglesItsParameter)
{
    Qbutton button;
    // With a first argument of 0, the button is added but hidden with empty bounds. A click must
    // still toggle its parameter.
    button.Qinit (0, &parent, &listener, processor.parameters, &laf, "BYP.", "bypass");

    EXPECT_EQ (button.button.getParentComponent(), &parent);
    EXPECT_FALSE (button.button.isVisible());
    EXPECT_TRUE (button.button.getBounds().isEmpty());
    EXPECT_EQ (button.button.getButtonText(), "BYP.");
    EXPECT_EQ (listener.clicks, 0); // parameter off: nothing sent

    button.button.triggerClick();
    // triggerClick works through the message queue, so the queue is run before the state is
    // checked.
    pumpMessages();
    EXPECT_TRUE (button.button.getToggleState());
    EXPECT_EQ (processor.parameters.getRawParameterValue ("bypass")->load(), 1.0f);
    EXPECT_EQ (listener.clicks, 1);
}

TEST_F (Binders, ParameterAlreadyOnReachesTheListenerDuringSetUp)
{
    // The parameter is turned on before Qinit, so attaching pushes the on state to the button, and
    // the listener counts it as one click.
    setParameter (processor.parameters, "solo", 1.0f);
    Qbutton button;
    button.Qinit (1, &parent, &listener, processor.parameters, &laf, "SOLO", "solo");

    EXPECT_TRUE (button.button.isVisible());
    EXPECT_TRUE (button.button.getToggleState());
    EXPECT_EQ (listener.clicks, 1);

    // A host change arrives the same way, synchronously.
    setParameter (processor.parameters, "solo", 0.0f);
    EXPECT_FALSE (button.button.getToggleState());
    EXPECT_EQ (listener.clicks, 2);
}

TEST_F (Binders, UnknownParameterLeavesTheControlUnboundButAdded)
{
    Qslider knob;
    // With no such parameter, Qinit still adds the control, and changing the control must touch no
    // parameter in the tree.
    knob.Qinit (1, &parent, processor.parameters, &laf, "nonexistent");
    EXPECT_EQ (knob.slider.getParentComponent(), &parent);
    knob.slider.setValue (3.0, juce::sendNotificationSync);

    Qbutton button;
    button.Qinit (1, &parent, &listener, processor.parameters, &laf, "X", "nonexistent");
    EXPECT_EQ (button.button.getParentComponent(), &parent);
    button.button.setToggleState (true, juce::sendNotificationSync);
    // The listener still hears the toggle even though no parameter is bound.
    EXPECT_EQ (listener.clicks, 1);

    // Nothing in the tree moved.
    for (auto* p : processor.getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (32);

}

//==============================================================================
TEST (DigiDisplay, BoxGlareAndEdges)
{
    DigiDisplay display;
    display.setSize (60, 20);
    // render draws the component into an image. The left edge, right edge and interior each have a
    // fixed colour.
    const auto empty = render (display);

    EXPECT_EQ (empty.getPixelAt (0, 10), juce::Colour (0xff404040));
    EXPECT_EQ (empty.getPixelAt (59, 10), juce::Colour (0xff595959));
    EXPECT_EQ (empty.getPixelAt (40, 10), juce::Colour (0xff000000));
    // Glare square (2, 1, 18, 18): bright at its top-left corner, gone outside it.
    EXPECT_GT (empty.getPixelAt (2, 1).getBrightness(), 0.2f);
    EXPECT_EQ (empty.getPixelAt (2, 0), juce::Colour (0xff000000));
    EXPECT_EQ (empty.getPixelAt (20, 1), juce::Colour (0xff000000));
}

TEST (DigiDisplay, TextIsCyanCentredOnOneLine)
{
    DigiDisplay display;
    display.setSize (50, 16);
    display.text = "-14.2";
    const auto image = render (display);

    // Counts cyan-looking pixels (strong blue and green, little red) and records the leftmost and
    // rightmost, skipping the border columns.
    int cyan = 0, left = 50, right = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 1; x < 49; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getBlue() > 120 && c.getGreen() > 120 && c.getRed() < c.getBlue() / 2)
            {
                ++cyan;
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
        }

    EXPECT_GT (cyan, 20);
    // The text spans several pixels, and the middle of its span lies within 3 pixels of the
    // 50-pixel width's centre.
    EXPECT_NEAR ((left + right) * 0.5, 25.0, 3.0);
}
