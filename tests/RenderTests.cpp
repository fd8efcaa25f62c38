/*
 * Exercises the offline renderer: option parsing, the command's messages and exit statuses, atomic
 * file output, round trips through each readable format, latency compensation, repeatability,
 * 24-bit output, the printed report, the demo loop and the loudness meter. Command tests go
 * through runCommand, which captures stdout and stderr. Buffer tests go through renderBuffer,
 * which runs a Renderer between in-memory input and output. DelayedProcessor adds a known reported
 * latency so compensation is tested with a non-zero delay. Each file test uses its own
 * ScratchFolder as working directory, so relative names resolve inside it.
 */
#include "RenderTestSupport.h"

#include "AudioFileIO.h"
#include "DemoSignal.h"
#include "LoudnessMeter.h"
#include "PluginProcessor.h"
#include "RenderCommand.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_dsp/juce_dsp.h>

#include <sstream>

using namespace vantorel::render;
using namespace vantorel::testing;

namespace
{
    struct CommandResult
    {
        // Starts at -1 so the field differs from the 0, 1 and 2 statuses the tests expect.
        int status = -1;
        std::string out, err;
    };

    CommandResult runCommand (const juce::StringArray& args, const juce::File& workingDirectory,
                              std::ostream* progress = nullptr)
    {
        std::ostringstream out, err;
        CommandResult result;
        result.status = runRenderCommand (args, out, err, progress, workingDirectory);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    int countLines (const std::string& text)
    {
        // Counts newline characters, so a final line without a trailing newline is not counted.
        return (int) std::count (text.begin(), text.end(), '\n');
    }

    // The output is sized from the input's channels and length. The factory is passed to Renderer
    // unchanged, empty by default.
    RenderReport renderBuffer (const juce::AudioBuffer<float>& input, double sampleRate, RenderSettings settings,
                               juce::AudioBuffer<float>& output, Renderer::ProcessorFactory factory = {})
    {
        BufferInput in (input, sampleRate);
        BufferOutput out (input.getNumChannels(), input.getNumSamples());
        const auto report = Renderer (std::move (settings), std::move (factory)).render (in, out);
        output.makeCopyOf (out.getAudio());
        return report;
    }

    /** The plug-in followed by a further fixed delay that it reports as latency:
        compensation is checked against a known latency even while the plug-in's
        own may be zero. */
    class DelayedProcessor : public VantorelAudioProcessor
    {
    public:
        // extraDelay must be positive, because the ring has extra frames and its position is taken
        // modulo extra.
        explicit DelayedProcessor (int extraDelay) : extra (extraDelay) {}

        void prepareToPlay (double rate, int maximumBlockSize) override
        {
            VantorelAudioProcessor::prepareToPlay (rate, maximumBlockSize);
            // The base prepareToPlay sets its own latency first, so the reported latency is the
            // plug-in's own plus extra.
            setLatencySamples (getLatencySamples() + extra);
            ring.setSize (getTotalNumInputChannels(), extra);
            // Clearing the ring makes the first extra output frames zeros, matching what a true
            // delay line would emit.
            ring.clear();
            ringPosition = 0;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            VantorelAudioProcessor::processBlock (buffer, midi);

            // For each frame, the oldest stored value is output and the new one stored in its
            // place. This delays every channel by exactly extra samples whatever the block size.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    const float delayed = ring.getSample (ch, ringPosition);
                    ring.setSample (ch, ringPosition, buffer.getSample (ch, i));
                    buffer.setSample (ch, i, delayed);
                }

                ringPosition = (ringPosition + 1) % extra;
            }
        }

    private:
        int extra;
        juce::AudioBuffer<float> ring;
        int ringPosition = 0;
    };
}

