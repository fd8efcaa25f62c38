/*
 * Tests the plug-in editor through EditorFixture, whose editor has its timer stopped, so each test
 * runs refreshes itself with tick() and can count them. Layout tests compare bounds, child order,
 * parameter attachments and look-and-feels against fixed values. Refresh tests store values
 * straight into the processor's atomics and check what the editor has copied after a given number
 * of ticks. Bypass tests follow a meter click or a parameter change through to the processor, the
 * meter flag, the readouts and the digital controls' colours. The last two tests build their own
 * processor, for a mono bus layout and for painting the background.
 */
#include "EditorTestSupport.h"

#include "EditorLayout.h"

using namespace editor_test;

namespace
{
    // The digital controls' colours are compared with these exact values, both through the
    // look-and-feels' fields and through rendered pixels.
    constexpr juce::uint32 digit = 0x99ff9900;
    constexpr juce::uint32 digitDim = 0x4cff9900;
    constexpr juce::uint32 digitDimmer = 0x26ff9900;

    // render draws the button without its parents into a transparent image, so the pixel holds the
    // outline's own alpha and not a blend with the background art.
    juce::Colour outlineColourOf (juce::TextButton& button)
    {
        // The outline's top edge covers row 0 completely, so its pixel is the state colour.
        return render (button).getPixelAt (button.getWidth() / 2, 0);
    }
}

//==============================================================================
using EditorLayoutTest = EditorFixture;

// The expected rectangles are literal numbers, so any layout change fails here, and the failing
// case is labelled with the child's name.
TEST_F (EditorLayoutTest, FixedSizeAndChildBoundsAt534x327)
{
    EXPECT_EQ (editor->getWidth(), 534);
    EXPECT_EQ (editor->getHeight(), 327);
    EXPECT_FALSE (editor->isResizable());

    // Holding each child by reference lets one loop check every bounds, and the streamed name
    // shows which child failed.
    struct Case { const char* name; juce::Component& child; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { "scrollMeter",       editor->scrollMeter,               { 14, 150, 505, 96 } },
        { "inputLufsDisplay",  editor->inputLufsDisplay,          { 294, 284, 50, 16 } },
        { "outputLufsDisplay", editor->outputLufsDisplay,         { 348, 284, 50, 16 } },
        { "compKnob",          editor->compKnob.slider,           { 4, 68, 85, 85 } },
        { "attackKnob",        editor->attackKnob.slider,         { 192, 85, 50, 50 } },
        { "releaseKnob",       editor->releaseKnob.slider,        { 271, 85, 50, 50 } },
        { "rangeKnob",         editor->rangeKnob.slider,          { 353, 85, 50, 50 } },
        { "compMixKnob",       editor->compMixKnob.slider,        { 444, 85, 50, 50 } },
        { "satKnob",           editor->satKnob.slider,            { 4, 244, 85, 85 } },
        { "satMixKnob",        editor->satMixKnob.slider,         { 444, 261, 50, 50 } },
        { "crossoverSlider",   editor->crossoverSlider.slider,    { 20, 226, 133, 19 } },
        { "soloButton",        editor->soloButton.button,         { 162, 229, 38, 14 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.bounds) << c.name;

    // The hidden bypass button gets no bounds and is never shown.
    EXPECT_TRUE (editor->bypassButton.button.getBounds().isEmpty());
    EXPECT_FALSE (editor->bypassButton.button.isVisible());
}

// A higher child index puts a component in front of earlier siblings, so the crossover slider and
// solo button are drawn above the meter and get mouse events before it, while containment keeps
// them inside its area.
TEST_F (EditorLayoutTest, DigitalControlsAreStackedOverTheMeter)
{
    const auto indexOf = [&] (juce::Component& c) { return editor->getIndexOfChildComponent (&c); };
    EXPECT_GT (indexOf (editor->crossoverSlider.slider), indexOf (editor->scrollMeter));
    EXPECT_GT (indexOf (editor->soloButton.button), indexOf (editor->scrollMeter));
    EXPECT_TRUE (editor->scrollMeter.getBounds().contains (editor->crossoverSlider.slider.getBounds()));
    EXPECT_TRUE (editor->scrollMeter.getBounds().contains (editor->soloButton.button.getBounds()));
}

// setParameter passes the real value through convertTo0to1 and the host-facing setter, so a knob
// only reads the value back if its attachment maps the normalised value back to the same range;
// 1e-3 allows rounding on the way.
TEST_F (EditorLayoutTest, ControlsAreBoundToTheirParameters)
{
    struct Case { Qslider& knob; const char* id; float value; };
    const Case cases[] = {
        { editor->compKnob, "comp", 70.0f },       { editor->attackKnob, "attack", 12.5f },
        { editor->releaseKnob, "release", 120.0f }, { editor->rangeKnob, "floor", 3.2f },
        { editor->compMixKnob, "compmix", 80.0f }, { editor->satKnob, "sat", 25.0f },
        { editor->satMixKnob, "satmix", 60.0f },   { editor->crossoverSlider, "XOfreq", 120.0f },
    };

    for (const auto& c : cases)
    {
        setParameter (editor->parameters, c.id, c.value);
        EXPECT_NEAR (c.knob.slider.getValue(), c.value, 1.0e-3) << c.id;
        EXPECT_EQ (c.knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox) << c.id;
    }

    // The look-and-feels are members of derived types, so their addresses are cast to LookAndFeel*
    // before comparing; the two large knobs share bigLaF, the other knobs and the editor itself
    // use mainLaF.
    EXPECT_EQ (&editor->compKnob.slider.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&editor->bigLaF));
    EXPECT_EQ (&editor->satKnob.slider.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&editor->bigLaF));
    EXPECT_EQ (&editor->attackKnob.slider.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&editor->mainLaF));
    EXPECT_EQ (&editor->crossoverSlider.slider.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&editor->digiSliderLaF));
    EXPECT_EQ (&editor->soloButton.button.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&editor->digiButtonLaF));
    EXPECT_EQ (&editor->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&editor->mainLaF));
}

