/*
 * Describes the plug-in to a host collection in an AAX-like way. registerPlugin asks the
 * collection for a descriptor, builds a processor through createPluginFilter, and lets
 * describeEffect fill in the names, one category and one component for each pair of offered stem
 * formats whose main-bus layout the processor accepts. Each component carries the compiled
 * identity codes and two plug-in IDs for that layout. identity and offeredStemFormats each build a
 * function-local static on their first call. Any exception is traced to the collection, and
 * registration then reports false.
 */
#include "AaxRegistration.h"

#include <exception>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace aax
{
namespace
{
    // The JUCE major version decides where the ID comes from. From version 8 on it comes from the
    // processor's AAX client extensions, which are reached through a const_cast on the processor.
    juce::int32 pluginIdFor (const juce::AudioProcessor& processor, const juce::AudioProcessor::BusesLayout& layout,
                             bool forAudioSuite)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return const_cast<juce::AudioProcessor&> (processor).getAAXClientExtensions()
                   .getPluginIDForMainBusConfig (layout.getMainInputChannelSet(), layout.getMainOutputChannelSet(),
                                                 forAudioSuite);
       #else
        return processor.getAAXPluginIDForMainBusConfig (layout.getMainInputChannelSet(),
                                                         layout.getMainOutputChannelSet(), forAudioSuite);
       #endif
    }

    // Both IDs are asked for the same layout, once for native and once for AudioSuite.
    // hasSideChainInput counts the input buses the processor has now; the tested layout is never
    // applied to the processor.
    ComponentDescriptor describeComponent (const juce::AudioProcessor& processor, StemFormat in, StemFormat out,
                                           const juce::AudioProcessor::BusesLayout& layout)
    {
        ComponentDescriptor component;
        component.inputFormat = in;
        component.outputFormat = out;
        component.manufacturerId = identity().manufacturerId;
        component.productId = identity().productId;
        component.canBypass = identity().canBypass;
        component.pluginIdNative = pluginIdFor (processor, layout, false);
        component.pluginIdAudioSuite = pluginIdFor (processor, layout, true);
        component.hasSideChainInput = processor.getBusCount (true) > 1;
        return component;
    }

    void describeEffect (EffectDescriptor& descriptor, juce::AudioProcessor& processor)
    {
        // The identity name goes in front so it is listed first. The case-sensitive
        // removeDuplicates then drops any later alternate that exactly equals it.
        auto names = processor.getAlternateDisplayNames();
        names.insert (0, identity().name);
        names.removeDuplicates (false);
        descriptor.names = names;

        descriptor.categories.push_back (identity().category);
        descriptor.hasEditorFactory = true;
        descriptor.hasProcessorFactory = true;

        // Input is the outer loop and output the inner, so components follow that order, starting
        // with mono to mono. none is not offered, so neither main bus is ever disabled.
        for (auto in : offeredStemFormats())
        {
            for (auto out : offeredStemFormats())
            {
                // Each trial starts from the current layout, so any other bus, such as a
                // side-chain, keeps its set. Only the main input and output are replaced.
                auto layout = processor.getBusesLayout();
                layout.getChannelSet (true, 0) = channelSetFor (in);
                layout.getChannelSet (false, 0) = channelSetFor (out);

                if (processor.checkBusesLayoutSupported (layout))
                    descriptor.components.push_back (describeComponent (processor, in, out, layout));
            }
        }
    }
}

// Every enumerator has its own case. For example, ambisonics2 gives a second-order ambisonic set
// of 9 channels.
juce::AudioChannelSet channelSetFor (StemFormat format)
{
    using Set = juce::AudioChannelSet;

    switch (format)
    {
        case StemFormat::none:                   return Set::disabled();
        case StemFormat::mono:                   return Set::mono();
        case StemFormat::stereo:                 return Set::stereo();
        case StemFormat::lcr:                    return Set::createLCR();
        case StemFormat::lcrs:                   return Set::createLCRS();
        case StemFormat::quad:                   return Set::quadraphonic();
        case StemFormat::fivePointZero:          return Set::create5point0();
        case StemFormat::fivePointOne:           return Set::create5point1();
        case StemFormat::sixPointZero:           return Set::create6point0();
        case StemFormat::sixPointOne:            return Set::create6point1();
        case StemFormat::sevenPointZeroSdds:     return Set::create7point0SDDS();
        case StemFormat::sevenPointOneSdds:      return Set::create7point1SDDS();
        case StemFormat::sevenPointZeroDts:      return Set::create7point0();
        case StemFormat::sevenPointOneDts:       return Set::create7point1();
        case StemFormat::sevenPointZeroPointTwo: return Set::create7point0point2();
        case StemFormat::sevenPointOnePointTwo:  return Set::create7point1point2();
        case StemFormat::ambisonics1:            return Set::ambisonic (1);
        case StemFormat::ambisonics2:            return Set::ambisonic (2);
        case StemFormat::ambisonics3:            return Set::ambisonic (3);
    }

    // Reached only for a value outside the enumerators.
    return Set::disabled();
}

const std::vector<StemFormat>& offeredStemFormats()
{
    static const std::vector<StemFormat> formats {
        StemFormat::mono, StemFormat::stereo, StemFormat::lcr, StemFormat::lcrs, StemFormat::quad,
        StemFormat::fivePointZero, StemFormat::fivePointOne, StemFormat::sixPointZero, StemFormat::sixPointOne,
        StemFormat::sevenPointZeroSdds, StemFormat::sevenPointOneSdds, StemFormat::sevenPointZeroDts,
        StemFormat::sevenPointOneDts, StemFormat::sevenPointZeroPointTwo, StemFormat::sevenPointOnePointTwo,
        StemFormat::ambisonics1, StemFormat::ambisonics2, StemFormat::ambisonics3
    };
    return formats;
}

const Identity& identity()
{
    // canBypass is true only when JucePlugin_AAXDisableBypass is 0. The effect identifier is the
    // macro's token turned into text.
    static const Identity id {
        JucePlugin_Name, JucePlugin_Desc, JucePlugin_Manufacturer, JUCE_STRINGIFY (JucePlugin_AAXIdentifier),
        (juce::uint32) JucePlugin_AAXManufacturerCode, (juce::uint32) JucePlugin_AAXProductId,
        (juce::uint32) JucePlugin_AAXCategory, (juce::uint32) JucePlugin_VersionCode,
        JucePlugin_AAXDisableBypass == 0
    };
    return id;
}

bool registerPlugin (Collection& collection)
{
    try
    {
        // On a null descriptor the function returns false before any processor is created.
        auto* descriptor = collection.newDescriptor();

        if (descriptor == nullptr)
            return false;

        // The processor lives only for the description and is destroyed when the try block ends,
        // also when an exception is thrown.
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        describeEffect (*descriptor, *processor);

        // The descriptor is filed only after it has been fully described. If describeEffect
        // throws, it is never added.
        collection.addEffect (identity().effectIdentifier, descriptor);
        collection.setManufacturerName (identity().manufacturer);
        collection.addPackageName (identity().description);
        collection.addPackageName (identity().name);
        collection.setPackageVersion (identity().packageVersion);
        return true;
    }
    catch (const std::exception& e)
    {
        // Both catch clauses fall through to the final return false.
        collection.trace (juce::String ("AAXRegisterPlugin exception caught: ") + e.what());
    }
    catch (...)
    {
        collection.trace ("AAXRegisterPlugin exception caught: unknown");
    }

    return false;
}
}
