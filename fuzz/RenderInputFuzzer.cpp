// libFuzzer target: arbitrary bytes as the audio file the renderer is given.

#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

namespace
{
/** A scratch folder of its own, removed at exit. */
struct ScratchFolder
{
    ScratchFolder()
    {
        if (! folder.createDirectory().wasOk())
            std::abort();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("vantorel-fuzz-render-input", {}, false);
};
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const ScratchFolder scratch;

    const auto problem = fuzzchecks::checkRenderInput (data, size, scratch.folder);

    if (! problem.empty())
    {
        std::fprintf (stderr, "render input fuzzer: %s\n", problem.c_str());
        std::abort();
    }

    return 0;
}
