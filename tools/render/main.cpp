/*
 * Gathers the arguments after the program name and runs the render command, sending progress to
 * stderr only when stderr is a terminal.
 */
#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    // The processor's parameter tree needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const bool stderrIsTerminal = isatty (STDERR_FILENO) != 0;

    return vantorel::render::runRenderCommand (args, std::cout, std::cerr,
                                               stderrIsTerminal ? &std::cerr : nullptr);
}