//==============================================================================
using EditorRefreshTest = EditorFixture;

// The caption lives in digiSliderLaF.sliderText and is checked only after a tick, so each case
// asks one timer tick to pick up the new frequency.
TEST_F (EditorRefreshTest, CrossoverCaptionFollowsTheSliderEveryTick)
{
    struct Case { float hz; const char* text; };
    for (const auto& c : { Case { 300.0f, "Crossover: 300Hz" }, Case { 50.0f, "Crossover: 50Hz" }, Case { 73.0f, "Crossover: 73Hz" } })
    {
        setParameter (editor->parameters, "XOfreq", c.hz);
        tick();
        EXPECT_EQ (editor->digiSliderLaF.sliderText, c.text);
    }
}

TEST_F (EditorRefreshTest, ReadoutsAlternateEveryFourthTick)
{
    processor.makeup.outputLoudness.store (-14.23f);
    processor.makeup.inputLoudness.store (-23.0f);

    // tick : output text, input text after that tick
    struct Step { int tick; const char* output; const char* input; };
    const Step steps[] = { { 1, "", "" }, { 3, "", "" }, { 4, "-14.2", "" }, { 7, "-14.2", "" },
                           { 8, "-14.2", "-23.0" }, { 11, "-14.2", "-23.0" } };
    // done counts the ticks already run, so tick (s.tick - done) advances to the absolute tick in
    // the table; from 4 to 7, for example, it runs three ticks.
    int done = 0;

    for (const auto& s : steps)
    {
        tick (s.tick - done);
        done = s.tick;
        EXPECT_EQ (editor->outputLufsDisplay.text, s.output) << "after tick " << s.tick;
        EXPECT_EQ (editor->inputLufsDisplay.text, s.input) << "after tick " << s.tick;
    }

    // Changes show only when each readout's turn comes: output at 12, input at 16.
    processor.makeup.outputLoudness.store (-9.0f);
    processor.makeup.inputLoudness.store (-10.0f);
    // done is 11 here, so this single tick reaches tick 12.
    tick (12 - done);
    EXPECT_EQ (editor->outputLufsDisplay.text, "-9.0");
    EXPECT_EQ (editor->inputLufsDisplay.text, "-23.0");
    tick (4);
    EXPECT_EQ (editor->inputLufsDisplay.text, "-10.0");
}

