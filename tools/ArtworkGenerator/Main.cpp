// ArtworkGenerator: makes the updater's background picture, icon and wordmark.
//
// Regenerate the committed files (from a configured build directory):
//     cmake --build <build dir> --target regenerate_artwork
// which runs:
//     ArtworkGenerator <repository root>
// and writes resources/background.png, resources/icon.png and ui/LogoPathData.cpp.
// The output is deterministic: the same sources give the same bytes on every run.
//
// To look at the result as users will see it:
//     ArtworkGenerator --preview <file.png>
// draws the welcome screen (background, logo, heading, panel, buttons) at 600 x 400.

#include "ArtworkSet.h"

#include <iostream>

namespace
{
int printUsage()
{
    std::cerr << "Usage: ArtworkGenerator <repository root>\n"
                 "       ArtworkGenerator --preview <file.png>\n";
    return 2;
}

int report (const juce::Result& result)
{
    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (argc == 2)
        return report (ArtworkSet().writeInto (cwd.getChildFile (argv[1])));

    if (argc == 3 && juce::String (argv[1]) == "--preview")
        return report (ArtworkSet().writePreview (cwd.getChildFile (argv[2])));

    return printUsage();
}
