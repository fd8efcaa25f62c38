#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <vector>

namespace vantorel::render
{

/** A failure that ends the render: its text is the one message the user sees. */
class RenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** A command line the renderer cannot act on (exits with the usage status). */
class UsageError : public RenderError
{
public:
    using RenderError::RenderError;
};

/** One --set ID=VALUE, as typed; the processor checks the ID and the range. */
struct ParameterAssignment
{
    juce::String id;
    float value = 0.0f;
};

enum class OutputBits { float32, int24 };

struct RenderOptions
{
    static constexpr int defaultBlockSize = 512;
    static constexpr int minBlockSize = 1;
    static constexpr int maxBlockSize = 65536;

    juce::File input;            // none: render the built-in demo
    juce::File output;           // none: derived from the input (or the demo's name)
    juce::File demoDry;          // none: beside the processed demo
    int blockSize = defaultBlockSize;
    bool compensateLatency = true;
    OutputBits bits = OutputBits::float32;
    bool quiet = false;
    bool showHelp = false;
    bool listParameters = false;
    std::vector<ParameterAssignment> parameters;

    bool rendersDemo() const { return input == juce::File(); }

    /** Parses the arguments after the program name; relative paths are taken
        from workingDirectory. Throws UsageError on anything it cannot use. */
    static RenderOptions parse (const juce::StringArray& args,
                                const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory());

    static juce::String usage();
};

/** The output file a render writes when none is given. */
juce::File defaultOutputFor (const RenderOptions& options, const juce::File& workingDirectory);

/** Where the dry demo loop goes: --demo-dry, or beside the processed demo. */
juce::File demoDryFileFor (const RenderOptions& options, const juce::File& processedDemo);

} // namespace vantorel::render
