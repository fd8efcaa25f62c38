#pragma once

#include "AudioFileIO.h"
#include "RenderOptions.h"

#include <functional>
#include <memory>
#include <vector>

class VantorelAudioProcessor;

namespace vantorel::render
{

struct RenderSettings
{
    int blockSize = RenderOptions::defaultBlockSize;
    bool compensateLatency = true;
    std::vector<ParameterAssignment> parameters;

    /** How long to wait for the crossover kernels before giving up. */
    int kernelTimeoutMilliseconds = 60000;
};

struct RenderReport
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int blockSize = 0;
    juce::int64 lengthInSamples = 0;
    bool latencyCompensated = false;
    int latencySamples = 0;       // reported once prepared; the delay compensated
    int finalLatencySamples = 0;  // reported after the last block
    double inputLoudness = 0.0, outputLoudness = 0.0;  // integrated, LUFS
    double inputPeak = 0.0, outputPeak = 0.0;          // dBFS
};

/** Runs Vantorel's processor over audio the way a host does: bus layout to
    match the input, parameters set, prepared with the input's sample rate and
    the block size, then full blocks in order. With latency compensation the
    output is the processed stream advanced by the reported latency, the tail
    flushed with silence, so it lines up with the input and has its length;
    without it the output is the first input-length part of the raw stream. */
class Renderer
{
public:
    using ProcessorFactory = std::function<std::unique_ptr<VantorelAudioProcessor>()>;

    /** makeProcessor gives a fresh processor for each render; by default a
        plain VantorelAudioProcessor. */
    explicit Renderer (RenderSettings settings, ProcessorFactory makeProcessor = {});

    /** Throws RenderError when an assignment names no parameter or its value
        is outside the parameter's range. */
    static void checkParameters (const std::vector<ParameterAssignment>& assignments);

    /** One line per parameter: ID, name, range and default, in host order. */
    static juce::String describeParameters();

    using ProgressCallback = std::function<void (double fractionDone)>;

    RenderReport render (AudioInput& input, AudioOutput& output, const ProgressCallback& progress = {}) const;

private:
    static void applyParameters (VantorelAudioProcessor&, const std::vector<ParameterAssignment>&);

    RenderSettings settings;
    ProcessorFactory makeProcessor;
};

} // namespace vantorel::render
