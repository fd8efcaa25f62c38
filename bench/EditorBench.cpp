// The editor's work per 16 ms timer tick while audio runs: the tick itself
// (scope hand-over, texts) and painting what it marked dirty, into an image, as
// the window would repaint it: the meter every tick, and every fourth tick one
// of the two readouts as well.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
/** range (0): 0 = a tick that repaints the meter, 1 = one that also repaints a readout;
    range (1): the display scale in per cent (100 or 200). */
void editorTick (benchmark::State& state)
{
    const bool withReadout = state.range (0) != 0;
    const float scale = (float) state.range (1) / 100.0f;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    juce::ScopedJuceInitialiser_GUI gui;
    VantorelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    std::unique_ptr<juce::AudioProcessorEditor> owner (processor.createEditorIfNeeded());
    auto& editor = dynamic_cast<VantorelAudioProcessorEditor&> (*owner);
    auto& timer = static_cast<juce::Timer&> (editor);

    juce::AudioBuffer<float> audio (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto playTick = [&] {
        // 16 ms of bass, as the audio thread would have run between two ticks.
        for (int done = 0; done < (int) (rate * 0.016); done += block)
        {
            for (int i = 0; i < block; ++i, phase += 55.0 / rate)
            {
                const auto v = (float) (0.5 * std::sin (6.283185307179586 * phase) * (1.0 + 0.5 * std::sin (0.7 * phase)));
                audio.setSample (0, i, v);
                audio.setSample (1, i, 0.8f * v);
            }
            processor.processBlock (audio, midi);
        }
    };

    // A few seconds in, so the meter's history is full.
    for (int t = 0; t < 200; ++t)
    {
        playTick();
        timer.timerCallback();
    }

    juce::Image canvas (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                        juce::roundToInt ((float) editor.getHeight() * scale), true);
    int tick = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        // Advance to the kind of tick measured: the fourth tick repaints a readout.
        do
        {
            playTick();
            ++tick;
            if ((tick % 4 == 0) != withReadout)
                timer.timerCallback();
        } while ((tick % 4 == 0) != withReadout);
        state.ResumeTiming();

        timer.timerCallback();

        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        juce::RectangleList<int> dirty (editor.scrollMeter.getBoundsInParent());
        if (withReadout)
        {
            dirty.add (editor.inputLufsDisplay.getBoundsInParent());
            dirty.add (editor.outputLufsDisplay.getBoundsInParent());
        }
        g.reduceClipRegion (dirty);
        editor.paintEntireComponent (g, true);
    }
}
}

BENCHMARK (editorTick)
    ->ArgNames ({ "readout", "scale" })
    ->ArgsProduct ({ { 0, 1 }, { 100, 200 } })
    ->Unit (benchmark::kMicrosecond);
