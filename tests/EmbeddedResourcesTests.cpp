/*
 * Checks the pictures and fonts compiled into BinaryData. Each picture must decode to its expected
 * size and alpha channel. The background's JPEG segments are walked to its frame header, which
 * must be baseline with three components. The two fonts must load with their family and style
 * names, carry TrueType outlines, and give digits equal widths.
 */
#include "EmbeddedFonts.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

TEST (EmbeddedResources, PicturesHaveTheirFormatAndPixelSize)
{
    struct Case { const char* name; const char* data; int size; int width, height; bool alpha; };
    const Case cases[] = {
        { "background.jpg",     BinaryData::background_jpg,     BinaryData::background_jpgSize,     1068, 655,   false },
        { "meterTexture.png",   BinaryData::meterTexture_png,   BinaryData::meterTexture_pngSize,   341,  341,   true },
        { "knobBigStrip.png",   BinaryData::knobBigStrip_png,   BinaryData::knobBigStrip_pngSize,   97,   12513, true },
        { "knobSmallStrip.png", BinaryData::knobSmallStrip_png, BinaryData::knobSmallStrip_pngSize, 65,   8385,  true },
        { "buttonOff.png",      BinaryData::buttonOff_png,      BinaryData::buttonOff_pngSize,      87,   31,    true },
        { "buttonOn.png",       BinaryData::buttonOn_png,       BinaryData::buttonOn_pngSize,       86,   30,    true },
    };

    for (const auto& c : cases)
    {
        // loadFrom picks the decoder from the bytes themselves, so an asset stored in the wrong
        // format still decodes here, and only the size and alpha checks catch it.
        const auto image = juce::ImageFileFormat::loadFrom (c.data, (size_t) c.size);
        ASSERT_TRUE (image.isValid()) << c.name;
        EXPECT_EQ (image.getWidth(), c.width) << c.name;
        EXPECT_EQ (image.getHeight(), c.height) << c.name;
        EXPECT_EQ (image.hasAlphaChannel(), c.alpha) << c.name;
    }
}

TEST (EmbeddedResources, BackgroundIsABaselineJpegWithThreeComponents)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (BinaryData::background_jpg);
    const auto size = BinaryData::background_jpgSize;
    // At least a few bytes are needed before the two start markers below can be read.
    ASSERT_GT (size, 4);
    EXPECT_EQ (bytes[0], 0xff);
    EXPECT_EQ (bytes[1], 0xd8);

    // Walk the marker segments up to the frame header: SOF0 is baseline.
    int pos = 2, frameMarker = 0, components = 0;
    // Reading bytes[pos + 9] is only allowed while pos + 9 < size; the walk also stops at any byte
    // that does not start a marker.
    while (pos + 9 < size && bytes[pos] == 0xff)
    {
        const int marker = bytes[pos + 1];
        // The big-endian segment length counts its own two bytes but not the two marker bytes.
        const int length = (bytes[pos + 2] << 8) | bytes[pos + 3];

        // Of the codes 0xc0 to 0xcf, the three excluded ones do not start frame headers, so any
        // other code in the range is the frame.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
        {
            frameMarker = marker;
            // In a frame header the component count follows the two marker bytes, two length
            // bytes, one precision byte and two bytes each for height and width.
            components = bytes[pos + 9];
            break;
        }
        // A segment of length 16 at pos 2 moves the walk to pos 20.
        pos += 2 + length;
    }

    EXPECT_EQ (frameMarker, 0xc0);
    EXPECT_EQ (components, 3);
}

TEST (EmbeddedResources, FontsAreInterBoldAndNotoSansMonoBold)
{
    const auto inter = EmbeddedFonts::interBold();
    const auto mono = EmbeddedFonts::notoSansMonoBold();
    ASSERT_NE (inter, nullptr);
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (inter->getName(), "Inter");
    EXPECT_EQ (inter->getStyle(), "Bold");
    EXPECT_EQ (mono->getName(), "Noto Sans Mono");
    EXPECT_EQ (mono->getStyle(), "Bold");

    // TrueType outlines: the sfnt version 0x00010000, not "OTTO".
    for (const auto* data : { BinaryData::InterBold_ttf, BinaryData::NotoSansMonoBold_ttf })
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (data), 0x00010000u);

    // Monospaced digits line up in the readouts.
    const auto font = EmbeddedFonts::fontOf (mono, 16.0f);
    // The two bounding boxes are only equally wide if "1" and "8" advance by the same amount in
    // the mono font.
    juce::GlyphArrangement ones, eights;
    ones.addLineOfText (font, "111", 0.0f, 0.0f);
    eights.addLineOfText (font, "888", 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (ones.getBoundingBox (0, -1, true).getWidth(), eights.getBoundingBox (0, -1, true).getWidth());
}
