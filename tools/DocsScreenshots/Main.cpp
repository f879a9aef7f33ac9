// Draws the pictures the README shows: the welcome screen and the changelog
// window's content, rendered by the program's own components.
//   DocsScreenshots <output folder>      (writes welcome.png and changelog.png)
// cmake --build <build dir> --target regenerate_docs_screenshots writes them into docs/.
#include "sim/platform/SimSessionPlatform.h"
#include "ui/ChangelogComponent.h"
#include "ui/MainComponent.h"
#include "words/WakeWords.h"

#include <iostream>

namespace
{
bool savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

juce::Image renderChangelog()
{
    ChangelogComponent content;
    content.setSize (500, 350);

    juce::Image image (juce::Image::RGB, content.getWidth(), content.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff36383d)); // the changelog window's background
    content.paintEntireComponent (g, true);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: DocsScreenshots <output folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    // The main screen installs the program's look and feel, which the changelog needs too.
    MainComponent screen (SimSessionPlatform::factory (WakeWords::updating));
    const auto welcome = screen.createComponentSnapshot (screen.getLocalBounds(), true, 1.0f);

    const bool ok = savePng (welcome, folder.getChildFile ("welcome.png"))
                    && savePng (renderChangelog(), folder.getChildFile ("changelog.png"));

    if (! ok)
        std::cerr << "could not write into " << folder.getFullPathName() << "\n";

    return ok ? 0 : 1;
}