//==============================================================================
TEST (RenderOptions, ParsesEveryOption)
{
    // The folder need not exist; parsing only resolves relative paths against it.
    const auto cwd = juce::File ("/work/here");
    // Mixes the short and long spellings, values given as separate words or after '=', and
    // '--set=ID=VALUE'.
    const auto o = RenderOptions::parse ({ "in.flac", "-o", "out/x.wav", "--set", "comp=70", "-s", "XOfreq=120.5",
                                           "--set=bypass=1", "--block-size=64", "--bits", "24",
                                           "--no-latency-compensation", "-q" }, cwd);

    EXPECT_EQ (o.input, cwd.getChildFile ("in.flac"));
    EXPECT_EQ (o.output, cwd.getChildFile ("out/x.wav"));
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.bits, OutputBits::int24);
    EXPECT_FALSE (o.compensateLatency);
    EXPECT_TRUE (o.quiet);
    // The three assignments are kept in the order given.
    ASSERT_EQ (o.parameters.size(), 3u);
    EXPECT_EQ (o.parameters[0].id, "comp");
    EXPECT_FLOAT_EQ (o.parameters[0].value, 70.0f);
    EXPECT_FLOAT_EQ (o.parameters[1].value, 120.5f);
    EXPECT_EQ (o.parameters[2].id, "bypass");
}

TEST (RenderOptions, DefaultsAndDerivedFileNames)
{
    const auto cwd = juce::File ("/work/here");
    // With no arguments at all, the command renders the demo.
    const auto demo = RenderOptions::parse ({}, cwd);

    EXPECT_TRUE (demo.rendersDemo());
    EXPECT_EQ (demo.blockSize, 512);
    EXPECT_TRUE (demo.compensateLatency);
    EXPECT_EQ (demo.bits, OutputBits::float32);
    EXPECT_EQ (defaultOutputFor (demo, cwd), cwd.getChildFile ("vantorel-demo.wav"));
    // The dry file's name is the output's name with "-dry" added before the extension.
    EXPECT_EQ (demoDryFileFor (demo, defaultOutputFor (demo, cwd)), cwd.getChildFile ("vantorel-demo-dry.wav"));

    const auto placed = RenderOptions::parse ({ "--demo-dry", "out/dry.wav", "-o", "out/wet.wav" }, cwd);
    EXPECT_EQ (demoDryFileFor (placed, defaultOutputFor (placed, cwd)), cwd.getChildFile ("out/dry.wav"));

    const auto file = RenderOptions::parse ({ "/music/song.aiff" }, cwd);
    // For an input file, the output goes beside it with "-vantorel" added. The output is always
    // .wav, even for AIFF input.
    EXPECT_EQ (defaultOutputFor (file, cwd), juce::File ("/music/song-vantorel.wav"));

    // A negative value is the value of --set, not an option; "--" ends the options.
    const auto tricky = RenderOptions::parse ({ "--set", "floor=-0", "--", "-odd-name.wav" }, cwd);
    EXPECT_EQ (tricky.input, cwd.getChildFile ("-odd-name.wav"));
    EXPECT_FLOAT_EQ (tricky.parameters.at (0).value, 0.0f);
}

TEST (RenderCommand, HelpAndParameterListGoToStandardOutput)
{
    ScratchFolder folder;

    const auto help = runCommand ({ "--help" }, folder.path());
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.out.find ("Usage: vantorel-render"), std::string::npos);
    EXPECT_NE (help.out.find ("--no-latency-compensation"), std::string::npos);
    EXPECT_TRUE (help.err.empty());

    const auto list = runCommand ({ "--list-parameters" }, folder.path());
    EXPECT_EQ (list.status, 0);
    // One line per parameter, ten in all.
    EXPECT_EQ (countLines (list.out), 10);

    for (auto* id : { "comp", "attack", "release", "floor", "compmix", "sat", "satmix", "XOfreq", "solo", "bypass" })
        EXPECT_NE (("\n" + list.out).find (std::string ("\n") + id + " "), std::string::npos) << id;

    // Neither help nor the list may create a file.
    EXPECT_TRUE (folder.fileNames().isEmpty());
}

//==============================================================================
// Every refused command: one line on stderr, a non-zero status, and no file
// created or changed (the existing output "keep.wav" included).
struct FailureCase
{
    const char* name;
    juce::StringArray args;
    // 2 for malformed command lines, 1 for bad parameter values, unreadable inputs and unwritable
    // outputs, as the cases below use them.
    int status;
    const char* message;

