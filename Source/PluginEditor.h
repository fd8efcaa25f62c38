#pragma once

#include "PluginProcessor.h"

/** The plug-in's window: a fixed 534 x 327 editor. */
class VantorelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VantorelAudioProcessorEditor (VantorelAudioProcessor&);
    ~VantorelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    VantorelAudioProcessor& audioProcessor;
    juce::GenericAudioProcessorEditor controls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelAudioProcessorEditor)
};
