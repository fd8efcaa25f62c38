/*
 * Sets up a rotary knob or a toggle button inside a parent component, then binds it to one
 * parameter through an attachment that is made last, once the control is configured.
 */
#include "Qhelper.h"

void Qslider::Qinit (int, juce::Component* parent, juce::AudioProcessorValueTreeState& tree,
                     juce::LookAndFeel* lookAndFeel, juce::String parameterID)
{
    parent->addAndMakeVisible (slider);
    slider.setPopupDisplayEnabled (true, true, parent, 1000);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel (lookAndFeel);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterID, slider);
}

void Qbutton::Qinit (int visible, juce::Component* parent, juce::Button::Listener* listener,
                     juce::AudioProcessorValueTreeState& tree, juce::LookAndFeel* lookAndFeel,
                     juce::String text, juce::String parameterID)
{
    // addChildComponent below leaves visibility as it is, so the button stays hidden unless
    // visible is nonzero.
    if (visible != 0)
        button.setVisible (true);

    parent->addChildComponent (button);
    button.setLookAndFeel (lookAndFeel);
    button.setButtonText (text);
    button.setClickingTogglesState (true);
    // Starts off without notifying anyone; the attachment created below then sets the parameter's
    // own state.
    button.setToggleState (false, juce::dontSendNotification);
    button.addListener (listener);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, parameterID, button);
}
