#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/**
    A small model of the AAX registration that a scanning host performs.

    The AAX SDK is not part of this build, so this mirrors the sequence the
    framework's AAX client runs when a host calls the bundle's registration
    entry point: it creates a processor, describes one effect with its names
    and category, adds one component per accepted main-bus layout carrying the
    plug-in's codes and IDs, and files the effect in the host's collection.
    Tests drive it with a recording collection to see what a host would list.
*/
namespace aax
{
    /** The stem formats the AAX client offers, in its order. */
    enum class StemFormat
    {
        none, mono, stereo, lcr, lcrs, quad, fivePointZero, fivePointOne, sixPointZero, sixPointOne,
        sevenPointZeroSdds, sevenPointOneSdds, sevenPointZeroDts, sevenPointOneDts,
        sevenPointZeroPointTwo, sevenPointOnePointTwo, ambisonics1, ambisonics2, ambisonics3
    };

    juce::AudioChannelSet channelSetFor (StemFormat format);
    const std::vector<StemFormat>& offeredStemFormats();

    struct ComponentDescriptor
    {
        StemFormat inputFormat = StemFormat::none;
        StemFormat outputFormat = StemFormat::none;
        juce::uint32 manufacturerId = 0;
        juce::uint32 productId = 0;
        bool canBypass = false;
        juce::int32 pluginIdNative = 0;
        juce::int32 pluginIdAudioSuite = 0;
        bool hasSideChainInput = false;
    };

    struct EffectDescriptor
    {
        juce::StringArray names;
        std::vector<juce::uint32> categories;
        bool hasEditorFactory = false;
        bool hasProcessorFactory = false;
        std::vector<ComponentDescriptor> components;
    };

    /** What the host hands the plug-in to describe itself into. */
    class Collection
    {
    public:
        virtual ~Collection() = default;
        virtual EffectDescriptor* newDescriptor() = 0;
        virtual void addEffect (const juce::String& identifier, EffectDescriptor* descriptor) = 0;
        virtual void setManufacturerName (const juce::String& name) = 0;
        virtual void addPackageName (const juce::String& name) = 0;
        virtual void setPackageVersion (juce::uint32 version) = 0;
        virtual void trace (const juce::String& message) = 0;
    };

    /** The plug-in's identity as compiled into the registration. */
    struct Identity
    {
        juce::String name, description, manufacturer, effectIdentifier;
        juce::uint32 manufacturerId, productId, category, packageVersion;
        bool canBypass;
    };

    const Identity& identity();

    /** Runs the registration sequence; returns false when it failed (the failure is traced). */
    bool registerPlugin (Collection& collection);
}
