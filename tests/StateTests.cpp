/*
 * Checks that the processor's saved state round-trips exactly and that setStateInformation copes
 * with data it must not trust. The helpers read every ranged parameter in its own units, set all
 * parameters from a seeded Random, and capture getStateInformation into a MemoryBlock. Each test
 * compares those value maps or blocks before and after a restore. The bad inputs range from empty,
 * truncated or random bytes to wrong or unwrapped XML and single bad values. Each must leave
 * values unchanged, clamped or at defaults, with every normalised value finite and within 0 to 1.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Values = std::map<juce::String, float>;

// Parameters that are not RangedAudioParameter are skipped, so map comparisons cover only ranged
// ones.
Values currentValues (VantorelAudioProcessor& p)
{
    Values values;

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());

    return values;
}

// Taking the caller's Random means a fixed seed gives the same values on every run.
void setAll (VantorelAudioProcessor& p, juce::Random& random)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (random.nextFloat());
}

juce::MemoryBlock stateOf (VantorelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void expectAllInRange (VantorelAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        // Checking the normalised value catches NaN and out-of-range results alike; the name, cut
        // to 100 characters, labels the failure.
        const auto v = param->getValue();
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << param->getName (100);
    }
}

juce::MemoryBlock binaryXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (xmlText);
    // A parse failure is recorded here, so only well-formed text can pass through this helper.
    EXPECT_NE (xml, nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Text in the binary wrapper as written, without parsing it first.
juce::MemoryBlock wrapped (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // The header int and UTF-8 byte count are written by hand, followed by the bytes and a zero,
    // so text the parser would choke on still reaches setStateInformation.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
}

TEST (State, RoundTripsEveryParameterExactly)
{
    juce::Random random (42);

    for (int trial = 0; trial < 20; ++trial)
    {
        VantorelAudioProcessor source;
        setAll (source, random);
        const auto saved = stateOf (source);

        VantorelAudioProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());

        EXPECT_EQ (currentValues (restored), currentValues (source));
        // Comparing blocks as well as values requires that writing a restored state reproduces the
        // saved bytes exactly.
        EXPECT_EQ (stateOf (restored), saved) << "a restored state must be written back byte for byte";
    }
}

TEST (State, DataThatIsNotOurStateChangesNothing)
{
    juce::Random random (7);
    VantorelAudioProcessor reference;
    setAll (reference, random);
    const auto good = stateOf (reference);

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back();                                               // empty
    bad.emplace_back (good.getData(), good.getSize() / 2);            // truncated
    bad.emplace_back (good.getData(), 9);                             // header only

    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    bad.push_back (noise);

    bad.push_back (binaryXml ("<OtherPlugin><PARAM id=\"comp\" value=\"3\"/></OtherPlugin>"));
    const char rawXml[] = "<PARAMETERS><PARAM id=\"comp\" value=\"3\"/></PARAMETERS>";
    bad.emplace_back (rawXml, sizeof (rawXml));                       // XML without the binary wrapper

    // A processing instruction followed by text inside an element: the framework's
    // reader would never return from it.
    bad.push_back (wrapped ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<PARAMETERS><?x?>text<PARAM id=\"comp\" value=\"3\"/></PARAMETERS>"));

    // Each bad block goes to a fresh processor holding its own random values, so an unchanged map
    // shows the block was ignored rather than reset to defaults.
    for (const auto& block : bad)
    {
        VantorelAudioProcessor processor;
        setAll (processor, random);
        const auto before = currentValues (processor);

        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (currentValues (processor), before);
    }

    VantorelAudioProcessor processor;
    // A null pointer with a nonzero size must not be read; only the range is checked afterwards.
    processor.setStateInformation (nullptr, 100);
    expectAllInRange (processor);
}

TEST (State, BadValuesInsideAStateAreClampedOrSkipped)
{
    VantorelAudioProcessor processor;
    const auto defaults = currentValues (processor);

    const auto block = binaryXml ("<PARAMETERS>"
                                  "<PARAM id=\"comp\" value=\"250\"/>"
                                  "<PARAM id=\"attack\" value=\"-4\"/>"
                                  "<PARAM id=\"release\" value=\"nan\"/>"
                                  "<PARAM id=\"floor\" value=\"abc\"/>"
                                  "<PARAM id=\"compmix\" value=\"12abc\"/>"
                                  "<PARAM id=\"sat\" value=\"inf\"/>"
                                  "<PARAM id=\"satmix\" value=\"40\"/>"
                                  "<PARAM id=\"XOfreq\" value=\"1e30\"/>"
                                  "<PARAM id=\"solo\" value=\"7\"/>"
                                  "<PARAM id=\"unknown\" value=\"1\"/>"
                                  "<PARAM value=\"1\"/>"
                                  "</PARAMETERS>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    const auto values = currentValues (processor);
    // comp 250 clamps to its maximum of 100 and attack -4 to its minimum of 0.1. nan, abc, 12abc
    // and inf are rejected and leave the defaults. XOfreq 1e30 clamps to 300 and solo 7 to 1. The
    // unknown id and the PARAM with no id change nothing.
    EXPECT_FLOAT_EQ (values.at ("comp"), 100.0f);
    EXPECT_FLOAT_EQ (values.at ("attack"), 0.1f);
    EXPECT_FLOAT_EQ (values.at ("release"), defaults.at ("release"));
    EXPECT_FLOAT_EQ (values.at ("floor"), defaults.at ("floor"));
    EXPECT_FLOAT_EQ (values.at ("compmix"), defaults.at ("compmix"));
    EXPECT_FLOAT_EQ (values.at ("sat"), defaults.at ("sat"));
    EXPECT_FLOAT_EQ (values.at ("satmix"), 40.0f);
    EXPECT_FLOAT_EQ (values.at ("XOfreq"), 300.0f);
    EXPECT_FLOAT_EQ (values.at ("solo"), 1.0f);
    expectAllInRange (processor);
}

TEST (State, RandomCorruptionNeverLeavesAParameterOutOfRange)
{
    juce::Random random (99);
    VantorelAudioProcessor source;
    const auto good = stateOf (source);

    for (int trial = 0; trial < 300; ++trial)
    {
        // Each trial overwrites 1 to 8 random bytes of the default state, anywhere in the header
        // or XML. Which values survive is unpredictable, so only the range is checked.
        auto block = good;
        const int flips = 1 + random.nextInt (8);

        for (int f = 0; f < flips; ++f)
            block[(size_t) random.nextInt ((int) block.getSize())] = (char) random.nextInt (256);

        VantorelAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        expectAllInRange (processor);
    }
}
