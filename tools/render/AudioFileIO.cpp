/*
 * Moves audio between the renderer and memory or files through AudioInput and AudioOutput.
 * BufferInput and AudioFileInput hand out frames in order from a cursor and pad with silence once
 * it passes the end. BufferOutput appends into a buffer that grows as needed. AudioFileInput's
 * constructor rejects an unusable file up front with a RenderError naming the reason, including an
 * uncompressed file whose header claims more frames than its size can hold. AudioFileOutput writes
 * WAV to a hidden temporary file; only commit() renames it over the destination, after reading it
 * back, and otherwise the destructor deletes it.
 */
#include "AudioFileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantorel::render
{

namespace
{
    // Single quotes set off the path in error messages, which matters for paths that contain
    // spaces.
    std::string quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName().toStdString() + "'";
    }
}

//==============================================================================
BufferInput::BufferInput (const juce::AudioBuffer<float>& audioToRead, double rate)
    : audio (audioToRead), sampleRate (rate)
{
}

void BufferInput::readNext (juce::AudioBuffer<float>& dest, int numSamples)
{
    // This is the number of frames left, clamped to 0..numSamples. With 100 frames left and 512
    // requested it gives 100, and the remaining 412 are cleared. Once the buffer is used up, every
    // call returns silence.
    const auto available = juce::jlimit (0, numSamples, audio.getNumSamples() - position);

    // Each dest channel is copied from the same-numbered channel of audio, so dest must not have
    // more channels than audio.
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
    {
        if (available > 0)
            dest.copyFrom (ch, 0, audio, ch, position, available);

        // When the request fits entirely, this clears zero samples.
        dest.clear (ch, available, numSamples - available);
    }

    position += available;
}

BufferOutput::BufferOutput (int numChannels, int expectedLength)
    : audio (numChannels, expectedLength)
{
    // Clearing the presized space means any part of getAudio() beyond what was written reads as
    // silence.
    audio.clear();
}

void BufferOutput::write (const juce::AudioBuffer<float>& source, int startSample, int numSamples)
{
    // The buffer grows only when a write runs past its end, keeping the earlier frames;
    // expectedLength only presizes it.
    if (length + numSamples > audio.getNumSamples())
        audio.setSize (audio.getNumChannels(), length + numSamples, true, true);

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        audio.copyFrom (ch, length, source, ch, startSample, numSamples);

    // length, not the buffer size, marks where the next write goes, because the buffer may be
    // presized longer.
    length += numSamples;
}

//==============================================================================
AudioFileInput::AudioFileInput (const juce::File& file)
{
    // The checks run from most to least specific (folder, missing, unopenable, unknown format), so
    // the message names the actual reason.
    if (file.isDirectory())
        throw RenderError ("cannot read " + quoted (file) + ": it is a folder");

    if (! file.existsAsFile())
        throw RenderError ("cannot read " + quoted (file) + ": no such file");

    // The probe stream exists only to obtain the system's error message and is closed when the if
    // statement ends.
    if (juce::FileInputStream probe (file); probe.failedToOpen())
        throw RenderError ("cannot read " + quoted (file) + ": " + probe.getStatus().getErrorMessage().toStdString());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The reader is null when none of the registered formats recognises the file.
    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
        throw RenderError ("cannot read " + quoted (file) + ": not a WAV, AIFF or FLAC file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (quoted (file) + " has " + std::to_string (reader->numChannels)
                           + " channels; only mono and stereo files can be rendered");

    // The range is written negated so that a NaN rate is also rejected.
    if (! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
        throw RenderError (quoted (file) + " has a sample rate of " + juce::String (reader->sampleRate, 0).toStdString()
                           + " Hz; supported are 8000 to 384000 Hz");

    if (reader->lengthInSamples <= 0)
        throw RenderError (quoted (file) + " contains no audio");

    // A WAV or AIFF file cut short (an interrupted copy or download) still
    // announces its full length, and the reader would make the rest up as
    // silence: a damaged render, or an endless one when the header is garbage.
    const auto frameBits = (juce::int64) reader->bitsPerSample * (juce::int64) reader->numChannels;
    // FLAC is compressed, so the file size says nothing about its frame count and the size check
    // is skipped.
    const bool uncompressed = reader->getFormatName() != juce::FlacAudioFormat().getFormatName();

    if (uncompressed && frameBits > 0)
    {
        // This upper bound also counts header bytes as audio, so it is generous. A 16-bit stereo
        // file of 1,000,044 bytes holds at most 1,000,044 * 8 / 32 = 250,011 frames.
        const auto framesInFile = file.getSize() * 8 / frameBits;

        if (reader->lengthInSamples > framesInFile)
            throw RenderError (quoted (file) + " is cut short or damaged: its header announces "
                               + std::to_string (reader->lengthInSamples) + " frames, the file holds at most "
                               + std::to_string (framesInFile));
    }
}

AudioFileInput::~AudioFileInput() = default;

int AudioFileInput::getNumChannels() const               { return (int) reader->numChannels; }
double AudioFileInput::getSampleRate() const             { return reader->sampleRate; }
juce::int64 AudioFileInput::getLengthInSamples() const   { return reader->lengthInSamples; }
juce::String AudioFileInput::getFormatName() const       { return reader->getFormatName(); }

void AudioFileInput::readNext (juce::AudioBuffer<float>& dest, int numSamples)
{
    // This is the same clamp as in BufferInput, done in 64 bits because files can be longer than
    // an int. The result fits in an int because it never exceeds numSamples.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples,
                                               reader->lengthInSamples - position);

    if (available > 0)
        reader->read (&dest, 0, available, position, true, true);

    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        dest.clear (ch, available, numSamples - available);

    position += available;
}

