// The bus's control file: what each line says, and that only whole lines are taken.
#include "sim/SimControlFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using QuellonSim::SimControlFile;

namespace
{
/** The command a line says, written back as text for comparison. */
std::string said (const SimControlFile::Command& command)
{
    // An add is compared by its port and by whether its bootloader serial is none. The unit's
    // other settings do not show in this text, so a case here cannot notice a change in them.
    if (const auto* add = std::get_if<SimControlFile::Add> (&command))
        return "add " + add->unit.usbPort + (add->unit.bootloaderSerial == QuellonSim::BootloaderSerial::none ? " no serial" : "");

    if (const auto* unplug = std::get_if<SimControlFile::Unplug> (&command))
        return "unplug " + std::to_string (unplug->unit);

    if (const auto* plugIn = std::get_if<SimControlFile::PlugIn> (&command))
        return "plug-in " + std::to_string (plugIn->unit) + (plugIn->inBootloader ? " bootloader" : " application");

    if (const auto* remove = std::get_if<SimControlFile::Remove> (&command))
        return "remove " + std::to_string (remove->unit);

    // Malformed is the last kind left. std::get throws std::bad_variant_access for any other, so a
    // kind of command not handled above fails the test instead of passing as a malformed line.
    return "malformed: " + std::get<SimControlFile::Malformed> (command).reason;
}
} // namespace

TEST (SimControlFile, ReadsEachLineAsAChangeToTheBus)
{
    // A malformed line's reason quotes the whole line first, then says what is wrong. An add
    // without settings is well formed: its port is empty, so the expected text ends in a blank.
    const std::pair<const char*, const char*> cases[] = {
        { "add port=1-3", "add 1-3" },
        { "add port=1-4 bootloader-serial=none", "add 1-4 no serial" },
        { "add", "add " },
        { "unplug 7", "unplug 7" },
        { "plug-in 7 application", "plug-in 7 application" },
        { "plug-in 12 bootloader", "plug-in 12 bootloader" },
        { "remove 0", "remove 0" },
        { "add erase=5", "malformed: \"add erase=5\": \"erase=5\": erase is a setting of the whole bus, not of one unit" },
        { "unplug", "malformed: \"unplug\": unplug takes a unit's number" },
        { "unplug -1", "malformed: \"unplug -1\": unplug takes a unit's number" },
        { "remove 3 4", "malformed: \"remove 3 4\": remove takes a unit's number alone" },
        { "plug-in 3", "malformed: \"plug-in 3\": plug-in takes a unit's number, then application or bootloader" },
        { "plug-in 3 bootloader now", "malformed: \"plug-in 3 bootloader now\": plug-in takes a unit's number, then application or bootloader" },
        { "wiggle 3", "malformed: \"wiggle 3\": not add, unplug, plug-in or remove" },
    };

    for (const auto& [line, expected] : cases)
        EXPECT_EQ (said (SimControlFile::parse (line)), expected) << line;
}

TEST (SimControlFile, TakesOnlyTheWholeLinesAppendedSinceItLastLooked)
{
    // The process id in the name keeps test processes running at the same time off each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("control-" + std::to_string (getpid()));
    SimControlFile control (path.string());
    EXPECT_TRUE (control.takeNewCommands().empty()) << "no file yet";

    std::ofstream file (path, std::ios::binary);
    // The flush puts the bytes in the file before the control looks at it. The empty line yields
    // no command, and the last line, still without its end, must wait, which leaves two.
    file << "add port=1-1\nunplug 0\n\nremo" << std::flush;
    const auto first = control.takeNewCommands();
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (said (first[0]), "add 1-1");
    EXPECT_EQ (said (first[1]), "unplug 0");

    // Completes the waiting line: remo and ve 0 must be read together as remove 0, so the first
    // look may not have used up the half line.
    file << "ve 0\n"
         << std::flush;
    const auto second = control.takeNewCommands();
    ASSERT_EQ (second.size(), 1u);
    EXPECT_EQ (said (second[0]), "remove 0");
    EXPECT_TRUE (control.takeNewCommands().empty());

    std::filesystem::remove (path);
}
