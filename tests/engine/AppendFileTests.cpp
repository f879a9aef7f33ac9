/*
 * Checks that records appended to a file through AppendFile stay whole, and that files it should
 * not write to are refused with a reason. A test makes a RecordFolder of its own, opens files in
 * it through openedForRecords or refusalOf, which each unpack one outcome of AppendFile::open, and
 * compares the bytes recordText reads back. Two tests fork; the child reports through its exit
 * status alone, as a failed expectation there would not reach the parent's results. Some checks
 * run only as root and one only as another user, so no single run covers them all.
 */
#include "engine/AppendFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

/** A folder of the test's own, removed with all it holds. */
struct RecordFolder
{
    RecordFolder()
    {
        // mkdtemp writes the name it chose over the X's, so the pattern has to be a string it can
        // change. If it fails, path stays empty.
        auto pattern = (fs::temp_directory_path() / "append-file-XXXXXX").string();

        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~RecordFolder()
    {
        // The error code overloads keep the destructor from throwing. Rights come back on the top
        // folder only: a subfolder left without write permission can be removed because it is
        // empty.
        std::error_code ignored;
        fs::permissions (path, fs::perms::owner_all, ignored);
        fs::remove_all (path, ignored);
    }

    fs::path path;
};

std::string recordText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<AppendFile> openedForRecords (const fs::path& file)
{
    auto opening = AppendFile::open (file);
    auto* appendFile = std::get_if<std::unique_ptr<AppendFile>> (&opening);
    // Moved out of the variant, so the caller owns the file; null stands for a refusal.
    return appendFile != nullptr ? std::move (*appendFile) : nullptr;
}

std::string refusalOf (const fs::path& file)
{
    const auto opening = AppendFile::open (file);
    const auto* refusal = std::get_if<AppendFile::Refusal> (&opening);
    // An empty text means the file was opened, so a test expecting a reason fails on that too.
    return refusal != nullptr ? refusal->reason : std::string();
}
} // namespace

TEST (AppendFile, CopiesAppendingAtOnceNeitherSplitNorLoseARecord)
{
    RecordFolder folder;
    const auto file = folder.path / "bench.jsonl";
    constexpr int copies = 3, records = 400;
    std::vector<pid_t> children;

    for (int copy = 0; copy < copies; ++copy)
    {
        const auto child = ::fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // Opened after the fork, so each copy has a file offset and open file of its own, as
            // separate programs would.
            auto appendFile = openedForRecords (file);

            for (int record = 0; appendFile != nullptr && record < records; ++record)
                if (appendFile->append ("{\"copy\": " + std::to_string (copy) + ", \"record\": " + std::to_string (record) + ", \"padding\": \"" + std::string (300, 'x') + "\"}\n"))
                    std::_Exit (1);

            // _Exit runs no destructors: the child must not remove the folder its siblings still
            // write in. Status 1 is a failed append, 2 a file that could not be opened.
            std::_Exit (appendFile != nullptr ? 0 : 2);
        }

        children.push_back (child);
    }

    for (const auto child : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }

    std::istringstream lines (recordText (file));
    std::vector<int> next (copies, 0);
    int count = 0;

    for (std::string line; std::getline (lines, line); ++count)
    {
        int copy = -1, record = -1;
        ASSERT_EQ (std::sscanf (line.c_str(), "{\"copy\": %d, \"record\": %d,", &copy, &record), 2) << "a split line: " << line.substr (0, 80);
        ASSERT_TRUE (copy >= 0 && copy < copies);
        // Copies may interleave, but each one's numbers must run 0, 1, 2 and so on without a gap.
        EXPECT_EQ (record, next[(size_t) copy]++) << "a record lost or out of its copy's order";
        // From the start of "padding" with its quotes: 9 characters, then 3 for the colon, space
        // and opening quote, 300 of padding, and 2 to close.
        EXPECT_EQ (line.size(), line.find ("\"padding\"") + 12 + 300 + 2) << "a record interleaved with another";
    }

    // Records missing from a copy's end leave no gap in its numbers; only the total of 1200 shows
    // them.
    EXPECT_EQ (count, copies * records);
}

