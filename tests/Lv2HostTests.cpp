// Real Linux hosts load the LV2 bundle the build just made: lilv's command-line
// tools list and describe it, lilv reads its parameters, and a small lilv host
// runs it over audio the way a DAW does, with the same result as the renderer.

#include "RenderTestSupport.h"

#include "AudioFileIO.h"
#include "DemoSignal.h"
#include "PluginProcessor.h"
#include "Renderer.h"

#include <cstdlib>
#include <map>
#include <optional>

#if VANTOREL_HAVE_LILV
 #include <lilv/lilv.h>
#endif

using namespace vantorel::render;
using namespace vantorel::testing;

#ifndef VANTOREL_LV2_BUNDLE

// Without a bundle path from the build, this test fails on purpose, so an absent LV2 target shows
// up as a failure instead of the host tests quietly not existing.
TEST (Lv2Host, BundleIsBuilt)
{
    FAIL() << "the LV2 target Vantorel_LV2 is not part of this build, so no host can be tested";
}

#else

namespace
{
    // The bundle folder and the plug-in URI come from build definitions, and every helper and test
    // below reads these two.
    const juce::File bundle { VANTOREL_LV2_BUNDLE };
    const juce::String pluginUri { VANTOREL_LV2_URI };

    /** Where hosts look: the folder holding the fresh bundle, then the system's
        LV2 folder, which defines the plug-in classes (lv2:CompressorPlugin...). */
    juce::String lv2Path()
    {
        // The bundle's parent folder goes first, so a scan of this path finds the fresh bundle.
        // The system folder is appended, after a ":" separator, only when it exists.
        juce::String path = bundle.getParentDirectory().getFullPathName();

        if (juce::File ("/usr/lib/lv2").isDirectory())
            path << ":/usr/lib/lv2";

        return path;
    }

    /** Sets an environment variable for the processes started while it lives. */
    class ScopedEnvironmentVariable
    {
    public:
        // Remembers any existing value before overwriting it, so the destructor can restore it.
        // Child processes started while this object lives inherit the new value.
        ScopedEnvironmentVariable (std::string variableName, const std::string& value) : name (std::move (variableName))
        {
            if (const char* old = std::getenv (name.c_str()))
                previous = old;

            setenv (name.c_str(), value.c_str(), 1);
        }

