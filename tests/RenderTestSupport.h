#pragma once

// Shared by the renderer's tests and the LV2 host tests: a scratch folder,
// audio files written and read back through JUCE, test signals.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

namespace vantorel::testing
{

/** A fresh folder removed with everything in it at the end of the test. Its name is
    unique across processes: tests run in parallel, and two of them sharing a folder
    would delete each other's files. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vantorel-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
    const juce::File& path() const { return folder; }

    /** Names of the files in the folder, hidden ones included, sorted. */
    juce::StringArray fileNames() const
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

private:
    juce::File folder;
};

enum class FileKind { wav, aiff, flac };

inline std::unique_ptr<juce::AudioFormat> makeFormat (FileKind kind)
{
    switch (kind)
    {
        case FileKind::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case FileKind::flac: return std::make_unique<juce::FlacAudioFormat>();
        case FileKind::wav:  break;
    }

    return std::make_unique<juce::WavAudioFormat>();
}

/** Writes audio to file; bits 32 is float (WAV only). */
inline void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                            FileKind kind = FileKind::wav, int bits = 32)
{
    file.deleteFile();
    auto format = makeFormat (kind);
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(),
                                                                              bits, {}, 0));
    ASSERT_NE (writer, nullptr) << "no writer for " << format->getFormatName() << " at " << sampleRate << " Hz";
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct AudioFileContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
};

inline AudioFileContents readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    AudioFileContents contents;

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return contents;
    }

    contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.isFloat = reader->usesFloatingPointData;
    return contents;
}

/** Broadband test audio: a falling chirp plus low-level noise, different on each channel. */
inline juce::AudioBuffer<float> makeTestSignal (int numChannels, int numSamples, double sampleRate, int seed = 1)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double phase = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double frequency = 30.0 + 2000.0 * std::exp (-3.0 * t) * (ch + 1);
            phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
            audio.setSample (ch, i, (float) (0.5 * std::sin (phase) + 0.05 * (random.nextDouble() * 2.0 - 1.0)));
        }
    }

    return audio;
}

/** Largest absolute difference between two buffers over frames [start, end). */
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int end)
{
    float worst = 0.0f;

    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = start; i < end; ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

} // namespace vantorel::testing
