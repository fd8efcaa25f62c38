#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Oscilloscope of the processed low band: per channel, the last 299 slots of
    a 600-slot min/max history drawn as thin bars, newest at the right, locked
    to a falling zero crossing. Each trace's height and opacity follow the
    compressor's net gain on a slowly tracking scale. A click anywhere sends a
    change message (the editor answers by toggling bypass).

    The meter holds no history: its owner points it at the arrays, copies the
    write position and net gains in, and repaints. Message thread only.
*/
class ScrollMeter : public juce::Component,
                    public juce::ChangeBroadcaster
{
public:
    static constexpr int historySize = 600;
    static constexpr int slotsShown = 299;
    static constexpr int triggerSearchSlots = 140;

    ScrollMeter();
    ~ScrollMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The k (0 ... -triggerSearchSlots) of the newest falling zero crossing of the
        slot maxima before write position w; -triggerSearchSlots when there is none. */
    static int findTrigger (const float* maxima, int w) noexcept;

    /** Widens the scale at once to a new extreme, relaxes it slowly, and glides
        the drawn scale after it; positive gains are first squeezed (in place). */
    void trackScale();

    int bypassed = 0;
    float netGainDb[2] { 0.0f, 0.0f };
    float scaleHigh = 2.0f;
    float scaleLow = -2.0f;
    float targetHigh = 2.0f;
    float targetLow = -2.0f;
    const float* maxHistory[2] { nullptr, nullptr };
    const float* minHistory[2] { nullptr, nullptr };
    juce::Colour channelColours[2] { juce::Colour (0xbfc200ff), juce::Colour (0xbf00a8ff) };
    int historyWritePos = 0;
    int numChannels = 1;
    juce::Typeface::Ptr typeface;
    juce::Image overlayImage;

private:
    int channelsDrawn() const noexcept { return juce::jlimit (0, 2, numChannels); }
    void drawLabels (juce::Graphics&, float W, float H) const;
    void drawTrace (juce::Graphics&, int ch, float W, float H) const;
    void drawBypassVeil (juce::Graphics&, float W, float H) const;
    void drawGlass (juce::Graphics&, float W, float H) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollMeter)
};