        // Puts back the earlier value, or removes the variable if it was unset, so one run's
        // setting does not carry into later tests.
        ~ScopedEnvironmentVariable()
        {
            if (previous)
                setenv (name.c_str(), previous->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

    private:
        std::string name;
        // Empty when the variable was unset at construction, which tells the destructor to unset
        // it rather than restore it.
        std::optional<std::string> previous;
    };

    /** In a sanitizer build lv2blockhost is instrumented too; the memory it
        keeps until exit is not ours to report. */
    std::string sanitizerOptionsForHost()
    {
        const char* current = std::getenv ("ASAN_OPTIONS");
        // Keeps any options already set and appends detect_leaks=0 after a colon. For example,
        // "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0", and an unset or empty value
        // gives just "detect_leaks=0".
        return (current != nullptr && *current != 0 ? std::string (current) + ":" : std::string()) + "detect_leaks=0";
    }

    struct ProcessResult
    {
        bool started = false;
        // Stays -1 when the process never started, and callers print that value in their failure
        // messages.
        int exitCode = -1;
        std::string output;
    };

    ProcessResult runProcess (const juce::StringArray& command, int streams = juce::ChildProcess::wantStdOut)
    {
        // Both variables are set only for the length of this call: the child sees LV2_PATH with
        // the fresh bundle and leak checks off, and the test process gets its own environment back
        // on return.
        ScopedEnvironmentVariable lv2PathForChild ("LV2_PATH", lv2Path().toStdString());
        ScopedEnvironmentVariable hostSanitizer ("ASAN_OPTIONS", sanitizerOptionsForHost());
        juce::ChildProcess process;
        ProcessResult result;

        result.started = process.start (command, streams);

        if (result.started)
        {
            // All output is read to its end first, and the wait after that is capped at 60
            // seconds.
            result.output = process.readAllProcessOutput().toStdString();
            process.waitForProcessToFinish (60000);
            result.exitCode = (int) process.getExitCode();
        }

        return result;
    }

    ::testing::AssertionResult bundleWasBuilt()
    {
        // Both Turtle files must exist, because lilv cannot describe the plug-in without them.
        // Tests stop here with a message naming the path and the build target.
        if (! bundle.getChildFile ("manifest.ttl").existsAsFile() || ! bundle.getChildFile ("dsp.ttl").existsAsFile())
            return ::testing::AssertionFailure() << "no LV2 bundle with manifest.ttl and dsp.ttl at "
                                                 << bundle.getFullPathName() << "; build Vantorel_LV2";

        return ::testing::AssertionSuccess();
    }

    bool isOnPath (const juce::String& program)
    {
        // Splits PATH on ":" and checks each non-empty folder for a file with the program's name;
        // empty entries are skipped rather than read as the current folder.
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
            if (folder.isNotEmpty() && juce::File (folder).getChildFile (program).existsAsFile())
                return true;

        return false;
    }

    ProcessResult runLilvTool (const juce::StringArray& command)
    {
        // Checking PATH first gives an install hint instead of a bare start failure. The empty
        // result returned here has started false and exitCode -1.
        if (! isOnPath (command[0]))
        {
            ADD_FAILURE() << command[0] << " is not on PATH: install Debian's lilv-utils (scripts/install-deps.sh does)";
            return {};
        }

        auto result = runProcess (command);

        if (! result.started)
            ADD_FAILURE() << command[0] << " could not be started";

        return result;
    }

    /** The text after "Key:" on the first line of lv2info's output that has it. */
    std::string lv2InfoField (const std::string& info, const std::string& key)
    {
        // Fields are matched as a tab, the key and a colon, so the key appearing elsewhere in the
        // text without a leading tab is not taken.
        const auto at = info.find ("\t" + key + ":");

        if (at == std::string::npos)
            return {};

        // Skips the tab, key and colon (key length plus 2) and takes the rest of that line. For
        // example, "\tName: Vantorel\n" yields " Vantorel", which is trimmed to "Vantorel". With
        // no newline after it, the length comes out huge and substr takes the rest of the text.
        auto value = info.substr (at + key.size() + 2, info.find ('\n', at) - at - key.size() - 2);
        return juce::String (value).trim().toStdString();
    }

    /** lv2info's block for the port whose Symbol is symbol. */
    std::string lv2InfoPort (const std::string& info, const std::string& symbol)
    {
        // The symbol is matched with lv2info's exact spacing and a trailing newline, so a symbol
        // does not also match a longer one that starts with it.
        const auto at = info.find ("Symbol:      " + symbol + "\n");

        if (at == std::string::npos)
            return {};

        // The port's block runs from the last "\tPort " header before the symbol line up to the
        // next header, or to the end of the text for the last port.
        const auto start = info.rfind ("\tPort ", at);
        const auto end = info.find ("\tPort ", at);
        return info.substr (start, end == std::string::npos ? std::string::npos : end - start);
    }
}

//==============================================================================
TEST (Lv2Host, LilvToolsListAndDescribeThePlugin)
{
    ASSERT_TRUE (bundleWasBuilt());

    // lv2ls prints one URI per line, and matching with the trailing newline requires the whole URI
    // rather than a prefix of a longer one.
    const auto uris = runLilvTool ({ "lv2ls" });
    ASSERT_TRUE (uris.started);
    EXPECT_EQ (uris.exitCode, 0);
    EXPECT_NE (uris.output.find (pluginUri.toStdString() + "\n"), std::string::npos)
        << "lv2ls does not list " << pluginUri << " (a relative URI means the plug-in cannot be instantiated):\n"
        << uris.output;

    const auto names = runLilvTool ({ "lv2ls", "--names" });
    EXPECT_NE (names.output.find ("Vantorel\n"), std::string::npos) << names.output;

    // The name, class, author and port checks below are all cut out of this one lv2info text.
    const auto info = runLilvTool ({ "lv2info", pluginUri });
    ASSERT_EQ (info.exitCode, 0) << info.output;

    EXPECT_EQ (lv2InfoField (info.output, "Name"), "Vantorel");
    EXPECT_EQ (lv2InfoField (info.output, "Class"), "Compressor Plugin");
    EXPECT_EQ (lv2InfoField (info.output, "Author"), "Quellmoor");

    // The latency port must be a control output designated as lv2core latency, which is how an LV2
    // host learns the delay it has to compensate.
    const auto latencyPort = lv2InfoPort (info.output, "latency");
    ASSERT_FALSE (latencyPort.empty()) << info.output;
    EXPECT_NE (latencyPort.find ("lv2core#OutputPort"), std::string::npos) << latencyPort;
    EXPECT_NE (latencyPort.find ("lv2core#ControlPort"), std::string::npos) << latencyPort;
    EXPECT_NE (latencyPort.find ("Designation: http://lv2plug.in/ns/lv2core#latency"), std::string::npos) << latencyPort;
    EXPECT_NE (lv2InfoField (info.output, "Has latency").find ("yes, reported by port"), std::string::npos) << info.output;

    // Two audio inputs and two audio outputs, each looked up by symbol and checked to be an audio
    // port.
    for (auto* audioPort : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        EXPECT_NE (lv2InfoPort (info.output, audioPort).find ("lv2core#AudioPort"), std::string::npos) << audioPort;
}

//==============================================================================
#if VANTOREL_HAVE_LILV

namespace
{
    /** A lilv world that has scanned LV2_PATH as the tools do, and the plug-in in it. */
    class LilvScan
    {
    public:
        // The world gets the same search path the command-line tools got and then loads every
        // bundle on it. plugin stays null when the URI is not found, and the test checks for that.
        LilvScan() : world (lilv_world_new())
        {
            auto* path = lilv_new_string (world, lv2Path().toRawUTF8());
            lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
            lilv_node_free (path);
            lilv_world_load_all (world);

            auto* uri = lilv_new_uri (world, pluginUri.toRawUTF8());
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);
        }

        // Frees every predicate node handed out by uri() before freeing the world itself.
        ~LilvScan()
        {
            for (auto* n : nodes)
                lilv_node_free (n);

            lilv_world_free (world);
        }

        // Copying is deleted because two copies would free the same world and the same nodes.
        LilvScan (const LilvScan&) = delete;
        LilvScan& operator= (const LilvScan&) = delete;

        /** A URI node, freed with the scan. */
        const LilvNode* uri (const char* text)
        {
            // Each call creates a new node, even for repeated text, and keeps it for the
            // destructor, so callers can pass the pointer to lilv without owning it.
            nodes.push_back (lilv_new_uri (world, text));
            return nodes.back();
        }

        std::string string (const LilvNode* subject, const char* predicate)
        {
            auto* value = lilv_world_get (world, subject, uri (predicate), nullptr);
            // A missing value gives an empty string.
            std::string result = value != nullptr ? lilv_node_as_string (value) : "";
            lilv_node_free (value);
            return result;
        }

        float number (const LilvNode* subject, const char* predicate)
        {
            auto* value = lilv_world_get (world, subject, uri (predicate), nullptr);
            // A missing value gives NaN, so comparing it with an expected range bound fails
            // instead of passing on a zero.
            const float result = value != nullptr ? lilv_node_as_float (value) : std::nanf ("");
            lilv_node_free (value);
            return result;
        }

        LilvWorld* world;
        const LilvPlugin* plugin = nullptr;

    private:
        std::vector<LilvNode*> nodes;
    };

    struct Lv2Parameter
    {
        std::string label;
        float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    };

    /** The parameters a host finds: the plug-in's patch:writable properties with
        their label and range, by URI. */
    std::map<std::string, Lv2Parameter> parametersOf (LilvScan& scan)
    {
        std::map<std::string, Lv2Parameter> found;
        // patch:writable lists the properties a host may set. Each one is then queried by its own
        // URI for its label, minimum, maximum and default.
        auto* properties = lilv_plugin_get_value (scan.plugin, scan.uri ("http://lv2plug.in/ns/ext/patch#writable"));

        LILV_FOREACH (nodes, it, properties)
        {
            const auto* property = lilv_nodes_get (properties, it);
            // Entries are keyed by the property's URI, so a repeated URI overwrites the earlier
            // entry.
            found[lilv_node_as_uri (property)] = { scan.string (property, "http://www.w3.org/2000/01/rdf-schema#label"),
                                                   scan.number (property, "http://lv2plug.in/ns/lv2core#minimum"),
                                                   scan.number (property, "http://lv2plug.in/ns/lv2core#maximum"),
                                                   scan.number (property, "http://lv2plug.in/ns/lv2core#default") };
        }

        lilv_nodes_free (properties);
        return found;
    }
}

TEST (Lv2Host, LilvFindsTheTenParametersWithNamesRangesAndDefaults)
{
    ASSERT_TRUE (bundleWasBuilt());

    LilvScan scan;
    ASSERT_NE (scan.plugin, nullptr) << "lilv finds no plug-in " << pluginUri << " in " << lv2Path();

    const auto* pluginClass = lilv_plugin_class_get_uri (lilv_plugin_get_class (scan.plugin));
    EXPECT_STREQ (lilv_node_as_uri (pluginClass), "http://lv2plug.in/ns/lv2core#CompressorPlugin");

    const auto seen = parametersOf (scan);
    VantorelAudioProcessor processor;
    const auto& expected = processor.getParameters();
    // The processor built in this process is the reference: it must have ten parameters, and lilv
    // must find exactly as many.
    EXPECT_EQ (expected.size(), 10);
    EXPECT_EQ (seen.size(), (size_t) expected.size());

    for (auto* p : expected)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (param, nullptr);

        // Each LV2 parameter URI is the plug-in URI followed by a colon and the parameter ID, for
        // example the URI plus ":comp".
        const auto uri = (pluginUri + ":" + param->paramID).toStdString();
        const auto it = seen.find (uri);
        ASSERT_NE (it, seen.end()) << "no LV2 parameter " << uri;

        const auto& range = param->getNormalisableRange();
        // The default is held in normalised form, so it is converted back to plain units before
        // comparing it with the LV2 default.
        const float defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        const auto& lv2 = it->second;
        // The tolerance is 1e-4 relative, with 1 added, so values near zero are compared against
        // an absolute 1e-4. For an expected 300, anything up to about 0.03 off is accepted.
        const auto near = [] (float a, float b) { return std::abs (a - b) <= 1e-4f * (1.0f + std::abs (b)); };

        EXPECT_EQ (lv2.label, param->getName (1024).toStdString()) << uri;
        EXPECT_TRUE (near (lv2.minimum, range.start)) << uri << ": minimum " << lv2.minimum << ", expected " << range.start;
        EXPECT_TRUE (near (lv2.maximum, range.end)) << uri << ": maximum " << lv2.maximum << ", expected " << range.end;
        EXPECT_TRUE (near (lv2.defaultValue, defaultValue)) << uri << ": default " << lv2.defaultValue << ", expected " << defaultValue;
    }
}

#else

// Without lilv this test fails on purpose and names the packages to install, rather than
// disappearing from the run.
TEST (Lv2Host, LilvFindsTheTenParametersWithNamesRangesAndDefaults)
{
    FAIL() << "built without lilv (pkg-config lilv-0 sndfile not found): install liblilv-dev and libsndfile1-dev";
}

#endif

//==============================================================================
namespace
{
    ::testing::AssertionResult blockHostAvailable (juce::File& executable)
    {
       #ifdef VANTOREL_LV2BLOCKHOST
        // The executable path comes from the build, but the test still fails if the file was not
        // actually produced.
        executable = juce::File (VANTOREL_LV2BLOCKHOST);

        if (executable.existsAsFile())
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "lv2blockhost was not built at " << executable.getFullPathName();
       #else
        juce::ignoreUnused (executable);
        // Without the build definition, the message names the source path and the libraries that
        // lv2blockhost needs.
        return ::testing::AssertionFailure() << "lv2blockhost was not built: its source " << VANTOREL_LV2BLOCKHOST_SOURCE
                                             << " or lilv-0/sndfile (liblilv-dev, libsndfile1-dev) is missing";
       #endif
    }

