// Runs the artwork generator as a separate program, the way the regenerate target does, and checks
// that it reproduces the committed files exactly and draws the welcome-screen preview.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// These macros must be defined when this is compiled, and as absolute paths, which juce::File
// expects.
const juce::File generator (QUELLON_ARTWORK_GENERATOR);
const juce::File sourceTree (QUELLON_SOURCE_DIR);
const juce::File outputDir (QUELLON_TEST_OUTPUT_DIR);

// The exit code stays -1 if the program did not start or did not end in time.
struct GeneratorRun
{
    int exitCode = -1;
    juce::String output;
};

GeneratorRun runGenerator (const juce::StringArray& arguments)
{
    juce::StringArray command { generator.getFullPathName() };
    command.addArray (arguments);

    juce::ChildProcess process;
    GeneratorRun run;

    if (! process.start (command))
        return run;

    // Reading comes before waiting: it empties the pipe, so a generator with much to say cannot
    // block on a full one. It returns once the output is closed, so the two minutes count only
    // from there.
    run.output = process.readAllProcessOutput();
    run.exitCode = process.waitForProcessToFinish (120000) ? (int) process.getExitCode() : -1;
    return run;
}

// The parameter is a path that holds both under the source tree and under the regenerated one.
class ArtworkGeneratorTest : public ::testing::TestWithParam<const char*>
{
protected:
    // CTest runs each case in its own process, possibly side by side: each gets a tree of its own.
    static juce::File freshTreeFor (const juce::String& relativePath)
    {
        // Slashes become underscores so that the path makes a single folder name:
        // resources/icon.png gives resources_icon.png.
        auto tree = outputDir.getChildFile ("regenerated").getChildFile (juce::File::createLegalFileName (relativePath.replaceCharacter ('/', '_')));
        // A file left by an earlier run could otherwise pass for one the generator has just
        // written.
        tree.deleteRecursively();
        return tree;
    }
};
} // namespace

TEST_P (ArtworkGeneratorTest, ReproducesTheCommittedFileByteForByte)
{
    const auto tree = freshTreeFor (GetParam());
    const auto run = runGenerator ({ tree.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto committed = sourceTree.getChildFile (GetParam());
    const auto regenerated = tree.getChildFile (GetParam());

    juce::MemoryBlock committedBytes, regeneratedBytes;
    // Both loads are asserted because two blocks left empty by failed loads would compare as
    // equal.
    ASSERT_TRUE (committed.loadFileAsData (committedBytes)) << committed.getFullPathName();
    ASSERT_TRUE (regenerated.loadFileAsData (regeneratedBytes)) << regenerated.getFullPathName();

    // Compared separately so that a failure shows both sizes, which the comparison of the bytes
    // does not.
    EXPECT_EQ (regeneratedBytes.getSize(), committedBytes.getSize());
    EXPECT_TRUE (regeneratedBytes == committedBytes)
        << GetParam() << " differs from what the generator makes now; run the regenerate_artwork target and commit the result";
}

// GoogleTest names allow no dots, so background.png becomes background_png.
INSTANTIATE_TEST_SUITE_P (CommittedArtwork,
                          ArtworkGeneratorTest,
                          ::testing::Values ("resources/background.png", "resources/icon.png", "ui/LogoPathData.cpp"),
                          [] (const auto& info)
                          { return juce::File (info.param).getFileName().replaceCharacter ('.', '_').toStdString(); });

TEST (ArtworkGeneratorPreview, DrawsTheWelcomeScreenAtItsRealSize)
{
    const auto preview = outputDir.getChildFile ("welcome-preview.png");
    // Without this, a preview from an earlier run could satisfy the size checks.
    preview.deleteFile();

    const auto run = runGenerator ({ "--preview", preview.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (preview);
    EXPECT_EQ (image.getWidth(), 600);
    EXPECT_EQ (image.getHeight(), 400);
}

TEST (ArtworkGeneratorUsage, PrintsItsUsageWhenGivenNoArguments)
{
    const auto run = runGenerator ({});
    // Differs from the -1 that runGenerator gives for a program that never started.
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("Usage"));
}
