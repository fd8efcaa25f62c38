#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Where the editor's children sit for a given window size.

    Every coordinate is a fixed fraction of the width W or height H, computed in
    single precision and truncated toward zero, so the printed captions of the
    background artwork (made by tools/artwork from this same function) line up
    with the controls.
*/
struct EditorLayout
{
    juce::Rectangle<int> scrollMeter, inputLufsDisplay, outputLufsDisplay;
    juce::Rectangle<int> compKnob, attackKnob, releaseKnob, rangeKnob, compMixKnob;
    juce::Rectangle<int> satKnob, satMixKnob;
    juce::Rectangle<int> crossoverSlider, soloButton;

    static constexpr int editorWidth = 534;
    static constexpr int editorHeight = 327;

    static EditorLayout forSize (int width, int height) noexcept
    {
        const auto W = (float) width;
        const auto H = (float) height;
        const auto t = [] (float v) { return (int) v; };

        // Knobs of a row are centred vertically on one line.
        const auto knob = [&] (float xFraction, float rowLine, float sizeFraction)
        {
            const auto size = t (sizeFraction * W);
            return juce::Rectangle<int> (t (xFraction * W), t (rowLine - sizeFraction * 0.5f * W), size, size);
        };

        const auto compRow = 0.34f * H;
        const auto satRow = 0.878f * H;

        EditorLayout l;
        l.scrollMeter       = { t (0.028f * W), t (0.46f * H),  t (0.946f * W), t (0.295f * H) };
        l.inputLufsDisplay  = { t (0.551f * W), t (0.871f * H), t (0.095f * W), t (0.05f * H) };
        l.outputLufsDisplay = { t (0.652f * W), t (0.871f * H), t (0.095f * W), t (0.05f * H) };
        l.compKnob    = knob (0.008f,  compRow, 0.16f);
        l.attackKnob  = knob (0.3605f, compRow, 0.095f);
        l.releaseKnob = knob (0.5085f, compRow, 0.095f);
        l.rangeKnob   = knob (0.6615f, compRow, 0.095f);
        l.compMixKnob = knob (0.8325f, compRow, 0.095f);
        l.satKnob     = knob (0.008f,  satRow,  0.16f);
        l.satMixKnob  = knob (0.8325f, satRow,  0.095f);
        l.crossoverSlider = { t (0.039f * W), t (0.692f * H), t (0.25f * W), t (0.06f * H) };

        const auto cx = t (0.34f * W), cy = t (0.723f * H);
        const auto w = t (0.072f * W), h = t (0.045f * H);
        l.soloButton = { t ((float) cx - (float) w * 0.5f), t ((float) cy - (float) h * 0.5f), w, h };
        return l;
    }
};
