/*
 * Turns the vantorel-render arguments into a RenderOptions and derives default output paths. parse
 * walks the arguments once through ArgumentCursor. Each non-dash argument, a lone "-", and
 * everything after "--" counts as the single input path. Options take their value from the next
 * argument or after '='. Block size, bit depth and --set values are checked as they are read, and
 * checks across options run after the loop. All paths are resolved against workingDirectory.
 * defaultOutputFor and demoDryFileFor supply the paths the user left out.
 */
#include "RenderOptions.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

namespace vantorel::render
{

namespace
{
    // Locale-independent, whole-string number parsing: "70", "-3.5", "1e2"; rejects "70%", "", "nan".
    std::optional<double> parseNumber (const juce::String& text)
    {
        // from_chars does not skip whitespace, so the text is trimmed first.
        auto s = text.trim().toStdString();

        // from_chars rejects a leading '+' for doubles, so one is removed to accept "+3".
        if (! s.empty() && s.front() == '+')
            s.erase (0, 1);

        double value = 0.0;
        const auto* end = s.data() + s.size();
        const auto [ptr, ec] = std::from_chars (s.data(), end, value);

        // A partial parse such as "70%" stops before the end and is rejected. Overflow like
        // "1e400" sets ec, and "inf" or "nan" parse but fail isfinite.
        if (s.empty() || ec != std::errc() || ptr != end || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // Holds a reference to the argument array, so the cursor must not outlive it.
    struct ArgumentCursor
    {
        const juce::StringArray& args;
        int index = 0;

        bool done() const { return index >= args.size(); }
        // Post-increments, so callers must check done() first.
        juce::String next() { return args[index++]; }

        // The value of an option given as "--name VALUE" or "--name=VALUE".
        juce::String valueFor (const juce::String& option, const std::optional<juce::String>& inlineValue)
        {
            // An inline value wins even when empty: "--output=" yields "", which resolve then
            // rejects.
            if (inlineValue)
                return *inlineValue;

            if (done())
                throw UsageError ("option " + option.toStdString() + " needs a value");

            return next();
        }
    };

    int parseBlockSize (const juce::String& text)
    {
        const auto value = parseNumber (text);

        // Values must be whole numbers: "512.5" fails, while "1e3" passes as 1000. The range check
        // runs before the int cast, so huge values cannot overflow it.
        if (! value || *value != std::floor (*value)
            || *value < RenderOptions::minBlockSize || *value > RenderOptions::maxBlockSize)
            throw UsageError ("block size must be a whole number from "
                              + std::to_string (RenderOptions::minBlockSize) + " to "
                              + std::to_string (RenderOptions::maxBlockSize) + ", not '" + text.toStdString() + "'");

        return (int) *value;
    }

    OutputBits parseBits (const juce::String& text)
    {
        // Only the exact texts "32" and "24" are accepted after trimming; "32.0" or "24bit" throw.
        if (text.trim() == "32")
            return OutputBits::float32;

        if (text.trim() == "24")
            return OutputBits::int24;

        throw UsageError ("--bits takes 32 (float) or 24, not '" + text.toStdString() + "'");
    }

    ParameterAssignment parseAssignment (const juce::String& text, const std::vector<ParameterAssignment>& earlier)
    {
        const auto equals = text.indexOfChar ('=');

        // -1 means there is no '=', and 0 means the ID is empty, as in "=5".
        if (equals <= 0)
            throw UsageError ("--set takes ID=VALUE, not '" + text.toStdString() + "'");

        const auto id = text.substring (0, equals).trim();
        const auto valueText = text.substring (equals + 1);
        const auto value = parseNumber (valueText);

        if (! value)
            throw UsageError ("value of " + id.toStdString() + " is not a number: '" + valueText.toStdString() + "'");

        // IDs are compared as exact strings, so "--set comp=70 --set comp=60" throws. Whether the
        // ID exists is left to Renderer.
        for (const auto& e : earlier)
            if (e.id == id)
                throw UsageError ("parameter " + id.toStdString() + " is set more than once");

        // The value is narrowed to float; range checks happen later in plain parameter units.
        return { id, (float) *value };
    }
}

RenderOptions RenderOptions::parse (const juce::StringArray& args, const juce::File& workingDirectory)
{
    RenderOptions options;
    ArgumentCursor cursor { args };
    bool optionsEnded = false;
    // A default File means "not given", so these flags track which arguments appeared in order to
    // reject duplicates.
    bool haveInput = false, haveOutput = false, haveDemoDry = false;

    // Relative paths are resolved from workingDirectory, and absolute paths stay as they are.
    const auto resolve = [&workingDirectory] (const juce::String& path)
    {
        if (path.isEmpty())
            throw UsageError ("empty file name");

        return workingDirectory.getChildFile (path);
    };

    // All checks run even when -h is present, so "-h --bits 99" fails with a usage error instead
    // of printing help.
    while (! cursor.done())
    {
        const auto arg = cursor.next();

        // After "--" even a second "--" or "-x" is taken as the input path. A lone "-" becomes a
        // file named "-" in workingDirectory.
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            if (haveInput)
                throw UsageError ("more than one input file given ('" + options.input.getFullPathName().toStdString()
                                  + "' and '" + arg.toStdString() + "')");

            options.input = resolve (arg);
            haveInput = true;
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Long options may carry their value after '='.
        auto name = arg;
        std::optional<juce::String> inlineValue;

        // Only long options split on '='. "-o=x" keeps the whole text as its name and ends as an
        // unknown option.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
        }

        // Flags reject an inline value, so "--quiet=1" throws instead of being ignored.
        const auto takesNoValue = [&]
        {
            if (inlineValue)
                throw UsageError ("option " + name.toStdString() + " takes no value");
        };

        if (name == "-h" || name == "--help")                  { takesNoValue(); options.showHelp = true; }
        else if (name == "-q" || name == "--quiet")            { takesNoValue(); options.quiet = true; }
        else if (name == "--list-parameters")                  { takesNoValue(); options.listParameters = true; }
        else if (name == "--no-latency-compensation")          { takesNoValue(); options.compensateLatency = false; }
        else if (name == "-o" || name == "--output")
        {
            if (haveOutput)
                throw UsageError ("more than one output file given");

            options.output = resolve (cursor.valueFor (name, inlineValue));
            haveOutput = true;
        }
        else if (name == "--demo-dry")
        {
            if (haveDemoDry)
                throw UsageError ("more than one --demo-dry file given");

            options.demoDry = resolve (cursor.valueFor (name, inlineValue));
            haveDemoDry = true;
        }
        else if (name == "-b" || name == "--block-size")       { options.blockSize = parseBlockSize (cursor.valueFor (name, inlineValue)); }
        else if (name == "--bits")                             { options.bits = parseBits (cursor.valueFor (name, inlineValue)); }
        else if (name == "-s" || name == "--set")
        {
            // Earlier assignments are passed in so that repeated IDs are caught. Block size and
            // bits have no duplicate check, so their last value wins.
            options.parameters.push_back (parseAssignment (cursor.valueFor (name, inlineValue), options.parameters));
        }
        else
        {
            throw UsageError ("unknown option " + name.toStdString() + " (see --help)");
        }
    }

    const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; };

