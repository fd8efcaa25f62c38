#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

// JUCE's own message-loop step; declared here because modal loops are off in
// this build, so MessageManager::runDispatchLoopUntil does not exist.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace editor_test
{
    /** Delivers every message already posted (and those they post in turn). */
    inline void pumpMessages()
    {
       #if JUCE_MAJOR_VERSION >= 8
        while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
       #else
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
       #endif
    }

    /** A left-button press at (x, y) on a component, as the mouse would deliver it. */
    inline juce::MouseEvent pressOn (juce::Component& c, float x = 10.0f, float y = 10.0f)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                 &c, &c, now, { x, y }, now, 1, false };
    }

    /** Paints a component alone (no parents) into a transparent image at 1x. */
    inline juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    inline void setParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    inline juce::AudioProcessor::BusesLayout monoLayout()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        return layout;
    }

    /** A processor with an open editor, as a host holds them. */
    struct EditorFixture : ::testing::Test
    {
        VantorelAudioProcessor processor;
        std::unique_ptr<VantorelAudioProcessorEditor> editor;

        void openEditor()
        {
            editor.reset (dynamic_cast<VantorelAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            ASSERT_NE (editor, nullptr);
            // Ticks are driven by hand, so cadences can be counted.
            editor->stopTimer();
        }

        void SetUp() override { openEditor(); }
        void TearDown() override { editor.reset(); pumpMessages(); }

        void tick (int times = 1)
        {
            for (int i = 0; i < times; ++i)
                editor->timerCallback();
        }

        /** The meter click, delivered as the message loop would deliver it. */
        void clickMeter()
        {
            editor->scrollMeter.mouseDown (pressOn (editor->scrollMeter));
            pumpMessages();
        }
    };
}
