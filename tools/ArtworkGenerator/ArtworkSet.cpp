#include "ArtworkSet.h"

#include "BackgroundPainter.h"
#include "BinaryData.h"
#include "IconPainter.h"
#include "LogoSourceWriter.h"
#include "ScreenPreview.h"
#include "WordmarkBuilder.h"

// Members initialise in the order the class declares them, so lato must stay declared ahead of
// logo, which is built from it.
ArtworkSet::ArtworkSet()
    : lato (juce::Typeface::createSystemTypefaceFor (BinaryData::LatoRegular_ttf, (size_t) BinaryData::LatoRegular_ttfSize)),
      background (BackgroundPainter().paint()),
      icon (IconPainter().paint()),
      logo (WordmarkBuilder (lato).build (logoAspectRatio, logoHeight))
{
}

juce::Result ArtworkSet::writeInto (const juce::File& repositoryRoot) const
{
    const auto logoSource = LogoSourceWriter::createSource (LogoSourceWriter::serialise (logo));

    // The whole list is evaluated before the loop body runs, so all three writes are attempted
    // even if the first fails; the earliest failure in list order is returned.
    for (auto result : { writeFile (repositoryRoot.getChildFile (backgroundPath), encodePng (background)),
                         writeFile (repositoryRoot.getChildFile (iconPath), encodePng (icon)),
                         writeFile (repositoryRoot.getChildFile (logoSourcePath), { logoSource.toRawUTF8(), logoSource.getNumBytesAsUTF8() }) })
    {
        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}

juce::Result ArtworkSet::writePreview (const juce::File& pngFile) const
{
    return writeFile (pngFile, encodePng (ScreenPreview (background, logo, lato).render (WindowScreen::welcome)));
}

juce::Result ArtworkSet::writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Succeeds when the folder already exists, and creates missing parents too.
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("Cannot create the folder " + file.getParentDirectory().getFullPathName());

    // replaceWithData truncates, so a shorter new file never keeps the tail of an old one.
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        return juce::Result::fail ("Cannot write " + file.getFullPathName());

    return juce::Result::ok();
}

juce::MemoryBlock ArtworkSet::encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}
