#pragma once

#include "sim/SimConfig.h"

#include <string>
#include <variant>
#include <vector>

namespace QuellonSim
{
/** The bus's control file (Config::controlPath): another process appends lines to it, each a
        change a dealer's hands make to the bus, and the bus carries them out as it reads them:
            add port=1-3 bootloader-serial=none   a new unit, numbered next, with its settings in
                                                  SimWorldText's words for one unit
            unplug 7                              unit 7's cable pulled
            plug-in 7 application                 its cable plugged in (in application or
                                                  bootloader mode); pulled first if on the bus
            remove 7                              taken away for good: its flash goes to its dump
                                                  file (when one is configured), then is forgotten
        Only whole lines are read: one still being written waits for its newline. */
class SimControlFile
{
public:
    struct Add
    {
        DeviceConfig unit;
    };

    struct Unplug
    {
        int unit = 0;
    };

    struct PlugIn
    {
        int unit = 0;
        bool inBootloader = false;
    };

    struct Remove
    {
        int unit = 0;
    };

    /** A line that says no change, and why. */
    struct Malformed
    {
        std::string reason;
    };

    using Command = std::variant<Add, Unplug, PlugIn, Remove, Malformed>;

    static Command parse (const std::string& line);

    explicit SimControlFile (std::string filePath) : path (std::move (filePath)) {}

    /** The commands of the whole lines appended since the last call; none while the file is missing. */
    std::vector<Command> takeNewCommands();

private:
    std::string path;
    std::streamoff readUpTo = 0;
};
} // namespace QuellonSim
