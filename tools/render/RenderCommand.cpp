/*
 * Runs one vantorel-render invocation: runRenderCommand parses the arguments, answers help or the
 * parameter listing at once, and otherwise passes the options to render. render checks the --set
 * values first, then picks the built-in demo buffer or an audio file as input. It writes the dry
 * demo when there is one, runs the Renderer into the processed output, and calls commit on the
 * outputs only after the render has returned. Any exception from these steps reaches
 * runRenderCommand, which turns it into a single error line and an exit status.
 */
#include "RenderCommand.h"

#include "AudioFileIO.h"
#include "DemoSignal.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <cmath>
#include <optional>

namespace vantorel::render
{

namespace
{
    juce::String decibels (double value, const char* unit)
    {
        // Any non-finite value, NaN included, prints as "-inf"; finite values get one decimal, so
        // -14.23 with "LUFS" gives "-14.2 LUFS".
        return std::isfinite (value) ? juce::String (value, 1) + " " + unit : juce::String ("-inf ") + unit;
    }

    juce::String describeFormat (const RenderReport& r, OutputBits bits)
    {
        // Any channel count other than 1 is called stereo. The duration is length over rate, so
        // 441000 samples at 44100 Hz prints "10.000 s".
        return juce::String (r.numChannels == 1 ? "mono" : "stereo") + ", "
             + juce::String (r.sampleRate, 0) + " Hz, "
             + juce::String ((double) r.lengthInSamples / r.sampleRate, 3) + " s, "
             + (bits == OutputBits::int24 ? "24-bit" : "32-bit float") + " WAV";
    }

    void printReport (std::ostream& out, const RenderReport& r, const RenderOptions& options,
                      const juce::String& source, const juce::File& destination,
                      const std::optional<juce::File>& dryDemo)
    {
        out << "Rendered  " << source << " -> " << destination.getFullPathName() << "\n";

        if (dryDemo)
            out << "Dry demo  " << dryDemo->getFullPathName() << "\n";

        out << "Format    " << describeFormat (r, options.bits) << "\n"
            << "Block     " << r.blockSize << " samples\n"
            << "Latency   " << r.latencySamples << " samples ("
            << (r.latencyCompensated ? "compensated: output aligned with the input"
                                     : "not compensated: output delayed by it") << ")\n";

        // Printed only when the latency after the last block differs from the value read after
        // prepareToPlay, which is the value used for alignment.
        if (r.finalLatencySamples != r.latencySamples)
            out << "          the plug-in changed its latency to " << r.finalLatencySamples
                << " samples during the render; the output follows the first value\n";

        out << "Loudness  input " << decibels (r.inputLoudness, "LUFS")
            << ", output " << decibels (r.outputLoudness, "LUFS")
            << " (integrated over the whole file, ITU-R BS.1770)\n"
            << "Peak      input " << decibels (r.inputPeak, "dBFS")
            << ", output " << decibels (r.outputPeak, "dBFS") << "\n";
    }

    int render (const RenderOptions& options, std::ostream& out, std::ostream* progress,
                const juce::File& workingDirectory)
    {
        // A throwaway processor validates the --set values, so an unknown ID or out-of-range value
        // fails before any output file is opened.
        Renderer::checkParameters (options.parameters);

        const Renderer renderer ({ options.blockSize, options.compensateLatency, options.parameters });
        const auto destination = defaultOutputFor (options, workingDirectory);

        // The demo buffer must outlive the BufferInput that reads it; being declared first, it is
        // destroyed after input.
        std::optional<juce::AudioBuffer<float>> demo;
        std::unique_ptr<AudioInput> input;
        juce::String source;

        if (options.rendersDemo())
        {
            demo = DemoSignal::make();
            input = std::make_unique<BufferInput> (*demo, DemoSignal::sampleRate);
            source = "built-in demo loop";
        }
        else
        {
            input = std::make_unique<AudioFileInput> (options.input);
            source = options.input.getFullPathName();
        }

        std::optional<juce::File> dryFile;
        std::unique_ptr<AudioFileOutput> dryOutput;

        if (demo)
        {
            // The dry loop is written in full before the render starts, but it is committed only
            // after the processed file.
            dryFile = demoDryFileFor (options, destination);
            dryOutput = std::make_unique<AudioFileOutput> (*dryFile, DemoSignal::sampleRate, demo->getNumChannels(), options.bits);
            dryOutput->write (*demo, 0, demo->getNumSamples());
        }

        // The output takes the input's sample rate and channel count, so both files share one
        // format.
        AudioFileOutput output (destination, input->getSampleRate(), input->getNumChannels(), options.bits);

        // When quiet, the bar gets a null stream instead of the progress stream.
        ProgressBar bar (options.quiet ? nullptr : progress);
        const auto report = renderer.render (*input, output, [&bar] (double done) { bar.update (done); });
        bar.finish();

        // If renderer.render throws, execution never reaches these commit calls.
        output.commit();

        if (dryOutput != nullptr)
            dryOutput->commit();

        if (! options.quiet)
            printReport (out, report, options, source, destination, dryFile);

        return exitSuccess;
    }
}

// fail writes one prefixed line to err; only usage errors get the "(see --help)" hint.
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err,
                      std::ostream* progress, const juce::File& workingDirectory)
{
    const auto fail = [&err] (const std::string& message, int status)
    {
        err << "vantorel-render: error: " << message << (status == exitUsage ? " (see --help)" : "") << "\n";
        return status;
    };

    // UsageError derives from RenderError, so its catch must come first or it would map to
    // exitRenderFailed. Help is checked before the parameter listing, so -h wins when both are
    // given.
    try
    {
        const auto options = RenderOptions::parse (args, workingDirectory);

        if (options.showHelp)
        {
            out << RenderOptions::usage();
            return exitSuccess;
        }

        if (options.listParameters)
        {
            out << Renderer::describeParameters();
            return exitSuccess;
        }

        return render (options, out, progress, workingDirectory);
    }
    catch (const UsageError& e)     { return fail (e.what(), exitUsage); }
    catch (const RenderError& e)    { return fail (e.what(), exitRenderFailed); }
    catch (const std::exception& e) { return fail (e.what(), exitRenderFailed); }
}

} // namespace vantorel::render
