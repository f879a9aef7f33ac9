#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/** The program's artwork, made from scratch: backdrop, icon and wordmark, plus where each file lives
    in the repository and a preview of how the pieces look together.
*/
class ArtworkSet
{
public:
    ArtworkSet();

    /** Writes resources/background.png, resources/icon.png and ui/LogoPathData.cpp below the given root. */
    juce::Result writeInto (const juce::File& repositoryRoot) const;

    /** Writes a PNG of the welcome screen as the updater draws it. */
    juce::Result writePreview (const juce::File& pngFile) const;

    static constexpr const char* backgroundPath = "resources/background.png";
    static constexpr const char* iconPath = "resources/icon.png";
    static constexpr const char* logoSourcePath = "ui/LogoPathData.cpp";

    static constexpr float logoAspectRatio = 4.5f;
    static constexpr float logoHeight = 23.0f;

private:
    static juce::Result writeFile (const juce::File& file, const juce::MemoryBlock& bytes);
    static juce::MemoryBlock encodePng (const juce::Image& image);

    juce::Typeface::Ptr lato;
    juce::Image background;
    juce::Image icon;
    juce::Path logo;
};
