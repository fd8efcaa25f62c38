// The editor reads what the audio thread writes. Run under ThreadSanitizer
// (-DVANTOREL_SANITIZER=thread) these show whether those reads race, and under
// AddressSanitizer whether opening and closing the editor leaks.

#include "EditorTestSupport.h"
#include "StressSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace editor_test;

namespace
{
    /** A host's audio thread: processes blocks of a bass tone until stopped. */
    class AudioThread
    {
    public:
        explicit AudioThread (VantorelAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        int blocksProcessed() const { return blocks.load(); }

    private:
        void run()
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            double phase = 0.0;

            while (running)
            {
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto v = (float) (0.6 * std::sin (phase));
                    phase += juce::MathConstants<double>::twoPi * 55.0 / 48000.0;
                    block.setSample (0, i, v);
                    block.setSample (1, i, 0.8f * v);
                }

                processor.processBlock (block, midi);
                ++blocks;
            }
        }

        VantorelAudioProcessor& processor;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };
}

TEST (EditorThreads, OpenTickAndCloseRepeatedlyWhileAudioRuns)
{
    VantorelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    AudioThread audio (processor);

    // Fewer rounds in the sanitizer runs, where every paint is many times slower.
    for (int round = 0; round < stress::scaled (15, 2); ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> owner (processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<VantorelAudioProcessorEditor*> (owner.get());
        ASSERT_NE (editor, nullptr);
        juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (canvas);

        for (int t = 0; t < 12; ++t)
        {
            editor->timerCallback();
            editor->scrollMeter.paintEntireComponent (g, false);
            pumpMessages();
        }

        editor->paintEntireComponent (g, false);

        // A click on the meter every few rounds sends bypass across to the audio thread too.
        if (round % 3 == 2)
        {
            editor->scrollMeter.mouseDown (pressOn (editor->scrollMeter));
            pumpMessages();
        }

        const auto& meter = editor->scrollMeter;
        EXPECT_TRUE (std::isfinite (meter.netGainDb[0]) && std::isfinite (meter.netGainDb[1]));
        EXPECT_GE (meter.historyWritePos, 0);
        EXPECT_LT (meter.historyWritePos, ScrollMeter::historySize);
        EXPECT_NE (editor->inputLufsDisplay.text, "");

        owner.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    EXPECT_GT (audio.blocksProcessed(), 0);
}
