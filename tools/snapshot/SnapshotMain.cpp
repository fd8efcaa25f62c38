// Paints the editor, attached to a processor that has just played the demo loop,
// into PNG files at 1x and 2x scale. Needs no display.
//
//   vantorel-snapshot <output directory>   (writes editor.png and editor@2x.png)

#include "DemoSignal.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace
{
    constexpr double sampleRate = vantorel::render::DemoSignal::sampleRate;
    constexpr int blockSize = 256;
    constexpr double secondsPlayed = 6.1;

    bool writePng (juce::Component& editor, float scale, const juce::File& file)
    {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        const auto ok = out.openedOk() && png.writeImageToStream (image, out);
        std::printf ("%s %s (%d x %d)\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
        return ok;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    outDir.createDirectory();

    VantorelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> owner (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<VantorelAudioProcessorEditor*> (owner.get());

    if (editor == nullptr)
        return 1;

    // Play the demo, ticking the editor every 16 ms of audio as its timer would,
    // and painting the meter so its scale follows the compressor.
    const auto demo = vantorel::render::DemoSignal::make();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Image meterCanvas (juce::Image::ARGB, editor->scrollMeter.getWidth(), editor->scrollMeter.getHeight(), true);
    const auto samplesPerTick = (int) (sampleRate * VantorelAudioProcessorEditor::timerIntervalMs / 1000.0);
    const auto totalSamples = juce::jmin (demo.getNumSamples(), (int) (sampleRate * secondsPlayed)) / blockSize * blockSize;
    int sinceTick = 0;

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, demo, ch, start, blockSize);

        // The first block builds the crossover kernels; let them load once
        // (waiting again before every block would reset the convolutions).
        if (start == blockSize)
            processor.waitForKernels (10000);
        processor.processBlock (block, midi);

        sinceTick += blockSize;
        if (sinceTick >= samplesPerTick)
        {
            sinceTick -= samplesPerTick;
            editor->timerCallback();
            juce::Graphics g (meterCanvas);
            editor->scrollMeter.paintEntireComponent (g, false);
        }
    }

    bool ok = writePng (*editor, 1.0f, outDir.getChildFile ("editor.png"));
    ok &= writePng (*editor, 2.0f, outDir.getChildFile ("editor@2x.png"));
    return ok ? 0 : 1;
}
