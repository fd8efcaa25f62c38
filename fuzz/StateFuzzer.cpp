// libFuzzer target: arbitrary bytes handed to the plug-in as its saved state.

#include "FuzzChecks.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Built once by the static in the fuzz entry point and shared by every input, so each input starts
// from the state the previous one left.
struct Harness
{
    Harness()
    {
        processor.setRateAndBufferSizeDetails (44100.0, 64);
        processor.prepareToPlay (44100.0, 64);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VantorelAudioProcessor processor;
};
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;

    const auto problem = fuzzchecks::checkState (harness.processor, data, size);

    if (! problem.empty())
    {
        std::fprintf (stderr, "state fuzzer: %s\n", problem.c_str());
        // Aborting makes libFuzzer report the input as a crash and keep it.
        std::abort();
    }

    return 0;
}
