/*
 * Draws the plug-in window and refreshes it from the processor. FilmstripLookAndFeel paints knobs
 * as frames cut from a vertical strip image and toggle buttons as one of two pictures, and its two
 * subclasses differ only in the Style they pass in. QLaFdigi draws the digital-display look:
 * outlined buttons and a slider shown only as the text its owner writes into it. The editor builds
 * the controls, then a timer copies the processor's atomic scope rings into a ScopeSnapshot that
 * the meter reads through pointers, and it alternates the two loudness readouts. A click on the
 * meter is passed on as a click of the hidden bypass button, whose handler sets the meter flag,
 * the display colours and the output readout.
 */
#include "PluginEditor.h"

#include "EditorLayout.h"
#include "EmbeddedFonts.h"

#include <BinaryData.h>

//==============================================================================
FilmstripLookAndFeel::FilmstripLookAndFeel (const Style& s)
    : textTypeface (EmbeddedFonts::interBold()), style (s)
{
}

FilmstripLookAndFeel::~FilmstripLookAndFeel() = default;

juce::Typeface::Ptr FilmstripLookAndFeel::getTypefaceForFont (const juce::Font&)
{
    // Refreshed on each call, so the font getters that read textTypeface afterwards use the
    // typeface fetched most recently.
    textTypeface = EmbeddedFonts::interBold();
    return textTypeface;
}

void FilmstripLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // The picture depends only on the toggle state, and the image cache keeps the decoded images
    // between paints.
    const auto face = button.getToggleState()
                        ? juce::ImageCache::getFromMemory (BinaryData::buttonOn_png, BinaryData::buttonOn_pngSize)
                        : juce::ImageCache::getFromMemory (BinaryData::buttonOff_png, BinaryData::buttonOff_pngSize);

    // The picture is stretched to fill the whole button; with an invalid image nothing is drawn
    // and the button stays transparent.
    if (face.isValid())
        g.drawImage (face, 0, 0, button.getWidth(), button.getHeight(), 0, 0, face.getWidth(), face.getHeight());
}

juce::Font FilmstripLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return EmbeddedFonts::fontOf (textTypeface, 10.0f);
}

juce::Rectangle<int> FilmstripLookAndFeel::buttonTextArea (const juce::TextButton& button, const juce::Font& font) const
{
    // Example: a 60 x 20 button with a 10-point font gives yIndent 4, cornerSize 10, fontHeight 6
    // and both side indents 6, so textWidth is 48. With SCLookAndFeel's offsets (-7, -2) the area
    // is (-1, 2, 48, 12).
    const auto width = button.getWidth(), height = button.getHeight();
    const auto yIndent = juce::jmin (4, juce::roundToInt ((float) height * 0.3f));
    const auto cornerSize = juce::jmin (height, width) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = width - leftIndent - rightIndent;

    // The width is tested before the Style offsets are added, because those offsets only move the
    // area and never change its size.
    if (textWidth <= 0)
        return {};

    return { leftIndent + style.textOffsetX, yIndent + style.textOffsetY, textWidth, height - yIndent * 2 };
}

void FilmstripLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    // One colour when toggled on, another when off, matching the two button pictures.
    g.setColour (button.getToggleState() ? juce::Colour (0xffff6666) : juce::Colour (0xffb2b2b2));

    const auto area = buttonTextArea (button, font);

    if (! area.isEmpty())
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, style.maxTextLines);
}

juce::Font FilmstripLookAndFeel::getAlertWindowMessageFont()
{
    return EmbeddedFonts::fontOf (textTypeface, 14.0f);
}

void FilmstripLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                       const juce::Rectangle<float>& body)
{
    // Only the body is filled and the tip point is ignored, so bubbles have no pointer.
    g.setColour (popupColour);
    g.fillRoundedRectangle (body, 2.0f);
}

void FilmstripLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (popupColour);
}

juce::Font FilmstripLookAndFeel::getPopupMenuFont()
{
    textTypeface = EmbeddedFonts::interBold();
    return EmbeddedFonts::fontOf (textTypeface, 14.0f);
}

void FilmstripLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Square corners inside a ChoicePropertyComponent, a 1-pixel radius everywhere else.
    const auto cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 1.0f;
    g.setColour (comboBoxColour);
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), cornerSize);

    // centreY comes from integer division. Example: width 100, height 20 gives centreY 10 and a
    // chevron through (73, 8), (80, 13) and (87, 8).
    const auto centreY = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath ((float) (width - 30) + 3.0f, centreY - 2.0f);
    arrow.lineTo ((float) (width - 20), centreY + 3.0f);
    arrow.lineTo ((float) (width - 10) - 3.0f, centreY - 2.0f);

    // isEnabled() is false when the box or any parent is disabled.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Font FilmstripLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    textTypeface = EmbeddedFonts::interBold();
    return EmbeddedFonts::fontOf (textTypeface, 14.0f);
}

void FilmstripLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Inset by one pixel at the top and the left while keeping the box's full width.
    label.setBounds (1, 1, box.getWidth(), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font FilmstripLookAndFeel::getLabelFont (juce::Label&)
{
    // Labels alone use the monospaced typeface.
    monoTypeface = EmbeddedFonts::notoSansMonoBold();
    return EmbeddedFonts::fontOf (monoTypeface, 14.0f);
}

juce::Rectangle<int> FilmstripLookAndFeel::knobArea (int x, int y, int width, int height) noexcept
{
    // Example: width 70 and height 60 at (0, 0) give radius 29.5 and size 58; x = 4.5 truncates to
    // 4 and y = -0.5 truncates toward zero to 0.
    const auto halfW = (float) width * 0.5f, halfH = (float) height * 0.5f;
    const auto radius = juce::jmin (halfW, halfH) - 0.5f;
    const auto size = 2 * (int) radius;
    return { (int) ((float) x - 1.0f + halfW - radius), (int) ((float) y - 1.0f + halfH - radius), size, size };
}

int FilmstripLookAndFeel::filmstripFrame (int numFrames, double position) noexcept
{
    // Example: with 128 frames, position 0.5 gives 63.5, shown as frame 64; position 0 gives frame
    // 0 and position 1 gives frame 127.
    return (int) std::ceil ((numFrames - 1.0) * position);
}

void FilmstripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                             float, float, juce::Slider&)
{
    const auto strip = juce::ImageCache::getFromMemory (style.filmstripData, style.filmstripSize);
    const auto dest = knobArea (x, y, width, height);

    // With an invalid strip the knob is not drawn at all.
    if (! strip.isValid())
        return;

    // Frames are square and stacked vertically, so the frame count is height / width and a frame's
    // top edge is frame * frameSize.
    const auto frameSize = strip.getWidth();
    const auto frame = filmstripFrame (strip.getHeight() / frameSize, (double) position);
    g.drawImage (strip, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), 0, frame * frameSize, frameSize, frameSize);
}

juce::Font FilmstripLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    textTypeface = EmbeddedFonts::interBold();
    return EmbeddedFonts::fontOf (textTypeface, 14.0f);
}

// Small strip, caption shifted 7 left and 2 up, at most 2 lines.
SCLookAndFeel::SCLookAndFeel()
    : FilmstripLookAndFeel ({ BinaryData::knobSmallStrip_png, BinaryData::knobSmallStrip_pngSize, -7, -2, 2 })
{
}

// Big strip, caption shifted 5 left, a single line.
SCLookAndFeelBig::SCLookAndFeelBig()
    : FilmstripLookAndFeel ({ BinaryData::knobBigStrip_png, BinaryData::knobBigStrip_pngSize, -5, 0, 1 })
{
}

//==============================================================================
QLaFdigi::QLaFdigi()
    : typeface (EmbeddedFonts::notoSansMonoBold())
{
}

QLaFdigi::~QLaFdigi() = default;

juce::Colour QLaFdigi::stateColour (const juce::Button& button) const
{
    return button.getToggleState() ? buttonColour : buttonColour.withMultipliedAlpha (0.5f);
}

void QLaFdigi::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    g.setColour (stateColour (button));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f, 3.0f, 2.0f);
}

juce::Font QLaFdigi::getTextButtonFont (juce::TextButton&, int)
{
    return EmbeddedFonts::fontOf (typeface, 17.0f);
}

void QLaFdigi::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Drawn at 16, one point under the font this look-and-feel reports for buttons.
    g.setFont (EmbeddedFonts::fontOf (typeface, 16.0f));
    g.setColour (stateColour (button));

    // With zero width nothing is drawn.
    if (button.getWidth() > 0)
        g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, 1);
}

// The position is ignored: every slider using this look draws the same sliderText, which the
// editor's timer rewrites.
void QLaFdigi::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float, juce::Slider&)
{
    g.setFont (EmbeddedFonts::fontOf (typeface, 18.0f));
    g.setColour (textColour);
    g.drawFittedText (sliderText, x, y, width, height, juce::Justification::centredLeft, 1);
}

