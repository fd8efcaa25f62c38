#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    A knob and the attachment that binds it to one parameter. The attachment is
    declared after the slider, so it is destroyed first and never outlives it.
*/
class Qslider
{
public:
    /** Adds the slider to parent as a visible rotary knob with no text box and a
        value bubble (dragging and after one second of hovering), applies the
        look-and-feel and binds the slider to parameterID. The first argument is
        there for symmetry with Qbutton: sliders are always visible. */
    void Qinit (int visible, juce::Component* parent, juce::AudioProcessorValueTreeState& tree,
                juce::LookAndFeel* lookAndFeel, juce::String parameterID);

    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

/**
    A toggle button and the attachment that binds it to one parameter.
*/
class Qbutton
{
public:
    /** Adds the button to parent (shown only when visible is not 0), applies the
        look-and-feel and text, makes clicks toggle it, registers listener and then
        binds it to parameterID. Because the listener comes first, a parameter that
        is on already reaches listener->buttonClicked before this returns. */
    void Qinit (int visible, juce::Component* parent, juce::Button::Listener* listener,
                juce::AudioProcessorValueTreeState& tree, juce::LookAndFeel* lookAndFeel,
                juce::String text, juce::String parameterID);

    juce::TextButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};