    // Only explicitly given paths are checked here; defaults always end in .wav.
    for (const auto& [given, file] : { std::pair { haveOutput, options.output }, std::pair { haveDemoDry, options.demoDry } })
        if (given && ! file.hasFileExtension ("wav"))
            throw UsageError ("output file must end in .wav: " + quoted (file));

    // Compares the resolved paths, so "a.wav" and "./a.wav" in the same directory count as the
    // same file.
    if (haveOutput && haveInput && options.output == options.input)
        throw UsageError ("output file is the input file: " + quoted (options.output));

    if (haveDemoDry && haveInput)
        throw UsageError ("--demo-dry only applies to the built-in demo, not to an input file");

    // Only an explicit --demo-dry is compared with an explicit --output. Defaulted names are not
    // checked here.
    if (haveDemoDry && haveOutput && options.demoDry == options.output)
        throw UsageError ("the dry and the processed demo would both go to " + quoted (options.output));

    return options;
}

juce::String RenderOptions::usage()
{
    return "Usage: vantorel-render [options] [INPUT]\n"
           "\n"
           "Runs Vantorel over an audio file the way a host does and writes the result.\n"
           "INPUT is a WAV, AIFF or FLAC file, mono or stereo, 8 kHz to 384 kHz.\n"
           "Without INPUT, a built-in 10 s bass loop is rendered, and both the dry loop\n"
           "and the processed result are written.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE            output WAV file (default: INPUT-vantorel.wav beside\n"
           "                               the input; for the demo: vantorel-demo.wav, with\n"
           "                               the dry loop as vantorel-demo-dry.wav beside it)\n"
           "      --demo-dry FILE          where the demo's dry loop goes (demo only)\n"
           "  -s, --set ID=VALUE           set a parameter in its own units, e.g.\n"
           "                               --set comp=70 --set XOfreq=120 --set bypass=1\n"
           "      --list-parameters        print the parameter IDs, ranges and defaults\n"
           "  -b, --block-size N           samples per block, 1 to 65536 (default 512)\n"
           "      --bits 32|24             32-bit float (default) or 24-bit integer WAV\n"
           "      --no-latency-compensation\n"
           "                               write the raw processed stream, delayed by the\n"
           "                               plug-in's latency (default: output aligned with\n"
           "                               the input, the tail flushed with silence)\n"
           "  -q, --quiet                  no progress bar and no report\n"
           "  -h, --help                   print this help\n"
           "\n"
           "The output has the input's length, channels and sample rate. Loudness in the\n"
           "report is integrated loudness (ITU-R BS.1770, gated) over the whole file.\n";
}

// For input /music/song.flac the result is /music/song-vantorel.wav. The demo goes to
// vantorel-demo.wav in workingDirectory.
juce::File defaultOutputFor (const RenderOptions& options, const juce::File& workingDirectory)
{
    if (options.output != juce::File())
        return options.output;

    if (options.rendersDemo())
        return workingDirectory.getChildFile ("vantorel-demo.wav");

    return options.input.getSiblingFile (options.input.getFileNameWithoutExtension() + "-vantorel.wav");
}

// Takes the processed file's name plus "-dry": vantorel-demo.wav gives vantorel-demo-dry.wav, and
// "-o out.wav" gives out-dry.wav.
juce::File demoDryFileFor (const RenderOptions& options, const juce::File& processedDemo)
{
    if (options.demoDry != juce::File())
        return options.demoDry;

    return processedDemo.getSiblingFile (processedDemo.getFileNameWithoutExtension() + "-dry.wav");
}

} // namespace vantorel::render