// Each value is stored into both readouts. Eight ticks always include one turn of each, because
// output refreshes at ticks 4, 12, 20 and input at 8, 16, 24. Rounding to one decimal keeps the
// sign, so -0.04 gives "-0.0", and 3.96 rounds up to "4.0".
TEST_F (EditorRefreshTest, LoudnessTextsHaveOneDecimal)
{
    struct Case { float lufs; const char* text; };
    const Case cases[] = { { -23.0f, "-23.0" }, { -14.3f, "-14.3" }, { -14.23f, "-14.2" }, { -0.04f, "-0.0" },
                           { -200.0f, "-200.0" }, { 3.96f, "4.0" } };

    for (const auto& c : cases)
    {
        processor.makeup.outputLoudness.store (c.lufs);
        processor.makeup.inputLoudness.store (c.lufs);
        tick (8);
        EXPECT_EQ (editor->outputLufsDisplay.text, c.text) << c.lufs;
        EXPECT_EQ (editor->inputLufsDisplay.text, c.text) << c.lufs;
    }
}

// Only the output readout depends on processingActive; the input keeps showing its measured level.
TEST_F (EditorRefreshTest, OutputReadsNotAvailableWhileProcessingIsOff)
{
    processor.makeup.outputLoudness.store (-12.0f);
    processor.makeup.inputLoudness.store (-18.0f);
    processor.processingActive.store (0);
    tick (8);
    EXPECT_EQ (editor->outputLufsDisplay.text, "N/A");
    EXPECT_EQ (editor->inputLufsDisplay.text, "-18.0");

    // Eight ticks have run, so four more reach tick 12, the output's next turn.
    processor.processingActive.store (1);
    tick (4);
    EXPECT_EQ (editor->outputLufsDisplay.text, "-12.0");
}

// Index 416 is the slot just before the write position 417, and the second store lands in channel
// 1, so the test covers both channels and both the max and the min arrays.
TEST_F (EditorRefreshTest, MeterGetsHistoryPositionAndNetGainOfEveryChannel)
{
    processor.scopeWritePos.store (417);
    processor.scopeMax[0][416].store (0.5f);
    processor.scopeMin[1][3].store (-0.25f);
    tick();

    auto& meter = editor->scrollMeter;
    EXPECT_EQ (meter.numChannels, 2);
    EXPECT_EQ (meter.historyWritePos, 417);
    ASSERT_NE (meter.maxHistory[0], nullptr);
    ASSERT_NE (meter.minHistory[1], nullptr);
    EXPECT_EQ (meter.maxHistory[0][416], 0.5f);
    EXPECT_EQ (meter.minHistory[1][3], -0.25f);
    EXPECT_EQ (meter.netGainDb[0], processor.compressors[0].getNetGainDb());
    EXPECT_EQ (meter.netGainDb[1], processor.compressors[1].getNetGainDb());

    // Later writes reach the meter at the next tick, not before.
    processor.scopeMax[0][416].store (0.75f);
    // maxHistory is the meter's own buffer, filled only by timerCallback, so the old value is
    // still there.
    EXPECT_EQ (meter.maxHistory[0][416], 0.5f);
    tick();
    EXPECT_EQ (meter.maxHistory[0][416], 0.75f);
}

//==============================================================================
using EditorBypassTest = EditorFixture;

