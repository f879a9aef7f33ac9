/*
 * Checks that the picture, changelog and font built into the program as BinaryData arrays decode
 * and have the expected size and content.
 */
#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

TEST (Resources, BackgroundDecodesAtFullSize)
{
    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t) BinaryData::background_pngSize);
    // Twice the 600 by 400 that the screen takes in the MainComponent test.
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 800);
    EXPECT_TRUE (image.hasAlphaChannel());
}

TEST (Resources, ChangelogIsOneLineEndedByCrLf)
{
    const juce::String text (BinaryData::Quellon_changelog_txt, (size_t) BinaryData::Quellon_changelog_txtSize);
    // 37 visible characters and spaces, then CR and LF.
    EXPECT_EQ (BinaryData::Quellon_changelog_txtSize, 39);
    EXPECT_EQ (text, ">> firmware version 0.53 - 12/10/2026\r\n");

    // Each array carries a zero byte after the counted size, so the text is also a C string.
    EXPECT_EQ (BinaryData::Quellon_changelog_txt[39], 0);
}

TEST (Resources, LatoIsTheFullRegularFace)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::LatoRegular_ttf, (size_t) BinaryData::LatoRegular_ttfSize);
    // Stops the test here, since the next lines dereference the pointer.
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Lato");
    EXPECT_EQ (typeface->getStyle(), "Regular");
    // The names alone would also match a cut-down font.
    EXPECT_GT (BinaryData::LatoRegular_ttfSize, 600000);
}
