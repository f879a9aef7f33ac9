/*
 * Turns text lines that another process appends to a file into typed commands. takeNewCommands()
 * carries on from the offset where the last call stopped, cuts out the complete lines and hands
 * each to parse(), which reads the verb and then its arguments. A line that cannot be understood
 * comes back as Malformed with the line quoted in its reason, so errors reach the caller in the
 * same list and order as the commands.
 */
#include "sim/SimControlFile.h"
#include "sim/SimWorldText.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace QuellonSim
{
namespace
{
    // The whole word must be a number: "7x" stops from_chars early, "-1" parses but fails the
    // range test, and a value too big for int sets error.
    bool readUnitNumber (std::istringstream& words, int& unit)
    {
        std::string text;

        if (! (words >> text))
            return false;

        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, unit);
        return error == std::errc() && stop == end && unit >= 0;
    }

    bool nothingMoreOn (std::istringstream& words)
    {
        std::string extra;
        return ! (words >> extra);
    }

    SimControlFile::Command refusedLine (const std::string& line, const std::string& why)
    {
        return SimControlFile::Malformed { "\"" + line + "\": " + why };
    }
} // namespace

SimControlFile::Command SimControlFile::parse (const std::string& line)
{
    std::istringstream words (line);
    std::string verb;
    words >> verb;

    if (verb == "add")
    {
        std::string rest;
        std::getline (words, rest);
        const auto reading = SimWorldText::unitFromText (rest);

        if (const auto* problem = std::get_if<SimWorldText::Malformed> (&reading))
            return refusedLine (line, problem->reason);

        return Add { std::get<DeviceConfig> (reading) };
    }

    int unit = 0;

    if (verb != "unplug" && verb != "plug-in" && verb != "remove")
        return refusedLine (line, "not add, unplug, plug-in or remove");

    if (! readUnitNumber (words, unit))
        return refusedLine (line, verb + " takes a unit's number");

    if (verb == "plug-in")
    {
        std::string mode;
        words >> mode;

        // A missing mode leaves the string empty, which matches neither word.
        if ((mode != "application" && mode != "bootloader") || ! nothingMoreOn (words))
            return refusedLine (line, "plug-in takes a unit's number, then application or bootloader");

        return PlugIn { unit, mode == "bootloader" };
    }

    if (! nothingMoreOn (words))
        return refusedLine (line, verb + " takes a unit's number alone");

    if (verb == "unplug")
        return Unplug { unit };

    return Remove { unit };
}

std::vector<SimControlFile::Command> SimControlFile::takeNewCommands()
{
    std::vector<Command> commands;
    // Binary, so that positions in the text equal file offsets; translated line ends would make
    // readUpTo drift.
    std::ifstream file (path, std::ios::binary);

    if (! file || ! file.seekg (readUpTo))
        return commands;

    std::ostringstream appended;
    appended << file.rdbuf();
    const auto text = appended.str();
    std::string::size_type start = 0;

    for (auto end = text.find ('\n'); end != std::string::npos; end = text.find ('\n', start))
    {
        const auto line = text.substr (start, end - start);
        start = end + 1;

        if (line.find_first_not_of (" \t\r") != std::string::npos)
            commands.push_back (parse (line));
    }

    // For "remove 7\nunpl", start is 9, so the next call rereads "unpl" with whatever has been
    // added to it.
    readUpTo += (std::streamoff) start;
    return commands;
}
} // namespace QuellonSim