// clickMeter pumps the message queue after mouseDown, so everything the click posts has been
// delivered before these checks run.
TEST_F (EditorBypassTest, ClickOnTheMeterTogglesBypassEndToEnd)
{
    processor.makeup.outputLoudness.store (-14.23f);
    auto* bypass = editor->parameters.getRawParameterValue ("bypass");

    clickMeter();
    EXPECT_EQ (bypass->load(), 1.0f);
    EXPECT_EQ (processor.processingActive.load(), 0);
    EXPECT_TRUE (editor->bypassButton.button.getToggleState());
    EXPECT_EQ (editor->scrollMeter.bypassed, 1);
    EXPECT_EQ (editor->outputLufsDisplay.text, "N/A");
    EXPECT_EQ (editor->digiSliderLaF.textColour, juce::Colour (digitDim));
    EXPECT_EQ (editor->digiButtonLaF.buttonColour, juce::Colour (digitDim));

    clickMeter();
    EXPECT_EQ (bypass->load(), 0.0f);
    EXPECT_EQ (processor.processingActive.load(), 1);
    EXPECT_EQ (editor->scrollMeter.bypassed, 0);
    // The readout returns to the stored loudness on the click itself, with no tick in between.
    EXPECT_EQ (editor->outputLufsDisplay.text, "-14.2");
    EXPECT_EQ (editor->digiSliderLaF.textColour, juce::Colour (digit));
    EXPECT_EQ (editor->digiButtonLaF.buttonColour, juce::Colour (digit));
}

// No messages are pumped and no tick runs here, so the editor has to react within the parameter
// change itself.
TEST_F (EditorBypassTest, HostAutomationOfBypassUpdatesTheEditorLikeAClick)
{
    setParameter (editor->parameters, "bypass", 1.0f);
    EXPECT_EQ (editor->scrollMeter.bypassed, 1);
    EXPECT_EQ (editor->outputLufsDisplay.text, "N/A");
    EXPECT_EQ (editor->digiSliderLaF.textColour, juce::Colour (digitDim));

    setParameter (editor->parameters, "bypass", 0.0f);
    EXPECT_EQ (editor->scrollMeter.bypassed, 0);
    EXPECT_EQ (editor->digiSliderLaF.textColour, juce::Colour (digit));
}

// The editor is destroyed before bypass changes, so no editor is listening when it changes; the
// new editor has to read the state while it is built, since openEditor stops its timer before any
// tick.
TEST_F (EditorBypassTest, EditorOpenedWhileBypassedShowsItAtOnce)
{
    editor.reset();
    setParameter (processor.parameters, "bypass", 1.0f);
    openEditor();

    EXPECT_TRUE (editor->bypassButton.button.getToggleState());
    EXPECT_EQ (editor->scrollMeter.bypassed, 1);
    EXPECT_EQ (editor->outputLufsDisplay.text, "N/A");
    EXPECT_EQ (editor->digiButtonLaF.buttonColour, juce::Colour (digitDim));
}

// Each case sets both parameters, so no state carries over from the case before.
TEST_F (EditorBypassTest, SoloOutlineColourInTheFourSoloAndBypassStates)
{
    struct Case { bool solo, bypass; juce::uint32 colour; };
    const Case cases[] = { { true, false, digit }, { false, false, digitDim }, { true, true, digitDim }, { false, true, digitDimmer } };

    for (const auto& c : cases)
    {
        setParameter (editor->parameters, "solo", c.solo ? 1.0f : 0.0f);
        setParameter (editor->parameters, "bypass", c.bypass ? 1.0f : 0.0f);
        const auto expected = juce::Colour (c.colour);
        const auto drawn = outlineColourOf (editor->soloButton.button);

        EXPECT_EQ (editor->digiButtonLaF.stateColour (editor->soloButton.button), expected) << c.solo << c.bypass;
        // getPixelAt gives back colours from a premultiplied image, so red and green of a
        // translucent pixel may be off by a few steps, while alpha must match exactly and blue
        // stays zero.
        EXPECT_EQ (drawn.getAlpha(), expected.getAlpha()) << c.solo << c.bypass;
        EXPECT_NEAR (drawn.getRed(), expected.getRed(), 2) << c.solo << c.bypass;
        EXPECT_NEAR (drawn.getGreen(), expected.getGreen(), 4) << c.solo << c.bypass;
        EXPECT_EQ (drawn.getBlue(), 0) << c.solo << c.bypass;
    }
}

