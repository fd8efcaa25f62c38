/*
 * Drives VantorelAudioProcessor offline. The static helpers build a default processor to validate
 * --set assignments or list the parameters. render obtains a fresh processor from the factory and
 * matches its bus layout to the input. It applies the assignments, prepares the processor, and
 * waits for the convolution kernels. It then processes whole blocks, keeps only the wanted part of
 * the output stream, and meters both input and output. The RenderReport gathers the format,
 * latency, integrated loudness and peak figures for the caller to print.
 */
#include "Renderer.h"

#include "LoudnessMeter.h"
#include "PluginProcessor.h"

namespace vantorel::render
{

namespace
{
    // Lists only parameters that expose an ID; it feeds the "unknown parameter" error message.
    juce::String parameterIdList (VantorelAudioProcessor& processor)
    {
        juce::StringArray ids;

        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                ids.add (withId->paramID);

        return ids.joinIntoString (", ");
    }

    juce::String rangeText (const juce::RangedAudioParameter& p)
    {
        if (p.isBoolean())
            return "0 (off) or 1 (on)";

        // Normalised 0 and 1 are the two ends of the range, shown in the parameter's own text
        // format.
        return p.getText (0.0f, 64) + " to " + p.getText (1.0f, 64);
    }

    juce::String formatValue (float value)
    {
        // Six decimals, then trailing zeros and the dot are stripped: 70 becomes "70.000000", then
        // "70.", then "70"; 1.25 gives "1.25".
        return juce::String ((double) value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}

// An empty factory falls back to building a plain VantorelAudioProcessor.
Renderer::Renderer (RenderSettings s, ProcessorFactory factory)
    : settings (std::move (s)),
      makeProcessor (factory ? std::move (factory) : [] { return std::make_unique<VantorelAudioProcessor>(); })
{
}

void Renderer::applyParameters (VantorelAudioProcessor& processor, const std::vector<ParameterAssignment>& assignments)
{
    for (const auto& a : assignments)
    {
        auto* param = processor.parameters.getParameter (a.id);

        if (param == nullptr)
            throw RenderError ("unknown parameter '" + a.id.toStdString() + "'; the parameters are "
                               + parameterIdList (processor).toStdString());

        const auto& range = param->getNormalisableRange();
        // Boolean parameters take exactly 0 or 1. Others are compared in plain units against the
        // range's start and end, both ends included.
        const bool inRange = param->isBoolean() ? (a.value == 0.0f || a.value == 1.0f)
                                                : (a.value >= range.start && a.value <= range.end);

        if (! inRange)
            throw RenderError (a.id.toStdString() + "=" + formatValue (a.value).toStdString()
                               + " is out of range: " + param->getName (64).toStdString()
                               + " takes " + rangeText (*param).toStdString());

        // The plain value is mapped to 0..1 through the parameter's normalisable range before it
        // is set.
        param->setValueNotifyingHost (param->convertTo0to1 (a.value));
    }
}

// The processor exists only to run the same checks render will run; it is discarded afterwards.
void Renderer::checkParameters (const std::vector<ParameterAssignment>& assignments)
{
    VantorelAudioProcessor processor;
    applyParameters (processor, assignments);
}

juce::String Renderer::describeParameters()
{
    VantorelAudioProcessor processor;
    juce::String text;

    // Columns are padded to fixed widths. A boolean shows default 1 when its normalised default is
    // above 0.5.
    for (auto* p : processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            text << param->paramID.paddedRight (' ', 9)
                 << param->getName (64).paddedRight (' ', 21)
                 << rangeText (*param).paddedRight (' ', 20)
                 << "default " << (param->isBoolean() ? juce::String (param->getDefaultValue() > 0.5f ? "1" : "0")
                                                     : param->getText (param->getDefaultValue(), 64))
                 << "\n";

    return text;
}

RenderReport Renderer::render (AudioInput& input, AudioOutput& output, const ProgressCallback& progress) const
{
    const int numChannels = input.getNumChannels();
    const double sampleRate = input.getSampleRate();
    const juce::int64 length = input.getLengthInSamples();
    const int blockSize = settings.blockSize;

    const auto processorOwner = makeProcessor();
    auto& processor = *processorOwner;

    // Any channel count other than 1 asks for stereo; a layout the processor refuses becomes a
    // RenderError.
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        throw RenderError ("the plug-in refuses a " + channelSet.getDescription().toStdString() + " layout");

    // Parameters are set before prepareToPlay, so preparation already sees the chosen values.
    applyParameters (processor, settings.parameters);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // The convolutions load kernels on a background thread; starting only once
    // they are live makes the output independent of thread timing.
    if (! processor.waitForKernels (settings.kernelTimeoutMilliseconds))
        throw RenderError ("the crossover filters were not ready after "
                           + std::to_string (settings.kernelTimeoutMilliseconds / 1000) + " s");

    RenderReport report;
    report.sampleRate = sampleRate;
    report.numChannels = numChannels;
    report.blockSize = blockSize;
    report.lengthInSamples = length;
    report.latencyCompensated = settings.compensateLatency;
    // A negative reported latency is clamped to 0, so skip is never negative.
    report.latencySamples = juce::jmax (0, processor.getLatencySamples());

    // The output keeps frames [skip, skip + length) of the processed stream.
    const juce::int64 skip = settings.compensateLatency ? report.latencySamples : 0;

    // Both meters receive only real frames: input before processing, output after trimming.
    LoudnessMeter inputMeter (sampleRate, numChannels), outputMeter (sampleRate, numChannels);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::int64 streamPosition = 0, inputRead = 0, written = 0;

    // Runs until the stream covers skip + length frames. With length 1000, latency 300 and block
    // 512 it needs 1300 frames, so three blocks. These write 212 frames (offset 300), then 512,
    // then 276: 1000 in all.
    while (streamPosition < skip + length)
    {
        // Reads continue past the input's end, because the latency tail needs skip more frames.
        input.readNext (block, blockSize);

        // The count of real input frames in this block: 512, 488, then 0 in the example, so
        // padding is never metered.
        const auto realInput = (int) juce::jmin ((juce::int64) blockSize, length - inputRead);

        if (realInput > 0)
        {
            inputMeter.process (block, 0, realInput);
            inputRead += realInput;
        }

        // Cleared every block so that events from one processBlock call do not carry into the
        // next.
        midi.clear();
        processor.processBlock (block, midi);

        const auto keepFrom = juce::jmax (streamPosition, skip);
        const auto keepTo = juce::jmin (streamPosition + blockSize, skip + length);

        if (keepTo > keepFrom)
        {
            // offset is non-zero only in the block where skip falls, where it drops the leading
            // latency frames.
            const auto offset = (int) (keepFrom - streamPosition);
            const auto count = (int) (keepTo - keepFrom);
            output.write (block, offset, count);
            outputMeter.process (block, offset, count);
            written += count;
        }

        streamPosition += blockSize;

        // The fraction counts written output frames, so it stays at 0 while only latency frames
        // are being discarded.
        if (progress)
            progress ((double) written / (double) length);
    }

    // Read after the last block so the report can show whether the latency changed during the
    // render.
    report.finalLatencySamples = processor.getLatencySamples();
    processor.releaseResources();

    report.inputLoudness = inputMeter.getIntegratedLoudness();
    report.outputLoudness = outputMeter.getIntegratedLoudness();
    report.inputPeak = inputMeter.getPeakDecibels();
    report.outputPeak = outputMeter.getPeakDecibels();
    return report;
}

} // namespace vantorel::render
