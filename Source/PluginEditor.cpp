#include "PluginEditor.h"

VantorelAudioProcessorEditor::VantorelAudioProcessorEditor (VantorelAudioProcessor& p)
    : AudioProcessorEditor (&p), audioProcessor (p), controls (p)
{
    addAndMakeVisible (controls);
    setSize (534, 327);
}

VantorelAudioProcessorEditor::~VantorelAudioProcessorEditor() = default;

void VantorelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void VantorelAudioProcessorEditor::resized()
{
    controls.setBounds (getLocalBounds());
}
