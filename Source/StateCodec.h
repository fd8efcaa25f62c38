#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Saves and restores the parameter values as the host's session state.

    The state is the parameter tree as XML inside the framework's binary
    wrapper. Reading is defensive: data that is not a state of this plug-in
    changes nothing; inside a valid state, a value that is not a finite
    number is skipped and one outside its range is clamped to it.
*/
namespace StateCodec
{
    void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

    /** Returns true when the data was a state of this plug-in and was applied. */
    bool read (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);
}
