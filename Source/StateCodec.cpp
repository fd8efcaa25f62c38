#include "StateCodec.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
    // The whole attribute must be a finite number: "12abc", "nan" and "" are rejected.
    std::optional<double> parseFiniteNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return std::nullopt;

        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);

        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // The framework's XML reader trusts its text to be valid UTF-8 and, given
    // anything else, reads past the end of it: the text inside the binary
    // wrapper is checked before it is parsed.
    bool wrapsValidText (const void* data, int sizeInBytes)
    {
        const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const int textBytes = juce::jmin (sizeInBytes - 8, textLength);

        return textBytes > 0
            && juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + 8, textBytes);
    }
}

void StateCodec::write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

bool StateCodec::read (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || ! wrapsValidText (data, sizeInBytes))
        return false;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return false;

    for (auto* child : xml->getChildIterator())
    {
        if (! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            continue;

        auto* parameter = parameters.getParameter (child->getStringAttribute ("id"));

        if (parameter == nullptr)
            continue;

        const auto value = parseFiniteNumber (child->getStringAttribute ("value"));

        if (! value.has_value())
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto clamped = juce::jlimit (range.start, range.end, (float) *value);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (clamped));
    }

    return true;
}
