#include "StateCodec.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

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

    // The text inside the framework's binary wrapper: a magic number, the text's length
    // and then the text, cut to what the data holds.
    std::string_view wrappedText (const void* data, int sizeInBytes)
    {
        const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const int textBytes = juce::jmax (0, juce::jmin (sizeInBytes - 8, textLength));
        return { static_cast<const char*> (data) + 8, (size_t) textBytes };
    }

    // The framework's XML reader trusts its text to be valid UTF-8 and, given
    // anything else, reads past the end of it: the text is checked before it is parsed.
    bool isValidText (std::string_view text)
    {
        return ! text.empty() && juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size());
    }

    // The framework's XML reader (7.0.5) never returns from a processing instruction
    // ("<?...?>") inside an element when text follows it. A state we wrote holds one
    // only as the XML declaration at the start, so any other is refused unparsed.
    bool hasNoInnerProcessingInstruction (std::string_view text)
    {
        const auto first = text.find ("<?");

        if (first == std::string_view::npos)
            return true;

        return text.find_first_not_of (" \t\r\n") == first && text.find ("<?", first + 2) == std::string_view::npos;
    }
}

void StateCodec::write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

bool StateCodec::read (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto text = wrappedText (data, sizeInBytes);

    if (! isValidText (text) || ! hasNoInnerProcessingInstruction (text))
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