    struct BlockHostRun
    {
        juce::AudioBuffer<float> audio;
        // Stays -1 when lv2blockhost printed no "latency=" value.
        int latency = -1;
    };

    /** Runs the bundle over input in lv2blockhost (512-frame blocks, host features
        of a DAW) with the given control port values. */
    BlockHostRun runInBlockHost (const juce::File& executable, const juce::File& input, const juce::File& output,
                                 const juce::StringArray& controls)
    {
        juce::StringArray command { executable.getFullPathName() };
        command.addArray (controls);
        // Control options come first, then the output and input options, and the plug-in URI is
        // the last argument.
        command.addArray ({ "-o", output.getFullPathName(), "-i", input.getFullPathName(), pluginUri });

        // stderr is captured as well, so a failure message includes the host's own diagnostics.
        const auto result = runProcess (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        BlockHostRun run;

        if (! result.started || result.exitCode != 0)
        {
            ADD_FAILURE() << "lv2blockhost failed (exit " << result.exitCode << "):\n" << result.output;
            return run;
        }

        const auto latencyAt = result.output.find ("latency=");

        // Parses the integer right after "latency=" (8 characters). atoi stops at the first
        // non-digit, so "latency=64\n" gives 64.
        if (latencyAt != std::string::npos)
            run.latency = std::atoi (result.output.c_str() + latencyAt + 8);

        // The audio comes from the file lv2blockhost wrote, not from its printed output.
        run.audio = readAudioFile (output).audio;
        return run;
    }

    /** The renderer's raw stream (no latency compensation) for the same file. */
    RenderReport renderRaw (const juce::File& input, const std::vector<ParameterAssignment>& parameters,
                            juce::AudioBuffer<float>& audio)
    {
        AudioFileInput in (input);
        BufferOutput out (in.getNumChannels(), (int) in.getLengthInSamples());
        // Uses 512-frame blocks, the same as lv2blockhost, so both process the file in blocks of
        // the same size.
        const auto report = Renderer ({ 512, false, parameters }).render (in, out);
        // The audio is copied out before out goes out of scope on return.
        audio.makeCopyOf (out.getAudio());
        return report;
    }

    /** The symbols of the bundle's control input ports, from its dsp.ttl. */
    juce::StringArray controlInputSymbols()
    {
        juce::StringArray symbols;
        const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();

        // Splitting dsp.ttl on square brackets makes each port's property list one token. Any
        // token that is both an input and a control port contributes the quoted text after its
        // lv2:symbol.
        for (auto block : juce::StringArray::fromTokens (ttl, "[]", ""))
            if (block.contains ("lv2:InputPort") && block.contains ("lv2:ControlPort"))
                symbols.add (block.fromFirstOccurrenceOf ("lv2:symbol \"", false, false).upToFirstOccurrenceOf ("\"", false, false));

        return symbols;
    }
}

// JUCE's LV2 client carries the parameters as patch messages, not control ports;
// the control inputs a host can set directly are these two.
TEST (Lv2Host, ControlInputsAreTheHostSwitches)
{
    ASSERT_TRUE (bundleWasBuilt());

    auto symbols = controlInputSymbols();
    // Sorted case-sensitively, so the comparison does not depend on the order of ports in the
    // file.
    symbols.sort (false);
    EXPECT_EQ (symbols, juce::StringArray ({ "enabled", "freeWheeling" }));
}

TEST (Lv2Host, BlockHostOutputMatchesTheRenderer)
{
    ASSERT_TRUE (bundleWasBuilt());
    juce::File blockHost;
    ASSERT_TRUE (blockHostAvailable (blockHost));

    ScratchFolder folder;
    const double rate = DemoSignal::sampleRate;
    // Four seconds of the demo signal, with both channels copied from it.
    const int length = (int) (4.0 * rate);
    juce::AudioBuffer<float> input (2, length);
    const auto demo = DemoSignal::make();

    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, demo, ch, 0, length);

