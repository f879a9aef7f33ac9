#pragma once

#include "sim/SimConfig.h"

#include <string>
#include <variant>

namespace QuellonSim
{
/**
    A simulated world, its units with their ways and faults and the bus they are on, as one
    line a person can type, e.g. "units=2 erase=300 unit1.appear-after=5000 fault=drop:2:3".

    Words are separated by spaces, each key=value (so a value holds no space):
      units=N               the number of units: 1 when not given, 0 for none at all;
      key=value             for the whole bus, or for every unit;
      unit<i>.key=value     for unit i alone (counting from 0): it wins over the setting for
                            every unit, whatever their order; a unit's own faults replace
                            those for every unit.
    A setting given twice keeps its last value. Booleans are yes or no, times milliseconds.

    The whole bus: latency (from a command's end to its answer), erase, program, reappear
    (a restart), late-writes (writes as hidapi's on Windows: Config::lateWrites), dump, state
    and control (Config::dumpPath, statePath, controlPath), bus (Config::busName),
    serial-prefix and path-prefix.
    Each unit: in-bootloader, port, bootloader-serial (same, none or other), location,
    reappears, path, opens, open-refusal (what a refused open says: permission, in-use,
    not-ready, gone, no-node or failed), version (major.minor), unplug-after (program commands,
    or never), replug-after (ms, or never), appear-after, open-delay, access-after, write-block,
    refuses-while-busy, drops-while-busy, writes-fail, deaf-erase (ms its first erase takes,
    reading no report meanwhile), write-refusal (what a refused write says: timed-out or
    failed), stray (reports before each answer), silent-after (commands in its bootloader
    before it hangs, or never) and
    fault, given once for each fault:
      fault=kind:nth[:code[:value]]
    for the nth command (with that code; 0 or none: of any code), kind one of drop, corrupt,
    duplicate, delay and held (value: the ms it adds), unknown and extra (value: the reply
    code), refuse and garble (value: the code of the frame that follows, then one more
    ":ms", how much later it follows).
*/
class SimWorldText
{
public:
    /** Why a text describes no world, naming the word at fault. */
    struct Malformed
    {
        std::string reason;
    };

    using Reading = std::variant<Config, Malformed>;
    using UnitReading = std::variant<DeviceConfig, Malformed>;

    /** The words for what differs from the default world: empty for the default world. */
    static std::string toText (const Config& world);

    /** The world a text describes, or why it describes none. Any text at all may be given. */
    static Reading fromText (const std::string& text);

    /** One unit's settings, given without the unit<i>. before each key, e.g. "port=1-3
        bootloader-serial=none"; the settings of the whole bus are refused. */
    static UnitReading unitFromText (const std::string& text);
};
} // namespace QuellonSim
