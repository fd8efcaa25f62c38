/*
 * Checks the processor's host-visible parameters against fixed expectations: IDs, names, order,
 * ranges, skews, defaults, value texts, text parsing, snapping to intervals, and the two switches
 * that drive atomic flags. Each test builds its own VantorelAudioProcessor, so no parameter state
 * carries from one test to the next. The float rows of parameterTable are the reference for ranges
 * and texts, while the boolean switches solo and bypass are checked on their own.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One row per float parameter: its range in plain units, its default, the text shown for that
// default, and the default's normalised position. For example, attack 65 on 0.1 to 75 with skew
// 0.6 gives (64.9 / 74.9)^0.6 ≈ 0.9176, and XOfreq 73 on 50 to 300 with skew 0.5 gives sqrt (23 /
// 250) ≈ 0.3033.
struct ParameterRow
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* defaultText;
    float normalisedDefault;
};

// The host-visible parameter set, in host index order.
const ParameterRow parameterTable[] = {
    { "comp",    "Compression",         0.0f,  100.0f, 1.0f, 1.0f, 55.0f, "55%",    0.55f },
    { "attack",  "Attack",              0.1f,  75.0f,  0.1f, 0.6f, 65.0f, "65.0ms", 0.9176f },
    { "release", "Release",             10.0f, 300.0f, 0.2f, 0.6f, 62.0f, "62.0ms", 0.3566f },
    { "floor",   "Range",               0.0f,  6.0f,   0.1f, 1.0f, 1.5f,  "1.5dB",  0.25f },
    { "compmix", "Dynamics Mix",        0.0f,  100.0f, 1.0f, 1.0f, 33.0f, "33%",    0.33f },
    { "sat",     "Saturation",          0.0f,  100.0f, 1.0f, 1.0f, 50.0f, "50%",    0.5f },
    { "satmix",  "Saturation Mix",      0.0f,  100.0f, 1.0f, 1.0f, 33.0f, "33%",    0.33f },
    { "XOfreq",  "Crossover Frequency", 50.0f, 300.0f, 1.0f, 0.5f, 73.0f, "73Hz",   0.3033f },
};

// Looks up a parameter by ID through the processor's value-tree state and records a failure naming
// the ID when the lookup returns null.
juce::RangedAudioParameter& parameter (VantorelAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}
}

TEST (Parameters, HostSeesTenParametersInTableOrder)
{
    VantorelAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Ten parameters: the eight float rows of the table plus the two switches.
    ASSERT_EQ (params.size(), 10);

    const char* ids[] = { "comp", "attack", "release", "floor", "compmix", "sat", "satmix", "XOfreq", "solo", "bypass" };
    const char* names[] = { "Compression", "Attack", "Release", "Range", "Dynamics Mix", "Saturation",
                            "Saturation Mix", "Crossover Frequency", "Solo Bass", "Bypass" };

    for (int i = 0; i < 10; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), ids[i]);
        EXPECT_EQ (ranged->getName (100), names[i]);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (ranged->getVersionHint(), 0);
    }

    EXPECT_EQ (processor.parameters.state.getType().toString(), "PARAMETERS");
}

TEST (Parameters, FloatRangesDefaultsAndTexts)
{
    VantorelAudioProcessor processor;

    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (&parameter (processor, row.id));
        ASSERT_NE (param, nullptr);

        const auto& range = param->range;
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_FLOAT_EQ (param->get(), row.defaultValue);
        // The cast to the base class reaches its getDefaultValue, which returns the normalised
        // default that is compared with the table's value.
        EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), row.normalisedDefault, 1e-4f);
        EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText);
    }
}

TEST (Parameters, ValueTextsAtTheEdgesOfTheRanges)
{
    VantorelAudioProcessor processor;
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "attack", 0.1f, "0.1ms" }, { "release", 300.0f, "300.0ms" }, { "floor", 0.0f, "0.0dB" },
        { "XOfreq", 300.0f, "300Hz" }, { "comp", 100.0f, "100%" }, { "attack", 75.0f, "75.0ms" },
    };

    for (const auto& c : cases)
    {
        auto& param = parameter (processor, c.id);
        // Each edge value is normalised first, because getText takes a 0 to 1 value. For example,
        // attack 0.1 normalises to 0 and must read "0.1ms".
        EXPECT_EQ (param.getText (param.convertTo0to1 (c.value), 1024), c.text) << c.id;
    }
}

TEST (Parameters, TypedTextIsReadByTheFrameworkDefault)
{
    VantorelAudioProcessor processor;
    auto& release = parameter (processor, "release");

    EXPECT_FLOAT_EQ (release.convertFrom0to1 (release.getValueForText ("120ms")), 120.0f);
    // Text with no number maps to the range start, and an out-of-range number clamps to the end:
    // "no number" gives release's minimum of 10, and "9999" gives its maximum of 300.
    EXPECT_FLOAT_EQ (release.convertFrom0to1 (release.getValueForText ("no number")), 10.0f);
    EXPECT_FLOAT_EQ (release.convertFrom0to1 (release.getValueForText ("9999")), 300.0f);

    // Every value text reads back as the value it shows.
    for (const auto& row : parameterTable)
    {
        auto& param = parameter (processor, row.id);

        // Steps through 17 normalised points (0, 0.0625 ... 1). Each text must read back within
        // just over half an interval, which is the most that rounding to the shown step can move
        // it.
        for (float n = 0.0f; n <= 1.0f; n += 0.0625f)
        {
            const auto text = param.getText (n, 1024);
            EXPECT_NEAR (param.convertFrom0to1 (param.getValueForText (text)), param.convertFrom0to1 (n),
                         row.interval * 0.51f) << row.id << " " << text;
        }
    }
}

TEST (Parameters, ValuesSnapToTheirInterval)
{
    VantorelAudioProcessor processor;
    struct Case { const char* id; float requested, snapped; };
    // Each request lies between steps. Release steps by 0.2 from 10, so 100.29 snaps to 100.2;
    // floor uses a 0.1 grid, so 2.26 snaps to 2.3.
    const Case cases[] = { { "release", 100.29f, 100.2f }, { "attack", 10.04f, 10.0f }, { "floor", 2.26f, 2.3f },
                           { "comp", 54.6f, 55.0f }, { "XOfreq", 120.4f, 120.0f } };

    for (const auto& c : cases)
    {
        auto& param = parameter (processor, c.id);
        param.setValueNotifyingHost (param.convertTo0to1 (c.requested));
        EXPECT_NEAR (param.convertFrom0to1 (param.getValue()), c.snapped, 1e-3f) << c.id;
    }
}

TEST (Parameters, SwitchesDefaultOffWithFrameworkTexts)
{
    VantorelAudioProcessor processor;

    for (auto* id : { "solo", "bypass" })
    {
        auto* param = dynamic_cast<juce::AudioParameterBool*> (&parameter (processor, id));
        ASSERT_NE (param, nullptr);
        EXPECT_FALSE (param->get());
        // The expected text comes from a freshly built framework bool parameter, so the test
        // follows the framework's own wording for off.
        EXPECT_EQ (param->getCurrentValueAsText(), juce::AudioParameterBool (juce::ParameterID { "x", 0 }, "x", false)
                                                       .getCurrentValueAsText());
    }

    // At defaults the solo flag is 0 and processingActive is 1, which matches both switches being
    // off.
    EXPECT_EQ (processor.solo.load(), 0);
    EXPECT_EQ (processor.processingActive.load(), 1);
}

TEST (Parameters, SwitchesReachTheProcessorFlags)
{
    VantorelAudioProcessor processor;
    // Turning bypass on clears processingActive, and turning solo on sets the solo flag. Turning
    // bypass off again brings processingActive back to 1.
    parameter (processor, "bypass").setValueNotifyingHost (1.0f);
    parameter (processor, "solo").setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.processingActive.load(), 0);
    EXPECT_EQ (processor.solo.load(), 1);

    parameter (processor, "bypass").setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.processingActive.load(), 1);
}