    writeAudioFile (folder / "in.wav", input, rate);

    // Offline, as the renderer runs: the host's free-wheeling switch on.
    const auto hosted = runInBlockHost (blockHost, folder / "in.wav", folder / "lv2.wav", { "-c", "freeWheeling", "1" });
    ASSERT_EQ (hosted.audio.getNumChannels(), 2);
    ASSERT_EQ (hosted.audio.getNumSamples(), length);

    juce::AudioBuffer<float> rendered;
    const auto report = renderRaw (folder / "in.wav", {}, rendered);
    ASSERT_EQ (rendered.getNumSamples(), length);

    // The latency lv2blockhost read from the plug-in's port must equal the renderer's final
    // latency.
    EXPECT_EQ (hosted.latency, report.finalLatencySamples) << "latency reported to the LV2 host";

    // The LV2 instance starts without waiting for its kernels; from the first
    // second on both run the same filters.
    const int settled = (int) rate;
    // Only samples from the first second onward are compared, and their largest difference must
    // stay below 1e-4.
    EXPECT_LT (maxDifference (hosted.audio, rendered, settled, length), 1.0e-4f);
    // Guards against a trivial pass: the compared part of the rendered output must peak above
    // 0.01.
    EXPECT_GT (rendered.getMagnitude (settled, length - settled), 0.01f) << "compared nothing but silence";
}

#endif
