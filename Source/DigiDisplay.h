#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A small black display box showing one line of cyan monospaced text under a
    faint glass glare. It only draws: the owner writes `text` and repaints.
*/
class DigiDisplay : public juce::Component
{
public:
    DigiDisplay();
    ~DigiDisplay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Typeface::Ptr typeface;
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DigiDisplay)
};