//==============================================================================
void ScopeSnapshot::capture (const VantorelAudioProcessor& processor, int numChannels) noexcept
{
    // The position is published after the slot it moved to was reset, so reading
    // it first (acquire) and the rings afterwards shows at most a slot in progress.
    writePos = juce::jlimit (0, ScrollMeter::historySize - 1, processor.scopeWritePos.load (std::memory_order_acquire));

    // At most two channels are copied, the width of the snapshot arrays.
    for (int ch = 0; ch < juce::jmin (numChannels, 2); ++ch)
    {
        for (int s = 0; s < ScrollMeter::historySize; ++s)
        {
            // Each element is read on its own, so one slot may mix values from before and after an
            // audio write, but each float is whole.
            maxima[ch][s] = processor.scopeMax[ch][s].load (std::memory_order_relaxed);
            minima[ch][s] = processor.scopeMin[ch][s].load (std::memory_order_relaxed);
        }
    }
}

//==============================================================================
VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p),
      parameters (p.parameters),
      background (juce::ImageFileFormat::loadFrom (BinaryData::background_jpg, (size_t) BinaryData::background_jpgSize))
{
    setSize (EditorLayout::editorWidth, EditorLayout::editorHeight);
    // The editor's own look-and-feel is the small-knob one, and the destructor must clear it
    // before the member is destroyed.
    setLookAndFeel (&mainLaF);

    digitColour = juce::Colour (0x99ff9900);
    // Both digital looks keep their own copy of the colour, so changing digitColour later does not
    // reach them.
    digiSliderLaF.textColour = digitColour;
    digiButtonLaF.buttonColour = digitColour;

    addAndMakeVisible (scrollMeter);
    // Change messages from the meter arrive in changeListenerCallback, which passes them on as
    // bypass clicks.
    scrollMeter.addChangeListener (this);

    // comp and sat get the big filmstrip, the other five knobs the small one.
    compKnob.Qinit (1, this, parameters, &bigLaF, "comp");
    attackKnob.Qinit (1, this, parameters, &mainLaF, "attack");
    releaseKnob.Qinit (1, this, parameters, &mainLaF, "release");
    compMixKnob.Qinit (1, this, parameters, &mainLaF, "compmix");
    satKnob.Qinit (1, this, parameters, &bigLaF, "sat");
    satMixKnob.Qinit (1, this, parameters, &mainLaF, "satmix");
    rangeKnob.Qinit (1, this, parameters, &mainLaF, "floor");

    // The crossover control shows no bubble: its only text is the caption the timer writes.
    addAndMakeVisible (crossoverSlider.slider);
    crossoverSlider.slider.setPopupDisplayEnabled (false, false, this, 1000);
    crossoverSlider.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    crossoverSlider.slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    crossoverSlider.slider.setLookAndFeel (&digiSliderLaF);
    // Held by unique_ptr so the binding to "XOfreq" goes away together with crossoverSlider.
    crossoverSlider.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "XOfreq", crossoverSlider.slider);

    soloButton.Qinit (1, this, this, parameters, &digiButtonLaF, "SOLO", "solo");
    // When "bypass" is already on, this calls buttonClicked before it returns.
    bypassButton.Qinit (0, this, this, parameters, &bigLaF, "BYP.", "bypass");

    addAndMakeVisible (inputLufsDisplay);
    addAndMakeVisible (outputLufsDisplay);

    // Starting at 0 makes the first readout update (on the fourth tick) go to the output display.
    readoutToggle = 0;
    // Read once here; the timer clamps it before using it as an array index.
    numChannels = audioProcessor.getMainBusNumInputChannels();
    scrollMeter.numChannels = numChannels;

    // Started last, so that no tick runs before every control and the meter are set up.
    startTimer (timerIntervalMs);
}

VantorelAudioProcessorEditor::~VantorelAudioProcessorEditor()
{
    // Cleared first, so that no child component is left pointing at mainLaF when the members are
    // destroyed.
    setLookAndFeel (nullptr);
    stopTimer();
}

void VantorelAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Stretched to the fixed editor size whatever the image's own size; an invalid image leaves
    // the window unpainted.
    if (background.isValid())
        g.drawImage (background, 0, 0, EditorLayout::editorWidth, EditorLayout::editorHeight,
                     0, 0, background.getWidth(), background.getHeight());
}

