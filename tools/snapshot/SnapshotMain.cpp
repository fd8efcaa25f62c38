// Paints the editor, attached to a processor that has just played a bass loop,
// into PNG files at 1x and 2x scale. Needs no display.
//
//   vantorel-snapshot <output directory>   (writes editor.png and editor@2x.png)

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** Four-on-the-floor kick under an eighth-note bass line at 120 BPM, with a
        little width so the side channel has something to show. */
    float bassLoop (double t, int channel)
    {
        const double beat = 0.5, eighth = 0.25;
        const double sinceBeat = std::fmod (t, beat);
        const double sinceEighth = std::fmod (t, eighth);
        static constexpr double notes[] { 41.20, 41.20, 49.00, 41.20, 55.00, 41.20, 73.42, 61.74 };
        const double f = notes[(int) (t / eighth) % 8];

        const double kick = std::sin (twoPi * (45.0 * sinceBeat + 3.15 * (1.0 - std::exp (-sinceBeat / 0.03))))
                          * std::exp (-sinceBeat / 0.25);
        const double gate = sinceEighth < 0.2 ? 1.0 : std::exp (-(sinceEighth - 0.2) / 0.01);
        const double bass = std::tanh (1.8 * std::sin (twoPi * f * t)) * std::min (1.0, sinceEighth / 0.005) * gate;
        const double width = 0.12 * std::sin (twoPi * f * 2.01 * t + (channel == 0 ? 0.0 : 1.3));
        return (float) (0.5 * kick + 0.28 * bass + 0.3 * width);
    }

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

    // Play the loop, ticking the editor every 16 ms of audio as its timer would,
    // and painting the meter so its scale follows the compressor.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Image meterCanvas (juce::Image::ARGB, editor->scrollMeter.getWidth(), editor->scrollMeter.getHeight(), true);
    const auto samplesPerTick = (int) (sampleRate * VantorelAudioProcessorEditor::timerIntervalMs / 1000.0);
    const auto totalSamples = (int) (sampleRate * 6.1);
    int sinceTick = 0;

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, bassLoop ((start + i) / sampleRate, ch));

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
