/*
 * Checks what registerPlugin reports to a scanning host, through a collection that records every
 * call. One test reads the single registered effect: its identifier, names, category, factories,
 * manufacturer, package names and version. Another checks its two components, mono and stereo, for
 * fixed manufacturer and product IDs, bypass without side-chain, and four distinct plug-in IDs.
 * The last makes descriptor creation throw and expects false, the exception message traced, and
 * nothing registered.
 */
#include "AaxRegistration.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// A host's collection that records what the plug-in registers.
class RecordingCollection : public aax::Collection
{
public:
    // The descriptors stay owned here. Each sits in its own heap object, so a pointer returned
    // earlier stays valid when the vector grows.
    aax::EffectDescriptor* newDescriptor() override
    {
        descriptors.push_back (std::make_unique<aax::EffectDescriptor>());
        return descriptors.back().get();
    }

    void addEffect (const juce::String& identifier, aax::EffectDescriptor* descriptor) override
    {
        effects.push_back ({ identifier, descriptor });
    }

    void setManufacturerName (const juce::String& name) override { manufacturer = name; }
    void addPackageName (const juce::String& name) override { packageNames.add (name); }
    void setPackageVersion (juce::uint32 v) override { version = v; }
    void trace (const juce::String& message) override { traces.add (message); }

    std::vector<std::unique_ptr<aax::EffectDescriptor>> descriptors;
    std::vector<std::pair<juce::String, aax::EffectDescriptor*>> effects;
    juce::String manufacturer;
    juce::StringArray packageNames, traces;
    juce::uint32 version = 0;
};

// Packs four characters into one word, with the first character in the top byte and the last in
// the bottom byte.
constexpr juce::uint32 fourCC (const char (&c)[5])
{
    return ((juce::uint32) (unsigned char) c[0] << 24) | ((juce::uint32) (unsigned char) c[1] << 16)
         | ((juce::uint32) (unsigned char) c[2] << 8) | (juce::uint32) (unsigned char) c[3];
}
}

TEST (AaxRegistration, ScanningHostListsOneDynamicsEffect)
{
    RecordingCollection host;
    ASSERT_TRUE (aax::registerPlugin (host));
    EXPECT_TRUE (host.traces.isEmpty());

    ASSERT_EQ (host.effects.size(), 1u);
    EXPECT_EQ (host.effects[0].first, "com.Quellmoor.Vantorel");

    const auto& effect = *host.effects[0].second;
    EXPECT_EQ (effect.names, juce::StringArray ("Vantorel"));
    EXPECT_EQ (effect.categories, std::vector<juce::uint32> { 2u });
    EXPECT_TRUE (effect.hasEditorFactory);
    EXPECT_TRUE (effect.hasProcessorFactory);

    EXPECT_EQ (host.manufacturer, "Quellmoor");
    EXPECT_EQ (host.packageNames, juce::StringArray ("Vantorel", "Vantorel"));
    EXPECT_EQ (host.version, 0x10004u);
}

TEST (AaxRegistration, OneComponentPerAcceptedLayoutWithDistinctIds)
{
    RecordingCollection host;
    ASSERT_TRUE (aax::registerPlugin (host));
    const auto& components = host.effects.at (0).second->components;

    ASSERT_EQ (components.size(), 2u);
    EXPECT_EQ (components[0].inputFormat, aax::StemFormat::mono);
    EXPECT_EQ (components[0].outputFormat, aax::StemFormat::mono);
    EXPECT_EQ (components[1].inputFormat, aax::StemFormat::stereo);
    EXPECT_EQ (components[1].outputFormat, aax::StemFormat::stereo);

    std::set<juce::int32> ids;

    for (const auto& c : components)
    {
        EXPECT_EQ (c.manufacturerId, fourCC ("Manu"));
        EXPECT_EQ (c.manufacturerId, 0x4D616E75u);
        EXPECT_EQ (c.productId, fourCC ("Es9h"));
        EXPECT_EQ (c.productId, 0x45733968u);
        EXPECT_TRUE (c.canBypass);
        EXPECT_FALSE (c.hasSideChainInput);
        ids.insert (c.pluginIdNative);
        ids.insert (c.pluginIdAudioSuite);
    }

    // Each component gives two IDs, so two components give four; a set of four means none of them
    // repeats.
    EXPECT_EQ (ids.size(), 4u) << "native and AudioSuite IDs differ per layout";
}

TEST (AaxRegistration, FailureIsTracedAndReported)
{
    // Makes the first descriptor request fail, so registerPlugin must catch the exception itself,
    // trace its message and report failure.
    struct ThrowingCollection : RecordingCollection
    {
        aax::EffectDescriptor* newDescriptor() override { throw std::runtime_error ("out of descriptors"); }
    };

    ThrowingCollection host;
    EXPECT_FALSE (aax::registerPlugin (host));
    EXPECT_EQ (host.traces, juce::StringArray ("AAXRegisterPlugin exception caught: out of descriptors"));
    // No effect may stay registered after the failure.
    EXPECT_TRUE (host.effects.empty());
}
