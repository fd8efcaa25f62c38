#pragma once

// What the fuzz targets check for each input. The fuzz targets and the test
// that replays tests/fuzz-corpus share these, so an input once found to break
// something stays checked in every normal test run.

#include "AudioFileIO.h"
#include "PluginProcessor.h"

#include <cmath>
#include <string>

namespace fuzzchecks
{
/** Hands the bytes to setStateInformation as a host restoring a session would.
    Returns an empty string when the plug-in stays sound: every parameter holds
    a legal value, the state it then writes restores to itself byte for byte,
    and a block of audio still comes out finite. */
inline std::string checkState (VantorelAudioProcessor& p, const void* data, size_t size)
{
    p.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();

        if (! (std::isfinite (v) && v >= 0.0f && v <= 1.0f))
            return "parameter " + param->getName (100).toStdString() + " holds " + std::to_string (v);
    }

    juce::MemoryBlock written, rewritten;
    p.getStateInformation (written);
    p.setStateInformation (written.getData(), (int) written.getSize());
    p.getStateInformation (rewritten);

    if (written != rewritten)
        return "a state the plug-in wrote does not restore to itself";

    if (p.prepared != 0)
    {
        juce::AudioBuffer<float> block (p.getTotalNumInputChannels(), 64);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, 0.5f * (float) std::sin (0.05 * (i + 7 * ch)));

        p.processBlock (block, midi);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    return "the output is not finite after the restore";
    }

    return {};
}

/** The file name extension a render-input case is written with: its first byte picks it. */
inline const char* renderInputExtension (const void* data, size_t size)
{
    static const char* const extensions[] = { ".wav", ".aiff", ".flac" };
    return extensions[size == 0 ? 0 : *static_cast<const unsigned char*> (data) % 3];
}

/** Writes the bytes after the first as an audio file into folder and opens it
    the way the renderer opens its input, then reads it through. The only
    acceptable failure is a RenderError (the renderer's one-line message);
    anything else escapes to the caller. Returns an empty string when the file
    was refused cleanly or read sensibly. */
inline std::string checkRenderInput (const void* data, size_t size, const juce::File& folder)
{
    const auto file = folder.getChildFile (juce::String ("input") + renderInputExtension (data, size));
    const auto* bytes = static_cast<const char*> (data);
    file.replaceWithData (size > 0 ? bytes + 1 : bytes, size > 0 ? size - 1 : 0);

    try
    {
        vantorel::render::AudioFileInput input (file);

        if (input.getNumChannels() < 1 || input.getNumChannels() > 2)
            return "opened a file with " + std::to_string (input.getNumChannels()) + " channels";

        if (! (input.getSampleRate() >= 8000.0 && input.getSampleRate() <= 384000.0))
            return "opened a file at " + std::to_string (input.getSampleRate()) + " Hz";

        // Read through, but not forever: a header may announce billions of frames.
        juce::AudioBuffer<float> block (input.getNumChannels(), 4096);
        const auto frames = juce::jmin (input.getLengthInSamples(), (juce::int64) 1 << 16);

        for (juce::int64 done = 0; done < frames; done += block.getNumSamples())
            input.readNext (block, block.getNumSamples());
    }
    catch (const vantorel::render::RenderError&)
    {
    }

    return {};
}
}
