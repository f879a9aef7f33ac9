// The artwork's preview is judged as the owner will see the window: for every screen it must
// show what the window shows there, text and buttons, drawn the same way.

#include "ScreenPreview.h"
#include "support/SimulatedPlatforms.h"
#include "ui/LogoPathData.h"
#include "ui/MainComponent.h"
#include "ui/ScreenAssets.h"

#include <gtest/gtest.h>

namespace
{
const MainComponent::ScreenState everyScreen[] = {
    MainComponent::ScreenState::blank,
    MainComponent::ScreenState::welcome,
    MainComponent::ScreenState::connectingFirmware,
    MainComponent::ScreenState::finished,
    MainComponent::ScreenState::bootloaderInstructions,
    MainComponent::ScreenState::connectingBootloader,
    MainComponent::ScreenState::connectionProblem,
};

juce::Path logo()
{
    juce::Path path;
    juce::MemoryInputStream stream (logoPathData, logoPathDataSize, false);
    path.loadPathFromStream (stream);
    return path;
}

/** Pixels that differ by more than a rounding's worth in any channel, within area. */
int pixelsThatDiffer (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

            if (std::abs (p.getRed() - q.getRed()) > 2 || std::abs (p.getGreen() - q.getGreen()) > 2 || std::abs (p.getBlue() - q.getBlue()) > 2)
                ++differing;
        }
    }

    return differing;
}
} // namespace

TEST (ScreenPreview, DrawsEachScreensPanelAsTheWindowDoes)
{
    MainComponent window (simulatedPlatform);
    const ScreenPreview preview (ScreenAssets::getBackgroundImage(), logo(), juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (20.0f)));

    for (const auto screen : everyScreen)
    {
        window.setState (screen);
        const auto drawn = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        const auto previewed = preview.render (screen);

        // Above the bar's place, where only the panel and its text are drawn.
        EXPECT_EQ (pixelsThatDiffer (drawn, previewed, { 50, 150, 500, 125 }), 0) << "screen " << (int) screen;
    }
}