// Four ticks reach the output readout's first turn, so there is a loudness text that a wrongly
// triggered bypass would replace with "N/A".
TEST_F (EditorBypassTest, SoloClickChangesOnlySolo)
{
    processor.makeup.outputLoudness.store (-11.0f);
    tick (4);
    const auto readout = editor->outputLufsDisplay.text;

    // triggerClick delivers its click through the message queue, hence the pump that follows.
    editor->soloButton.button.triggerClick();
    pumpMessages();

    EXPECT_EQ (editor->parameters.getRawParameterValue ("solo")->load(), 1.0f);
    EXPECT_EQ (editor->parameters.getRawParameterValue ("bypass")->load(), 0.0f);
    EXPECT_EQ (editor->scrollMeter.bypassed, 0);
    EXPECT_EQ (editor->outputLufsDisplay.text, readout);
    EXPECT_EQ (editor->digiButtonLaF.buttonColour, juce::Colour (digit));
    EXPECT_EQ (editor->digiSliderLaF.textColour, juce::Colour (digit));
}

//==============================================================================
TEST (EditorMonoBus, MeterShowsOneChannelOnly)
{
    // The mono layout is set before the editor exists, and one tick fills the meter, so only
    // channel 0 gets history buffers while channel 1's pointers stay null.
    VantorelAudioProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (monoLayout()));
    std::unique_ptr<VantorelAudioProcessorEditor> editor (dynamic_cast<VantorelAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();
    editor->timerCallback();

    EXPECT_EQ (editor->numChannels, 1);
    EXPECT_EQ (editor->scrollMeter.numChannels, 1);
    EXPECT_NE (editor->scrollMeter.maxHistory[0], nullptr);
    EXPECT_EQ (editor->scrollMeter.maxHistory[1], nullptr);
    EXPECT_EQ (editor->scrollMeter.minHistory[1], nullptr);
}

//==============================================================================
TEST (EditorBackground, FillsTheWholeWindow)
{
    VantorelAudioProcessor processor;
    std::unique_ptr<VantorelAudioProcessorEditor> editor (dynamic_cast<VantorelAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->background.isValid());

    // The canvas has the editor's fixed size, and paint is called directly, without child
    // components.
    juce::Image canvas (juce::Image::ARGB, 534, 327, true);
    {
        // The Graphics context is scoped so that drawing is finished before the canvas is read.
        juce::Graphics g (canvas);
        editor->paint (g);
    }

    // Drawn at half its pixel size over the whole window, corners included.
    const auto& art = editor->background;
    for (auto p : { juce::Point<int> (1, 1), { 532, 1 }, { 1, 325 }, { 532, 325 }, { 267, 30 }, { 267, 140 } })
    {
        const auto drawn = canvas.getPixelAt (p.x, p.y);
        // Each window point is scaled to the art's pixel grid; with art twice the window's size,
        // the corner (532, 1) compares with source pixel (1064, 2).
        const auto source = art.getPixelAt (p.x * art.getWidth() / 534, p.y * art.getHeight() / 327);
        EXPECT_EQ (drawn.getAlpha(), 255) << p.toString();
        // Brightness within 0.1 allows for the resampling at half size; alpha 255 shows that the
        // art covers each sampled point, corners included.
        EXPECT_NEAR (drawn.getBrightness(), source.getBrightness(), 0.1f) << p.toString();
    }
}