TEST (AppendFile, ARecordStartsOnALineOfItsOwnAfterATornOneAndAHeaderOnlyInAnEmptyFile)
{
    RecordFolder folder;
    const auto file = folder.path / "bench.csv";
    std::ofstream (file) << "started,ended\n2027-01-04T10:00:00.000Z,2027-01-04T10:0"; // the power went

    const auto records = openedForRecords (file);
    ASSERT_NE (records, nullptr);
    // The file is not empty, so the header offered here is left out, and the torn line is ended
    // first.
    EXPECT_EQ (records->append ("next,record\n", "started,ended\n"), std::nullopt);
    EXPECT_EQ (records->append ("and,another\n", "started,ended\n"), std::nullopt);
    EXPECT_EQ (recordText (file), "started,ended\n2027-01-04T10:00:00.000Z,2027-01-04T10:0\nnext,record\nand,another\n");

    // The header goes into an empty file only, once, before the first record.
    const auto fresh = folder.path / "new.csv";
    // Both are opened while the file is still empty, so the second must find the header's place
    // taken when it appends, not when it opens.
    const auto first = openedForRecords (fresh), second = openedForRecords (fresh);
    EXPECT_EQ (first->append ("one\n", "header\n"), std::nullopt);
    EXPECT_EQ (second->append ("two\n", "header\n"), std::nullopt);
    EXPECT_EQ (recordText (fresh), "header\none\ntwo\n");
}

TEST (AppendFile, WhatCannotBeAppendedToIsRefusedWithItsReason)
{
    RecordFolder folder;
    fs::create_directory (folder.path / "a-folder");
    ASSERT_EQ (::mkfifo ((folder.path / "a-pipe").c_str(), 0600), 0);

    EXPECT_EQ (refusalOf (folder.path / "missing" / "bench.csv"), "No such file or directory");
    EXPECT_EQ (refusalOf (folder.path / "a-folder"), "Is a directory");
    EXPECT_EQ (refusalOf (folder.path / "a-pipe"), "not a regular file");
    EXPECT_EQ (refusalOf ("/dev/null"), "not a regular file");

    // Root passes permission checks, so this refusal shows only for other users.
    if (::geteuid() != 0)
    {
        fs::permissions (folder.path / "a-folder", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ (refusalOf (folder.path / "a-folder" / "bench.csv"), "Permission denied");
    }
}

// Where every user may write, a name may be somebody else's: a link planted there is not
// followed, and a file another user made there is not written to.
TEST (AppendFile, InASharedFolderNoLinkIsFollowedNorAnotherUsersFileWritten)
{
    RecordFolder folder;
    // mkdtemp makes a folder for its owner alone; this opens it to everyone, as a shared temporary
    // folder is.
    fs::permissions (folder.path, fs::perms::all | fs::perms::sticky_bit);
    RecordFolder elsewhere;
    const auto target = elsewhere.path / "private";
    std::ofstream (target) << "private\n";
    fs::create_symlink (target, folder.path / "bench.csv");

    EXPECT_EQ (refusalOf (folder.path / "bench.csv"), "a link, in a folder other users may write");
    EXPECT_EQ (recordText (target), "private\n");

    // Giving a file to another user takes root.
    if (::geteuid() == 0)
    {
        const auto theirs = folder.path / "theirs.csv";
        std::ofstream (theirs) << "";
        ASSERT_EQ (::chown (theirs.c_str(), 65534, 65534), 0);
        EXPECT_EQ (refusalOf (theirs), "another user's file, in a folder other users may write");
    }

    // The shared folder is no reason to refuse by itself: a new file of one's own is still
    // accepted there.
    EXPECT_NE (openedForRecords (folder.path / "mine.csv"), nullptr);
}

TEST (AppendFile, ADiskThatFillsIsSaidAndLeavesNoRecordHalfCounted)
{
    RecordFolder folder;
    const auto file = folder.path / "bench.jsonl";
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // A file size limit stands in for a full disk: the write past it fails, or is cut short.
        std::signal (SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process. The limit holds for this child only, hence the fork.
        const rlimit limit { 1000, 1000 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        auto appendFile = openedForRecords (file);
        // With its newline a record takes 301 bytes: three make 903, which leaves 97 for the
        // fourth and nothing for the fifth.
        const std::string record (300, 'r');
        int refused = 0;

        for (int i = 0; appendFile != nullptr && i < 5; ++i)
            refused += appendFile->append (record + "\n").has_value() ? 1 : 0;

        // A file that could not be opened gives 0, which the parent's expected 2 also catches.
        std::_Exit (refused);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 2) << "three records fit in 1000 bytes, the fourth is cut short, the fifth refused";

    // What was cut short is a torn line: the next record, with room again, starts on its own.
    const auto records = openedForRecords (file);
    EXPECT_EQ (records->append ("after\n"), std::nullopt);
    const auto text = recordText (file);
    EXPECT_EQ (text.substr (text.size() - 7), "\nafter\n");
    EXPECT_EQ (text.substr (0, 903), std::string (300, 'r') + "\n" + std::string (300, 'r') + "\n" + std::string (300, 'r') + "\n");
}
