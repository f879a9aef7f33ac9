#include "cli/SimulatedQuellonHelp.h"
#include <QuellonVersion.h>

namespace
{
const char* const settings =
    "The simulated Quellons:\n"
    "  One Quellon running its firmware is connected, unless the environment says\n"
    "  otherwise. Anyone can try the updater with these settings, with no hardware.\n"
    "\n"
    "  QUELLON_SIM_DEVICES=N             N units connected (default 1)\n"
    "  QUELLON_SIM_NO_DEVICE=1           no unit at all\n"
    "  QUELLON_SIM_START_IN_BOOTLOADER=1 the units wait in their bootloader, as\n"
    "                                    after an interrupted update\n"
    "  QUELLON_SIM_APPEAR_AFTER_MS=MS    the units are plugged in MS after the start\n"
    "  QUELLON_SIM_UNPLUG_AFTER=N        unplugged after N programming commands\n"
    "  QUELLON_SIM_REPLUG_AFTER_MS=MS    once unplugged, back in its bootloader\n"
    "                                    MS later\n"
    "  QUELLON_SIM_NEVER_REAPPEAR=1      a unit told to restart never comes back\n"
    "  QUELLON_SIM_ACCESS_DENIED=1       this user may not open the units\n"
    "  QUELLON_SIM_NO_LOCATION=1         where the units are plugged in cannot be\n"
    "                                    told (as where the system hides it)\n"
    "  QUELLON_SIM_ACCESS_AFTER_MS=MS    each unit opens only MS after it appears,\n"
    "                                    as udev grants access a moment late\n"
    "  QUELLON_SIM_BUS=NAME              the units' locations start with NAME; two\n"
    "                                    demos given one NAME share their units'\n"
    "                                    USB ports, so one finds them busy\n"
    "  QUELLON_SIM_SERIAL_PREFIX=TEXT    serial numbers TEXT1000, TEXT1001, ...\n"
    "                                    instead of QSIM1000, ...\n"
    "  QUELLON_SIM_PATH_PREFIX=TEXT      paths TEXT0, TEXT1, ... instead of\n"
    "                                    quellon-sim:hidraw0, ...\n"
    "  QUELLON_SIM_UNIT<i>_<SETTING>     a setting for unit i alone (from 0), e.g.\n"
    "                                    QUELLON_SIM_UNIT1_APPEAR_AFTER_MS=5000\n"
    "  QUELLON_SIM_STATE=FILE            keeps the units' modes and flash in FILE\n"
    "                                    from one run to the next, so that an\n"
    "                                    interrupted update can be resumed\n"
    "  QUELLON_SIM_DUMP=FILE             writes the first unit's flash to FILE at\n"
    "                                    the end (the next ones' to FILE.1, ...)\n"
    "  QUELLON_SIM_ERASE_MS=MS           how long an erase takes (default 1000)\n"
    "  QUELLON_SIM_PROGRAM_MS=MS         how long a programming command takes (0)\n"
    "  QUELLON_SIM_LATENCY_MS=MS         from a command's end to its answer (1)\n"
    "  QUELLON_SIM_REAPPEAR_MS=MS        how long a restart takes (default 1000)\n"
    "  QUELLON_SIM_OPEN_DELAY_MS=MS      how long opening a unit takes (0)\n"
    "  QUELLON_SIM_FAULTS=LIST           answers lost or damaged, as\n"
    "                                    kind:nth[:command[:value]],... with kind\n"
    "                                    drop, corrupt, duplicate, delay, unknown\n"
    "                                    or extra; e.g. drop:2:3,delay:1:1:7000\n"
    "\n"
    "  For example, list two units; then watch an update fail as the unit is\n"
    "  unplugged halfway:\n"
    "    QUELLON_SIM_DEVICES=2 quellon-update-demo --list\n"
    "    QUELLON_SIM_UNPLUG_AFTER=6000 quellon-update-demo\n"
    "  Update three units at once, the second unplugged halfway; then watch two\n"
    "  units plugged in 5 s apart (Ctrl-C ends):\n"
    "    QUELLON_SIM_DEVICES=3 QUELLON_SIM_UNIT1_UNPLUG_AFTER=6000 \\\n"
    "      quellon-update-demo --all\n"
    "    QUELLON_SIM_DEVICES=2 QUELLON_SIM_UNIT1_APPEAR_AFTER_MS=5000 \\\n"
    "      quellon-update-demo --watch\n";
} // namespace

HelpSubject SimulatedQuellonHelp::subject()
{
    return { "quellon-update-demo",
             std::string ("The demo of quellon-update: it updates simulated Quellons, which exist only in\n")
                 + "its memory, to firmware " + QuellonVersion::firmware + ", as quellon-update updates a real one. With no\n"
                                                                           "option it finds the one simulated Quellon connected and updates it.",
             settings };
}
