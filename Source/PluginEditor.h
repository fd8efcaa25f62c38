#pragma once

#include "DigiDisplay.h"
#include "PluginProcessor.h"
#include "Qhelper.h"
#include "ScrollMeter.h"

//==============================================================================
/**
    Knobs drawn as frames of a pre-rendered filmstrip, toggle buttons as one of
    two button pictures, text in the embedded Inter Bold (labels in Noto Sans
    Mono Bold). SCLookAndFeel and SCLookAndFeelBig differ only in the filmstrip
    and in where button text sits, which Style carries.
*/
class FilmstripLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Style
    {
        const char* filmstripData;
        int filmstripSize;
        int textOffsetX, textOffsetY; // added to the left indent and to the top indent
        int maxTextLines;
    };

    explicit FilmstripLookAndFeel (const Style&);
    ~FilmstripLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getAlertWindowMessageFont() override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    /** The square a knob frame is drawn into, for a slider area. */
    static juce::Rectangle<int> knobArea (int x, int y, int width, int height) noexcept;

    /** The filmstrip frame shown at a proportional position (rounded up: any
        position above 0 shows at least frame 1). */
    static int filmstripFrame (int numFrames, double position) noexcept;

    /** Where a text button's caption goes, or an empty rectangle when the
        indents leave no width for it. */
    juce::Rectangle<int> buttonTextArea (const juce::TextButton&, const juce::Font&) const;

    juce::Typeface::Ptr textTypeface;
    juce::Typeface::Ptr monoTypeface;
    juce::Colour comboBoxColour { 0xff212121 };
    juce::Colour popupColour { 0xff616161 };

private:
    Style style;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmstripLookAndFeel)
};

/** Small knobs (65-pixel filmstrip frames); also the editor's own look-and-feel. */
class SCLookAndFeel : public FilmstripLookAndFeel
{
public:
    SCLookAndFeel();
};

/** Big knobs (97-pixel filmstrip frames) and the bypass button. */
class SCLookAndFeelBig : public FilmstripLookAndFeel
{
public:
    SCLookAndFeelBig();
};

//==============================================================================
/**
    Digital-display look: a toggle button is an outlined box with its caption,
    full colour when on and half-transparent when off; a rotary slider is drawn
    as nothing but `sliderText`. The owner writes the text and colours.
*/
class QLaFdigi : public juce::LookAndFeel_V4
{
public:
    QLaFdigi();
    ~QLaFdigi() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;

    /** buttonColour when the button is on, half as opaque when it is off. */
    juce::Colour stateColour (const juce::Button&) const;

    juce::Typeface::Ptr typeface;
    juce::String sliderText;
    juce::Colour buttonColour { 0xffffffff };
    juce::Colour textColour { 0x9900ff00 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QLaFdigi)
};

//==============================================================================
/**
    Copies of the processor's scope history, taken on the message thread, so
    the meter paints from plain floats while the audio thread keeps writing.
*/
struct ScopeSnapshot
{
    /** Reads the write position, then the rings of the first numChannels channels. */
    void capture (const VantorelAudioProcessor&, int numChannels) noexcept;

    float maxima[2][ScrollMeter::historySize] {};
    float minima[2][ScrollMeter::historySize] {};
    int writePos = 0;
};

//==============================================================================
/**
    Vantorel's window: a fixed 534 x 327 editor with seven filmstrip knobs, a
    digital crossover control, a SOLO button, two loudness readouts and the
    scrolling meter. A click on the meter toggles "bypass" through a hidden
    button bound to it. A 16 ms timer is the only path from the processor to
    the display.

    Members are public so the refresh and the tests can reach the controls and
    views; the declaration order is the construction order and matters.
*/
class VantorelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Button::Listener,
                                     public juce::ChangeListener,
                                     public juce::Timer
{
public:
    explicit VantorelAudioProcessorEditor (VantorelAudioProcessor&);
    ~VantorelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** One refresh: crossover caption, meter data and repaint, and every fourth
        tick one of the two loudness readouts (they alternate). */
    void timerCallback() override;

    static constexpr int timerIntervalMs = 16;

    int numChannels = 2;
    VantorelAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameters;

    SCLookAndFeel mainLaF;
    SCLookAndFeelBig bigLaF;
    QLaFdigi digiSliderLaF;
    QLaFdigi digiButtonLaF;

    Qslider compKnob;
    Qslider attackKnob;
    Qslider releaseKnob;
    Qslider rangeKnob;
    Qslider compMixKnob;
    Qslider satKnob;
    Qslider satMixKnob;
    Qbutton bypassButton;
    Qbutton soloButton;
    Qslider crossoverSlider;

    DigiDisplay inputLufsDisplay;
    DigiDisplay outputLufsDisplay;
    ScopeSnapshot scope; // what the meter points into; outlives it
    ScrollMeter scrollMeter;

    int tickCounter = 0;
    int readoutToggle = 0;
    juce::Image background;
    juce::Colour digitColour { 0x99ff9900 };

private:
    static juce::String loudnessText (float lufs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessorEditor)
};
