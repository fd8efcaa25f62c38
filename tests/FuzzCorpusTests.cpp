#include "FuzzChecks.h"
#include "RenderTestSupport.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <cstring>

// Every input kept in tests/fuzz-corpus (the fuzzers' seeds, and any input a
// fuzzer once found to break something) replayed through the fuzzers' checks.

namespace
{
juce::Array<juce::File> corpus (const char* name)
{
    const auto folder = juce::File (VANTOREL_SOURCE_DIR).getChildFile ("tests/fuzz-corpus").getChildFile (name);
    auto files = folder.findChildFiles (juce::File::findFiles, false);
    files.sort();
    return files;
}
}

TEST (FuzzCorpus, SavedStates)
{
    const auto files = corpus ("state");
    ASSERT_FALSE (files.isEmpty());

    VantorelAudioProcessor p;
    stress::prepare (p, 44100.0, 64);

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFileName();
        EXPECT_EQ (fuzzchecks::checkState (p, bytes.getData(), bytes.getSize()), "") << file.getFileName();
    }
}

TEST (FuzzCorpus, RendererInputFiles)
{
    const auto files = corpus ("render-input");
    ASSERT_FALSE (files.isEmpty());

    const vantorel::testing::ScratchFolder scratch;
    ASSERT_TRUE (scratch.path().isDirectory());

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFileName();
        EXPECT_EQ (fuzzchecks::checkRenderInput (bytes.getData(), bytes.getSize(), scratch.path()), "") << file.getFileName();
    }
}

TEST (FuzzCorpus, StateWithInvalidUtf8IsRefusedWhole)
{
    // What the state fuzzer first found: text that is not valid UTF-8 sent the
    // framework's XML reader past the end of its buffer. Such a state is now
    // refused like any other foreign data, so no parameter changes.
    VantorelAudioProcessor source;
    stress::setParameter (source, "comp", 100.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    // A stray lead byte at the end of the text: it announces a longer character than is left.
    auto* text = static_cast<char*> (state.getData()) + 8;
    const auto length = (int) std::strlen (text);
    ASSERT_GT (length, 10);
    text[length - 1] = (char) 0xf4;

    VantorelAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.parameters.getRawParameterValue ("comp")->load(), 55.0f);
}