//==============================================================================
AudioFileOutput::AudioFileOutput (const juce::File& dest, double sampleRate, int channels, OutputBits bits)
    : destination (dest), numChannels (channels)
{
    if (destination.isDirectory())
        throw RenderError ("cannot write " + quoted (destination) + ": it is a folder");

    const auto folder = destination.getParentDirectory();

    if (! folder.isDirectory())
        throw RenderError ("cannot write " + quoted (destination) + ": folder "
                           + quoted (folder) + " does not exist");

    // Hidden, beside the destination: the final rename never crosses a file system.
    temporary = folder.getNonexistentChildFile ("." + destination.getFileName() + ".partial", ".tmp", false);

    // getNonexistentChildFile picked a name that is not taken, so an earlier leftover .partial
    // file is never overwritten.
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);

    if (stream->failedToOpen())
    {
        // The reason is read before the stream is closed, and the stream is closed before the
        // possibly created temporary file is deleted.
        const auto reason = stream->getStatus().getErrorMessage();
        stream.reset();
        temporary.deleteFile();
        throw RenderError ("cannot write " + quoted (destination) + ": " + reason.toStdString());
    }

    juce::WavAudioFormat wav;
    // Any OutputBits value other than int24 gives 32 bits.
    const int bitsPerSample = bits == OutputBits::int24 ? 24 : 32;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                       bitsPerSample, {}, 0));

    // On failure the writer has not taken the stream, so the stream is still owned here and is
    // closed before the file is deleted.
    if (writer == nullptr)
    {
        stream.reset();
        temporary.deleteFile();
        throw RenderError ("cannot write " + quoted (destination) + ": no WAV writer for "
                           + std::to_string (numChannels) + " channels at "
                           + juce::String (sampleRate, 0).toStdString() + " Hz");
    }

    // Ownership is released only after the writer exists, so the stream is never deleted twice.
    stream.release(); // now owned by the writer
}

AudioFileOutput::~AudioFileOutput()
{
    // The writer is destroyed first so the file is closed before deletion; after a commit it is
    // already null.
    writer.reset();

    if (! committed)
        temporary.deleteFile();
}

void AudioFileOutput::write (const juce::AudioBuffer<float>& source, int startSample, int numSamples)
{
    // Zero or negative counts do nothing and leave framesWritten unchanged.
    if (numSamples <= 0)
        return;

    if (! writer->writeFromAudioSampleBuffer (source, startSample, numSamples))
        throw RenderError ("cannot write " + quoted (destination) + ": writing failed (disk full?)");

    framesWritten += numSamples;
}

void AudioFileOutput::commit()
{
    // After this the writer is null, so write() must not be called once commit() has run.
    writer.reset(); // completes the header and closes the file

    // A full disk can cut the file short without any write reporting it.
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> check (wav.createReaderFor (new juce::FileInputStream (temporary), true));

        // The header's frame count and channel count must match what was written. If this throws,
        // committed stays false and the destructor removes the temporary file, leaving the
        // destination untouched.
        if (check == nullptr || check->lengthInSamples != framesWritten || (int) check->numChannels != numChannels)
            throw RenderError ("cannot write " + quoted (destination) + ": the written file is incomplete (disk full?)");
    }

    if (std::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        throw RenderError ("cannot write " + quoted (destination) + ": " + std::strerror (errno));

    // This is set only after the rename succeeds.
    committed = true;
}

void writeWavFile (const juce::File& destination, const juce::AudioBuffer<float>& audio,
                   double sampleRate, OutputBits bits)
{
    // If write or commit throws, out's destructor deletes the temporary file.
    AudioFileOutput out (destination, sampleRate, audio.getNumChannels(), bits);
    out.write (audio, 0, audio.getNumSamples());
    out.commit();
}

} // namespace vantorel::render
