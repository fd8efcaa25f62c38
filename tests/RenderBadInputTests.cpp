/*
 * Writes a valid audio file, then damages it by cutting it short or by rewriting a chunk's size
 * field. runRenderCommand must then return status 1 and print exactly one stderr line containing
 * "cut short or damaged". The folder's file list must be unchanged, and a pre-existing output file
 * must be byte-identical. The two damaging helpers rewrite the whole file through replaceWithData.
 */
#include "RenderTestSupport.h"

#include "RenderCommand.h"

#include <sstream>

// Input files that look like audio but are damaged: the renderer refuses them
// with one message and leaves every file as it was.

using namespace vantorel::testing;

namespace
{
/** Cuts a file down to the given share of its size, as an interrupted copy does. */
void truncate (const juce::File& file, double share)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The kept length is share × size truncated toward zero; for example, 0.5 of a 1000-byte file
    // keeps 500 bytes.
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * share)));
}

/** Overwrites four bytes at the position of a chunk's size field. */
void patchChunkSize (const juce::File& file, const char* chunkId, juce::uint32 size, bool bigEndian)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* data = static_cast<char*> (bytes.getData());
    // Finds the first occurrence of the four ID bytes. The size field is the four bytes right
    // after the ID.
    const auto* found = std::search (data, data + bytes.getSize(), chunkId, chunkId + 4);
    ASSERT_NE (found, data + bytes.getSize()) << chunkId;

    auto* field = static_cast<juce::uint8*> (bytes.getData()) + (found - data) + 4;
    for (int k = 0; k < 4; ++k)
        field[k] = (juce::uint8) (size >> (bigEndian ? 8 * (3 - k) : 8 * k));

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
}

TEST (RenderBadInput, DamagedFilesAreRefusedAndNothingIsTouched)
{
    struct Case
    {
        const char* name;
        FileKind kind;
        int bits;
        std::function<void (const juce::File&)> damage;
    };

    const Case cases[] = {
        { "WAV cut to half", FileKind::wav, 32, [] (const juce::File& f) { truncate (f, 0.5); } },
        { "24-bit WAV cut short", FileKind::wav, 24, [] (const juce::File& f) { truncate (f, 0.9); } },
        { "AIFF cut to a third", FileKind::aiff, 16, [] (const juce::File& f) { truncate (f, 0.33); } },
        { "WAV announcing 4 GB", FileKind::wav, 16, [] (const juce::File& f) { patchChunkSize (f, "data", 0xfffffff0u, false); } },
    };

    for (const auto& c : cases)
    {
        ScratchFolder folder;
        const auto input = folder / (c.kind == FileKind::aiff ? "in.aiff" : "in.wav");
        const auto kept = folder / "out.wav";
        writeAudioFile (input, makeTestSignal (2, 48000, 48000.0), 48000.0, c.kind, c.bits);
        // The existing output is a distinct 100-sample mono file with another seed, so any
        // overwrite would show in the byte comparison.
        writeAudioFile (kept, makeTestSignal (1, 100, 48000.0, 3), 48000.0);
        c.damage (input);

        juce::MemoryBlock keptBefore;
        kept.loadFileAsData (keptBefore);
        const auto filesBefore = folder.fileNames();

        std::ostringstream out, err;
        // There is no progress stream. The scratch folder is the working directory.
        const int status = vantorel::render::runRenderCommand ({ input.getFullPathName(), "-o", kept.getFullPathName(), "-q" },
                                                               out, err, nullptr, folder.path());

        const auto message = err.str();
        EXPECT_EQ (status, 1) << c.name;
        EXPECT_NE (message.find ("cut short or damaged"), std::string::npos) << c.name << ": " << message;
        // Exactly one newline means one message line and nothing else on stderr.
        EXPECT_EQ (std::count (message.begin(), message.end(), '\n'), 1) << c.name;
        EXPECT_EQ (folder.fileNames(), filesBefore) << c.name;

        juce::MemoryBlock keptAfter;
        kept.loadFileAsData (keptAfter);
        EXPECT_TRUE (keptAfter == keptBefore) << c.name;
    }
}