void VantorelAudioProcessorEditor::resized()
{
    // bypassButton gets no bounds here; it stays hidden and is reached only through meter clicks.
    const auto layout = EditorLayout::forSize (getWidth(), getHeight());

    scrollMeter.setBounds (layout.scrollMeter);
    inputLufsDisplay.setBounds (layout.inputLufsDisplay);
    outputLufsDisplay.setBounds (layout.outputLufsDisplay);
    compKnob.slider.setBounds (layout.compKnob);
    attackKnob.slider.setBounds (layout.attackKnob);
    releaseKnob.slider.setBounds (layout.releaseKnob);
    rangeKnob.slider.setBounds (layout.rangeKnob);
    compMixKnob.slider.setBounds (layout.compMixKnob);
    satKnob.slider.setBounds (layout.satKnob);
    satMixKnob.slider.setBounds (layout.satMixKnob);
    crossoverSlider.slider.setBounds (layout.crossoverSlider);
    soloButton.button.setBounds (layout.soloButton);
}

juce::String VantorelAudioProcessorEditor::loudnessText (float lufs)
{
    // One decimal place, e.g. -14.27 becomes "-14.3".
    return juce::String ((double) lufs, 1);
}

void VantorelAudioProcessorEditor::buttonClicked (juce::Button* b)
{
    // Any other button's click, SOLO included, has no effect here.
    if (b != &bypassButton.button)
        return;

    const auto on = bypassButton.button.getToggleState();
    scrollMeter.bypassed = on ? 1 : 0;

    juce::Colour c;

    if (on)
    {
        outputLufsDisplay.text = "N/A";
        // An alpha of 0x4c (76 of 255, about 30%) dims the digits while bypassed.
        c = digitColour.withAlpha ((juce::uint8) 0x4c);
    }
    else
    {
        // Leaving bypass shows the latest output loudness at once instead of waiting for the
        // timer's next output turn.
        outputLufsDisplay.text = loudnessText (audioProcessor.makeup.outputLoudness.load (std::memory_order_relaxed));
        c = digitColour;
    }

    // The crossover caption and SOLO lie inside the meter and pick the colour up at its next repaint.
    digiSliderLaF.textColour = c;
    digiButtonLaF.buttonColour = c;
    // Only the output display is repainted here; the caption and SOLO take the new colour at the
    // meter's next repaint.
    outputLufsDisplay.repaint();
}

void VantorelAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Handing the meter click to the bypass button makes it go the same way as a real press,
    // ending in buttonClicked.
    bypassButton.button.triggerClick();
}

void VantorelAudioProcessorEditor::timerCallback()
{
    // Rebuilt on every tick, so the caption follows both drags and automation.
    digiSliderLaF.sliderText = "Crossover: " + juce::String ((float) crossoverSlider.slider.getValue(), 0) + "Hz";

    const auto channels = juce::jlimit (0, VantorelAudioProcessor::maxChannels, numChannels);
    scope.capture (audioProcessor, channels);
    scrollMeter.historyWritePos = scope.writePos;

    for (int ch = 0; ch < channels; ++ch)
    {
        // The meter keeps pointers into scope's arrays rather than copies, which is why scope has
        // to outlive the meter.
        scrollMeter.maxHistory[ch] = scope.maxima[ch];
        scrollMeter.minHistory[ch] = scope.minima[ch];
        scrollMeter.netGainDb[ch] = audioProcessor.compressors[(size_t) ch].getNetGainDb();
    }

    scrollMeter.repaint();

    // The readouts are refreshed every fourth 16 ms tick, and since they alternate, each one
    // changes about every 128 ms.
    tickCounter = (tickCounter + 1) % 4;

    if (tickCounter != 0)
        return;

    readoutToggle = 1 - readoutToggle;

    if (readoutToggle == 1)
    {
        // While the processor reports itself inactive, the output readout shows "N/A" instead of a
        // stale number.
        outputLufsDisplay.text = audioProcessor.processingActive.load (std::memory_order_relaxed) != 0
                                   ? loudnessText (audioProcessor.makeup.outputLoudness.load (std::memory_order_relaxed))
                                   : juce::String ("N/A");
        outputLufsDisplay.repaint();
    }
    else
    {
        // The input readout always shows a number, bypassed or not.
        inputLufsDisplay.text = loudnessText (audioProcessor.makeup.inputLoudness.load (std::memory_order_relaxed));
        inputLufsDisplay.repaint();
    }
}
