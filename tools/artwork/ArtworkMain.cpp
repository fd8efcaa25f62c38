// Draws the editor's pictures into Resources/.
//
//   vantorel-artwork <Resources directory>
//
// The fonts are read from the same directory (tools/artwork/make-resources.sh
// puts them there first), so captions use the faces the editor embeds.

#include "Artwork.h"

#include <juce_events/juce_events.h>

namespace
{
    // Returns a null pointer when the file can't be read, which main checks before drawing
    // anything.
    juce::Typeface::Ptr loadTypeface (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return {};

        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }

    // Deletes the old file first, because a JUCE FileOutputStream opened on an existing file
    // writes from its end. Prints one wrote or FAILED line per file and returns whether the stream
    // opened and the encoder succeeded.
    bool save (const juce::Image& image, const juce::File& file, juce::ImageFileFormat& format)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        const auto ok = out.openedOk() && format.writeImageToStream (image, out);
        std::printf ("%s %s (%d x %d)\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
        return ok;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <Resources directory>\n", argv[0]);
        return 2;
    }

    // Keeps the JUCE GUI subsystems alive for the rest of main, since the typeface and image code
    // needs them.
    juce::ScopedJuceInitialiser_GUI gui;
    // A relative argument is resolved against the working directory; an absolute one is used as
    // given.
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    artwork::Fonts fonts { loadTypeface (dir.getChildFile ("Inter-Bold.ttf")),
                           loadTypeface (dir.getChildFile ("NotoSansMono-Bold.ttf")) };

    if (fonts.sans == nullptr || fonts.mono == nullptr)
    {
        std::fprintf (stderr, "Inter-Bold.ttf and NotoSansMono-Bold.ttf must be in %s\n", dir.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.92f);

    // Each picture is still written after an earlier one fails; any failure makes the exit code 1,
    // while a wrong argument count gives 2.
    bool ok = true;
    ok &= save (artwork::renderBackground (fonts, 1068, 655), dir.getChildFile ("background.jpg"), jpeg);
    ok &= save (artwork::renderMeterTexture (341), dir.getChildFile ("meterTexture.png"), png);
    ok &= save (artwork::renderKnobStrip (artwork::KnobStyle::big, 97, 129), dir.getChildFile ("knobBigStrip.png"), png);
    ok &= save (artwork::renderKnobStrip (artwork::KnobStyle::small, 65, 129), dir.getChildFile ("knobSmallStrip.png"), png);
    ok &= save (artwork::renderButton (false, 87, 31), dir.getChildFile ("buttonOff.png"), png);
    ok &= save (artwork::renderButton (true, 86, 30), dir.getChildFile ("buttonOn.png"), png);
    return ok ? 0 : 1;
}
