#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace vantorel::render
{

/** Exit statuses of vantorel-render. */
enum ExitStatus
{
    exitSuccess = 0,
    exitRenderFailed = 1,   // unreadable input, unwritable output, bad parameter, ...
    exitUsage = 2           // the command line itself is wrong
};

/** The whole vantorel-render command: parses args (without the program name),
    renders, writes the report to out and at most one error line to err.
    progress, when given, receives the progress bar (pass it only for a
    terminal). No output file is created or changed unless the render succeeds. */
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err,
                      std::ostream* progress = nullptr,
                      const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory());

} // namespace vantorel::render
