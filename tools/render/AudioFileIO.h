#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vantorel::render
{

/** Audio pulled in order, a block at a time. */
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    virtual int getNumChannels() const = 0;
    virtual double getSampleRate() const = 0;
    virtual juce::int64 getLengthInSamples() const = 0;

    /** Fills dest's first numSamples frames with the next frames; silence past the end. */
    virtual void readNext (juce::AudioBuffer<float>& dest, int numSamples) = 0;
};

/** Audio pushed in order. */
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    virtual void write (const juce::AudioBuffer<float>& source, int startSample, int numSamples) = 0;
};

//==============================================================================
/** Reads from a buffer held in memory. */
class BufferInput : public AudioInput
{
public:
    BufferInput (const juce::AudioBuffer<float>& audio, double sampleRate);

    int getNumChannels() const override { return audio.getNumChannels(); }
    double getSampleRate() const override { return sampleRate; }
    juce::int64 getLengthInSamples() const override { return audio.getNumSamples(); }
    void readNext (juce::AudioBuffer<float>& dest, int numSamples) override;

private:
    const juce::AudioBuffer<float>& audio;
    double sampleRate;
    int position = 0;
};

/** Collects everything written into a buffer. */
class BufferOutput : public AudioOutput
{
public:
    BufferOutput (int numChannels, int expectedLength);

    void write (const juce::AudioBuffer<float>& source, int startSample, int numSamples) override;
    const juce::AudioBuffer<float>& getAudio() const { return audio; }

private:
    juce::AudioBuffer<float> audio;
    int length = 0;
};

//==============================================================================
/** An audio file opened for reading: WAV, AIFF or FLAC, one or two channels,
    8 kHz to 384 kHz. The constructor throws RenderError with the reason when
    the file cannot be used. */
class AudioFileInput : public AudioInput
{
public:
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    explicit AudioFileInput (const juce::File& file);
    ~AudioFileInput() override;

    int getNumChannels() const override;
    double getSampleRate() const override;
    juce::int64 getLengthInSamples() const override;
    void readNext (juce::AudioBuffer<float>& dest, int numSamples) override;

    juce::String getFormatName() const;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;
};

//==============================================================================
/** A WAV file that appears at its destination only when complete.

    The audio goes to a hidden temporary file in the destination's folder;
    commit() renames it over the destination in one step, so an existing file
    there is either left untouched or replaced whole. Without commit() the
    temporary file is removed. Constructor and write failures throw RenderError. */
class AudioFileOutput : public AudioOutput
{
public:
    AudioFileOutput (const juce::File& destination, double sampleRate, int numChannels, OutputBits bits);
    ~AudioFileOutput() override;

    void write (const juce::AudioBuffer<float>& source, int startSample, int numSamples) override;

    /** Finishes the file, checks it reads back with the frames written, and
        moves it into place. */
    void commit();

    const juce::File& getDestination() const { return destination; }

private:
    juce::File destination, temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 framesWritten = 0;
    int numChannels = 0;
    bool committed = false;
};

/** Writes a whole buffer to a WAV file through AudioFileOutput. */
void writeWavFile (const juce::File& destination, const juce::AudioBuffer<float>& audio,
                   double sampleRate, OutputBits bits);

} // namespace vantorel::render