    friend void PrintTo (const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class RenderFailures : public ::testing::TestWithParam<FailureCase>
{
protected:
    // Each file provides one refused condition: six channels, 4000 Hz, 400000 Hz, zero length,
    // text in a .wav name, and a folder named like a WAV file. The in.wav file is valid, and
    // keep.wav is the output that must survive.
    void SetUp() override
    {
        writeAudioFile (folder / "in.wav", makeTestSignal (2, 4800, 48000.0), 48000.0);
        writeAudioFile (folder / "keep.wav", makeTestSignal (1, 100, 48000.0, 7), 48000.0);
        writeAudioFile (folder / "six.wav", makeTestSignal (6, 480, 48000.0), 48000.0);
        writeAudioFile (folder / "slow.wav", makeTestSignal (1, 480, 4000.0), 4000.0);
        writeAudioFile (folder / "fast.wav", makeTestSignal (1, 480, 400000.0), 400000.0);
        writeAudioFile (folder / "empty.wav", juce::AudioBuffer<float> (2, 0), 48000.0);
        (folder / "text.wav").replaceWithText ("not audio at all");
        (folder / "folder.wav").createDirectory();
    }

    ScratchFolder folder;
};

TEST_P (RenderFailures, OneMessageNonZeroStatusAndNoFileTouched)
{
    const auto& c = GetParam();
    const auto keep = folder / "keep.wav";
    juce::MemoryBlock keptBefore;
    keep.loadFileAsData (keptBefore);
    const auto filesBefore = folder.fileNames();

    // Runs in the fixture's folder, so the bare names in each case refer to the files made in
    // SetUp.
    const auto result = runCommand (c.args, folder.path());

    EXPECT_EQ (result.status, c.status);
    EXPECT_EQ (countLines (result.err), 1) << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    EXPECT_TRUE (result.out.empty()) << result.out;
    EXPECT_EQ (folder.fileNames(), filesBefore);

    juce::MemoryBlock keptAfter;
    keep.loadFileAsData (keptAfter);
    EXPECT_TRUE (keptAfter == keptBefore);
}

// Block sizes of 0, 12.5 and 100000 are all refused. The range cases use values just past the
// ends, such as comp=100.5 and XOfreq=49, and a switch value of 0.5.
INSTANTIATE_TEST_SUITE_P (RenderCommand, RenderFailures, ::testing::Values (
    FailureCase { "unknownOption",       { "--loud" },                                  2, "unknown option --loud" },
    FailureCase { "missingValue",        { "in.wav", "-b" },                            2, "-b needs a value" },
    FailureCase { "zeroBlockSize",       { "in.wav", "-b", "0", "-o", "keep.wav" },     2, "block size" },
    FailureCase { "fractionalBlock",     { "in.wav", "-b", "12.5", "-o", "keep.wav" },  2, "block size" },
    FailureCase { "hugeBlockSize",       { "in.wav", "-b", "100000", "-o", "keep.wav" },2, "block size" },
    FailureCase { "badBits",             { "in.wav", "--bits", "16", "-o", "keep.wav" },2, "--bits takes 32" },
    FailureCase { "setWithoutValue",     { "in.wav", "--set", "comp", "-o", "keep.wav" },2, "ID=VALUE" },
    FailureCase { "nonNumericValue",     { "in.wav", "--set", "comp=lots" },            2, "not a number: 'lots'" },
    FailureCase { "valueWithUnit",       { "in.wav", "--set", "XOfreq=120Hz" },         2, "not a number" },
    FailureCase { "setTwice",            { "in.wav", "--set", "sat=1", "--set", "sat=2" }, 2, "more than once" },
    FailureCase { "twoInputs",           { "in.wav", "keep.wav" },                      2, "more than one input" },
    FailureCase { "outputNotWav",        { "in.wav", "-o", "out.flac" },                2, "must end in .wav" },
    FailureCase { "outputIsInput",       { "keep.wav", "-o", "keep.wav" },              2, "output file is the input" },
    FailureCase { "demoDryWithInput",    { "in.wav", "--demo-dry", "dry.wav" },         2, "only applies to the built-in demo" },
    FailureCase { "demoDryIsOutput",     { "--demo-dry", "x.wav", "-o", "x.wav" },      2, "both go to" },
    FailureCase { "flagWithValue",       { "--quiet=yes" },                             2, "takes no value" },
    FailureCase { "unknownParameter",    { "in.wav", "--set", "drive=3", "-o", "keep.wav" }, 1, "unknown parameter 'drive'" },
    FailureCase { "idIsCaseSensitive",   { "in.wav", "--set", "xofreq=100", "-o", "keep.wav" }, 1, "unknown parameter" },
    FailureCase { "aboveRange",          { "in.wav", "--set", "comp=100.5", "-o", "keep.wav" }, 1, "comp=100.5 is out of range" },
    FailureCase { "belowRange",          { "in.wav", "--set", "XOfreq=49", "-o", "keep.wav" },  1, "Crossover Frequency takes 50Hz to 300Hz" },
    FailureCase { "attackZero",          { "in.wav", "--set", "attack=0", "-o", "keep.wav" },   1, "out of range" },
    FailureCase { "switchHalfOn",        { "in.wav", "--set", "bypass=0.5", "-o", "keep.wav" }, 1, "0 (off) or 1 (on)" },
    FailureCase { "missingInput",        { "nothing.wav", "-o", "keep.wav" },           1, "no such file" },
    FailureCase { "inputIsFolder",       { "folder.wav", "-o", "keep.wav" },            1, "it is a folder" },
    FailureCase { "notAudio",            { "text.wav", "-o", "keep.wav" },              1, "not a WAV, AIFF or FLAC file" },
    FailureCase { "sixChannels",         { "six.wav", "-o", "keep.wav" },               1, "has 6 channels" },
    FailureCase { "rateTooLow",          { "slow.wav", "-o", "keep.wav" },              1, "sample rate of 4000 Hz" },
    FailureCase { "rateTooHigh",         { "fast.wav", "-o", "keep.wav" },              1, "sample rate of 400000 Hz" },
    FailureCase { "emptyInput",          { "empty.wav", "-o", "keep.wav" },             1, "contains no audio" },
    FailureCase { "outputFolderMissing", { "in.wav", "-o", "no/such/dir/out.wav" },     1, "does not exist" },
    FailureCase { "outputUnderAFile",    { "in.wav", "-o", "keep.wav/out.wav" },        1, "cannot write" },
    FailureCase { "outputIsFolder",      { "in.wav", "-o", "folder.wav" },              1, "it is a folder" },
    FailureCase { "demoDryUnwritable",   { "--demo-dry", "gone/dry.wav", "-o", "keep.wav" }, 1, "does not exist" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (AudioFileOutput, NothingAppearsWithoutCommitAndAnExistingFileIsKept)
{
    ScratchFolder folder;
    const auto destination = folder / "result.wav";
    destination.replaceWithText ("previous render");

    {
        AudioFileOutput output (destination, 48000.0, 2, OutputBits::float32);
        output.write (makeTestSignal (2, 1000, 48000.0), 0, 1000);
        // Before commit there are two files: the untouched destination and the temporary file
        // being written.
        EXPECT_EQ (folder.fileNames().size(), 2) << "the audio goes to a temporary file beside the destination";
        // Leaves scope without commit(), as when the render throws half-way.
    }

    // Leaving scope without commit must keep the old contents and remove the temporary file.
    EXPECT_EQ (destination.loadFileAsString(), "previous render");
    EXPECT_EQ (folder.fileNames(), juce::StringArray ("result.wav"));

    {
        AudioFileOutput output (destination, 48000.0, 2, OutputBits::float32);
        output.write (makeTestSignal (2, 1000, 48000.0), 0, 1000);
        // commit replaces the destination with the rendered audio and leaves no temporary file
        // behind.
        output.commit();
    }

    EXPECT_EQ (folder.fileNames(), juce::StringArray ("result.wav"));
    EXPECT_EQ (readAudioFile (destination).audio.getNumSamples(), 1000);
}

//==============================================================================
// Files of every kind the renderer reads come out with the same length,
// channels and rate; with bypass on and latency compensated, sample for sample
// the audio that went in.
struct RoundTripCase
{
    const char* name;
    FileKind kind;
    int channels;
    double sampleRate;
    int bits;

    friend void PrintTo (const RoundTripCase& c, std::ostream* os) { *os << c.name; }
};

class RenderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P (RenderRoundTrip, BypassedOutputEqualsInput)
{
    const auto& c = GetParam();
    ScratchFolder folder;
    const auto extension = c.kind == FileKind::wav ? ".wav" : c.kind == FileKind::aiff ? ".aiff" : ".flac";
    const auto inputFile = folder.path().getChildFile (juce::String ("in") + extension);
    // Adding 17 keeps the length from being a whole number of blocks; for example, 44100 × 0.75 +
    // 17 = 33092 frames, 64.6 blocks of 512.
    const int length = (int) (c.sampleRate * 0.75) + 17; // not a whole number of blocks

    writeAudioFile (inputFile, makeTestSignal (c.channels, length, c.sampleRate), c.sampleRate, c.kind, c.bits);
    // The comparison is against the file read back, so 16- and 24-bit inputs are compared after
    // their quantisation, not with the float signal.
    const auto input = readAudioFile (inputFile); // what the renderer sees, after the file's quantisation

    // With no -o, the output name is derived from the input as in-vantorel.wav.
    const auto result = runCommand ({ inputFile.getFileName(), "--set", "bypass=1" }, folder.path());
    ASSERT_EQ (result.status, 0) << result.err;

    const auto output = readAudioFile (folder / "in-vantorel.wav");
    // The default output is 32-bit float, which holds 16- and 24-bit input values exactly, so
    // exact equality can hold.
    EXPECT_TRUE (output.isFloat);
    EXPECT_EQ (output.bitsPerSample, 32);
    EXPECT_EQ (output.sampleRate, c.sampleRate);
    ASSERT_EQ (output.audio.getNumChannels(), c.channels);
    ASSERT_EQ (output.audio.getNumSamples(), length);
    EXPECT_EQ (maxDifference (output.audio, input.audio, 0, length), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (RenderCommand, RenderRoundTrip, ::testing::Values (
    RoundTripCase { "monoWav44k",      FileKind::wav,  1, 44100.0,  32 },
    RoundTripCase { "stereoWav48k",    FileKind::wav,  2, 48000.0,  32 },
    RoundTripCase { "stereoAiff96k",   FileKind::aiff, 2, 96000.0,  24 },
    RoundTripCase { "monoFlac44k",     FileKind::flac, 1, 44100.0,  16 },
    RoundTripCase { "stereoFlac48k",   FileKind::flac, 2, 48000.0,  24 },
    RoundTripCase { "monoWav8k",       FileKind::wav,  1, 8000.0,   32 },
    RoundTripCase { "stereoWav384k",   FileKind::wav,  2, 384000.0, 32 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Alignment: the compensated output is the raw stream advanced by the reported
// latency, whatever the block size; under bypass the raw stream is the input
// delayed by exactly that latency. Run on the plug-in as it is, and with a
// further 700 samples of reported delay behind it.
class LatencyCompensation : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    int blockSize() const { return std::get<0> (GetParam()); }
    int extraDelay() const { return std::get<1> (GetParam()); }

    RenderReport render (const juce::AudioBuffer<float>& input, double rate, bool compensate,
                         std::vector<ParameterAssignment> parameters, juce::AudioBuffer<float>& output) const
    {
        Renderer::ProcessorFactory factory;

        // DelayedProcessor needs a positive delay, so with 0 the factory stays empty.
        if (const int extra = extraDelay(); extra > 0)
            factory = [extra] { return std::make_unique<DelayedProcessor> (extra); };

        // The braces fill RenderSettings as block size, compensation flag and parameter list.
        return renderBuffer (input, rate, { blockSize(), compensate, std::move (parameters) }, output, factory);
    }
};

TEST_P (LatencyCompensation, OutputIsTheRawStreamAdvancedByTheLatency)
{
    const double rate = 44100.0;
    const int length = 30000;
    const auto input = makeTestSignal (2, length, rate);
    const std::vector<ParameterAssignment> processing { { "comp", 80.0f }, { "XOfreq", 120.0f } };

    juce::AudioBuffer<float> aligned, raw;
    const auto alignedReport = render (input, rate, true, processing, aligned);
    // Same input, settings and block size, differing only in compensation, so any difference comes
    // from alignment alone.
    const auto rawReport = render (input, rate, false, processing, raw);

    ASSERT_EQ (aligned.getNumSamples(), length);
    ASSERT_EQ (raw.getNumSamples(), length);
    ASSERT_EQ (alignedReport.latencySamples, rawReport.latencySamples);
    EXPECT_GE (rawReport.latencySamples, extraDelay());
    EXPECT_EQ (alignedReport.finalLatencySamples, alignedReport.latencySamples)
        << "the latency must not change during a render, or no offset aligns the output";

    const int latency = rawReport.latencySamples;
    // The latency must be shorter than the render, or no frames would overlap to compare.
    ASSERT_LT (latency, length);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + latency < length; ++i)
            ASSERT_EQ (aligned.getSample (ch, i), raw.getSample (ch, i + latency)) << "channel " << ch << ", frame " << i;
}

TEST_P (LatencyCompensation, BypassDelaysByTheReportedLatencyExactly)
{
    const double rate = 48000.0;
    const int length = 30000;
    const auto input = makeTestSignal (2, length, rate);
    const std::vector<ParameterAssignment> bypassed { { "bypass", 1.0f } };

    juce::AudioBuffer<float> aligned, raw;
    render (input, rate, true, bypassed, aligned);
    const auto report = render (input, rate, false, bypassed, raw);
    const int latency = report.latencySamples;

    ASSERT_EQ (aligned.getNumSamples(), length);
    // Under bypass the compensated output must be the input exactly, in every frame.
    EXPECT_EQ (maxDifference (aligned, input, 0, length), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (raw.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency))
                << "channel " << ch << ", frame " << i << ", latency " << latency;
}

INSTANTIATE_TEST_SUITE_P (RenderBlockSizes, LatencyCompensation,
                          ::testing::Combine (::testing::Values (512, 37, 8192), ::testing::Values (0, 700)));

//==============================================================================
TEST (RenderCommand, SameInputAndSettingsGiveIdenticalFiles)
{
    ScratchFolder folder;
    writeAudioFile (folder / "in.wav", makeTestSignal (2, 96000, 48000.0), 48000.0);
    const juce::StringArray settings { "--set", "comp=90", "--set", "sat=80", "--set", "XOfreq=150", "-b", "256" };

    for (auto* out : { "a.wav", "b.wav" })
    {
        // The shared settings are copied for each run, so only the output name differs between the
        // two files.
        auto args = settings;
        args.addArray ({ "in.wav", "-o", out });
        ASSERT_EQ (runCommand (args, folder.path()).status, 0);
    }

    // The files must match byte for byte, so rendering may not depend on time or on anything that
    // varies between runs.
    EXPECT_TRUE ((folder / "a.wav").hasIdenticalContentTo (folder / "b.wav"));
}

TEST (RenderCommand, TwentyFourBitOutputOnRequest)
{
    ScratchFolder folder;
    const auto input = makeTestSignal (2, 20000, 44100.0);
    writeAudioFile (folder / "in.wav", input, 44100.0);

    ASSERT_EQ (runCommand ({ "in.wav", "--bits", "24", "--set", "bypass=1" }, folder.path()).status, 0);

    const auto output = readAudioFile (folder / "in-vantorel.wav");
    EXPECT_FALSE (output.isFloat);
    EXPECT_EQ (output.bitsPerSample, 24);
    ASSERT_EQ (output.audio.getNumSamples(), input.getNumSamples());
    // 8388608 is 2^23, so the tolerance is two steps of 24-bit resolution.
    EXPECT_LE (maxDifference (output.audio, input, 0, input.getNumSamples()), 2.0f / 8388608.0f);
}

TEST (RenderCommand, ReportsRateBlockLatencyAndLoudness)
{
    ScratchFolder folder;
    writeAudioFile (folder / "in.wav", makeTestSignal (1, 44100, 44100.0), 44100.0);

    std::ostringstream progress;
    const auto result = runCommand ({ "in.wav", "-b", "1024" }, folder.path(), &progress);

    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_TRUE (result.err.empty());
    EXPECT_NE (result.out.find ("mono, 44100 Hz"), std::string::npos) << result.out;
    // The report's column spacing is part of what is checked.
    EXPECT_NE (result.out.find ("Block     1024 samples"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("Latency   "), std::string::npos) << result.out;
    EXPECT_NE (result.out.find (" LUFS, output "), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("integrated"), std::string::npos) << result.out;
    EXPECT_NE (progress.str().find ("100%"), std::string::npos);

    std::ostringstream quietProgress;
    // -q must silence both standard output and the progress stream.
    const auto quiet = runCommand ({ "in.wav", "-q", "-o", "q.wav" }, folder.path(), &quietProgress);
    EXPECT_EQ (quiet.status, 0);
    EXPECT_TRUE (quiet.out.empty());
    EXPECT_TRUE (quietProgress.str().empty());
}

//==============================================================================
TEST (RenderCommand, DemoWritesTheDryLoopAndTheProcessedResult)
{
    ScratchFolder folder;
    // With no input the demo renders, writing both files under their default names.
    const auto result = runCommand ({ "--set", "sat=100" }, folder.path());
    ASSERT_EQ (result.status, 0) << result.err;

    EXPECT_EQ (folder.fileNames(), juce::StringArray ({ "vantorel-demo-dry.wav", "vantorel-demo.wav" }));

    const auto dry = readAudioFile (folder / "vantorel-demo-dry.wav");
    const auto processed = readAudioFile (folder / "vantorel-demo.wav");
    const auto demo = DemoSignal::make();

    // The dry file must be the demo loop exactly, which the float output allows.
    EXPECT_EQ (maxDifference (dry.audio, demo, 0, demo.getNumSamples()), 0.0f);
    EXPECT_EQ (dry.sampleRate, DemoSignal::sampleRate);
    EXPECT_EQ (processed.sampleRate, DemoSignal::sampleRate);
    EXPECT_EQ (processed.audio.getNumChannels(), 2);
    EXPECT_EQ (processed.audio.getNumSamples(), demo.getNumSamples());

    // Both places named, as the build script asks for them.
    (folder / "out").createDirectory();
    // Naming both files must give the same contents as the default names.
    ASSERT_EQ (runCommand ({ "--demo-dry", "out/demo-dry.wav", "-o", "out/demo-vantorel.wav", "--set", "sat=100", "-q" },
                           folder.path()).status, 0);
    EXPECT_TRUE ((folder / "out/demo-dry.wav").hasIdenticalContentTo (folder / "vantorel-demo-dry.wav"));
    EXPECT_TRUE ((folder / "out/demo-vantorel.wav").hasIdenticalContentTo (folder / "vantorel-demo.wav"));
}

// The demo is meant to show off a low-end processor: most of its energy lies
// below 150 Hz, with real content above 5 kHz too, and the sides differ.
TEST (DemoSignal, BassHeavyStereoLoopWithSomeTopEnd)
{
    const auto demo = DemoSignal::make();
    ASSERT_EQ (demo.getNumChannels(), 2);
    EXPECT_EQ (demo.getNumSamples(), (int) (DemoSignal::sampleRate * DemoSignal::lengthSeconds));
    EXPECT_LE (demo.getMagnitude (0, demo.getNumSamples()), 1.0f);

    // Frames of 2^15 = 32768 samples, taken without overlap. A remainder shorter than one frame is
    // dropped.
    constexpr int order = 15, size = 1 << order;
    juce::dsp::FFT fft (order);
    double low = 0.0, high = 0.0, total = 0.0, sideEnergy = 0.0;

    for (int start = 0; start + size <= demo.getNumSamples(); start += size)
    {
        // The transform needs twice the frame size. Only the mid signal (l + r) / 2 is analysed
        // here.
        std::vector<float> data (2 * size, 0.0f);

        for (int i = 0; i < size; ++i)
        {
            const float l = demo.getSample (0, start + i), r = demo.getSample (1, start + i);
            data[(size_t) i] = 0.5f * (l + r);
            // Side energy is summed in the time domain as ((l - r) / 2)².
            sideEnergy += 0.25 * (l - r) * (l - r);
        }

        fft.performFrequencyOnlyForwardTransform (data.data());

        // Skips the DC bin and stops below half the frame size.
        for (int bin = 1; bin < size / 2; ++bin)
        {
            // The bin frequency is bin × rate / size; at 48000 Hz, for example, bin 100 is about
            // 146 Hz.
            const double hz = bin * DemoSignal::sampleRate / size;
            const double e = (double) data[(size_t) bin] * data[(size_t) bin];
            total += e;
            low += hz < 150.0 ? e : 0.0;
            high += hz > 5000.0 ? e : 0.0;
        }
    }

    // More than 60% of the spectral energy must lie below 150 Hz, and at least 1e-4 of it above 5
    // kHz.
    EXPECT_GT (low / total, 0.6);
    EXPECT_GT (high / total, 1.0e-4);
    EXPECT_GT (sideEnergy, 0.0);
}

//==============================================================================
// Loudness of known signals: a 997 Hz sine at full scale on one channel reads
// -3.01 LUFS at any rate, on both channels 0 LUFS. Silence after the tone is
// gated out (ungated it would halve the power, -3 dB); only the three blocks
// across the tone's end count, part-filled: 10 log10 (48.5 / 50) = -0.13 LUFS.
struct LoudnessCase
{
    const char* name;
    double sampleRate;
    int channels;
    float amplitude;
    double silentSeconds; // appended after 5 s of tone
    double expectedLufs;

    friend void PrintTo (const LoudnessCase& c, std::ostream* os) { *os << c.name; }
};

class LoudnessOfKnownSignals : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P (LoudnessOfKnownSignals, MatchesTheReference)
{
    const auto& c = GetParam();
    // Five seconds of tone, followed by the given silence.
    const int tone = (int) (5.0 * c.sampleRate), total = tone + (int) (c.silentSeconds * c.sampleRate);
    juce::AudioBuffer<float> audio (c.channels, total);
    // Clearing makes the appended silence zeros.
    audio.clear();

    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < tone; ++i)
            audio.setSample (ch, i, c.amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / c.sampleRate));

    LoudnessMeter meter (c.sampleRate, c.channels);

    for (int start = 0; start < total; start += 4000) // in pieces, as the renderer feeds it
        meter.process (audio, start, juce::jmin (4000, total - start));

    EXPECT_NEAR (meter.getIntegratedLoudness(), c.expectedLufs, 0.05);
}

// An amplitude of 0.1 is -20 dB, so the mono reading is -20 - 3.01 = -23.01 LUFS.
INSTANTIATE_TEST_SUITE_P (LoudnessMeter, LoudnessOfKnownSignals, ::testing::Values (
    LoudnessCase { "mono48k",             48000.0, 1, 1.0f, 0.0, -3.01 },
    LoudnessCase { "stereo48k",           48000.0, 2, 1.0f, 0.0,  0.0 },
    LoudnessCase { "mono44kMinus20dB",    44100.0, 1, 0.1f, 0.0, -23.01 },
    LoudnessCase { "mono8k",               8000.0, 1, 1.0f, 0.0, -3.01 },
    LoudnessCase { "stereo384k",         384000.0, 2, 1.0f, 0.0,  0.0 },
    LoudnessCase { "silenceIsGatedOut",   48000.0, 2, 1.0f, 5.0, -0.13 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (LoudnessMeter, SilenceAndShortSignalsHaveNoLoudness)
{
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    LoudnessMeter quiet (48000.0, 2);
    quiet.process (silence, 0, 48000);
    // Silence gives infinite (minus infinity) loudness and peak readings rather than finite
    // numbers.
    EXPECT_TRUE (std::isinf (quiet.getIntegratedLoudness()));
    EXPECT_TRUE (std::isinf (quiet.getPeakDecibels()));

    const auto shortTone = makeTestSignal (2, 9000, 48000.0); // under one 400 ms block
    LoudnessMeter brief (48000.0, 2);
    brief.process (shortTone, 0, 9000);
    EXPECT_TRUE (std::isinf (brief.getIntegratedLoudness()));
    // The peak reading is the sample peak in decibels, within 1e-4.
    EXPECT_NEAR (brief.getPeakDecibels(), 20.0 * std::log10 (shortTone.getMagnitude (0, 9000)), 1e-4);
}
