#include "cli/SimulatedQuellonHelp.h"
#include <QuellonVersion.h>

namespace
{
const char* const settings =
    "The simulated Quellons:\n"
    "  One Quellon running its firmware is connected, unless QUELLON_SIM says\n"
    "  otherwise. Anyone can try the updater with it, with no hardware. It holds\n"
    "  words separated by spaces, each SETTING=VALUE; yes or no, times in ms:\n"
    "\n"
    "  units=N               N units connected (default 1; 0: none at all)\n"
    "  in-bootloader=yes     the units wait in their bootloader, as after an\n"
    "                        interrupted update\n"
    "  appear-after=MS       the units are plugged in MS after the start\n"
    "  unplug-after=N        unplugged after N programming commands\n"
    "  replug-after=MS       once unplugged, back in its bootloader MS later\n"
    "  reappears=no          a unit told to restart never comes back\n"
    "  opens=no              this user may not open the units\n"
    "  location=no           where the units are plugged in cannot be told (as\n"
    "                        where the system hides it)\n"
    "  access-after=MS       each unit opens only MS after it appears, as udev\n"
    "                        grants access a moment late\n"
    "  open-delay=MS         how long opening a unit takes (0)\n"
    "  bootloader-serial=S   the serial number in the bootloader: same as the\n"
    "                        firmware's, none, or other (one for every unit)\n"
    "  port=PORT             the USB port (default 1-1, 1-2, ...)\n"
    "  fault=KIND:N[:CODE[:VALUE]]\n"
    "                        the Nth command (with that CODE) goes wrong, KIND\n"
    "                        one of drop, corrupt, duplicate, delay (VALUE ms\n"
    "                        late), unknown or extra (VALUE: the code replied);\n"
    "                        give fault= once for each\n"
    "  unit<i>.SETTING=VALUE\n"
    "                        a setting for unit i alone (from 0), e.g.\n"
    "                        unit1.appear-after=5000; it wins over the same\n"
    "                        setting for every unit\n"
    "\n"
    "  For the whole bus:\n"
    "  bus=NAME              the units' locations start with NAME; two demos\n"
    "                        given one NAME share their units' USB ports, so\n"
    "                        one finds them busy\n"
    "  serial-prefix=TEXT    serial numbers TEXT1000, TEXT1001, ... instead of\n"
    "                        QSIM1000, ...\n"
    "  path-prefix=TEXT      paths TEXT0, TEXT1, ... instead of\n"
    "                        quellon-sim:hidraw0, ...\n"
    "  state=FILE            keeps the units' modes and flash in FILE from one\n"
    "                        run to the next, so that an interrupted update can\n"
    "                        be resumed\n"
    "  dump=FILE             writes the first unit's flash to FILE at the end\n"
    "                        (the next ones' to FILE.1, ...)\n"
    "  erase=MS              how long an erase takes (default 1000)\n"
    "  program=MS            how long a programming command takes (0)\n"
    "  latency=MS            from a command's end to its answer (1)\n"
    "  reappear=MS           how long a restart takes (default 1000)\n"
    "\n"
    "  Beside QUELLON_SIM:\n"
    "  QUELLON_LOCK_FOLDER=DIR\n"
    "                        the units' lock files go in DIR (made if missing)\n"
    "                        instead of the machine's lock folder: only demos\n"
    "                        given the same DIR keep off each other's units\n"
    "\n"
    "  For example, list two units; then watch an update fail as the unit is\n"
    "  unplugged halfway:\n"
    "    QUELLON_SIM=\"units=2\" quellon-update-demo --list\n"
    "    QUELLON_SIM=\"unplug-after=6000\" quellon-update-demo\n"
    "  Update three units at once, the second unplugged halfway; then watch two\n"
    "  units plugged in 5 s apart (Ctrl-C ends):\n"
    "    QUELLON_SIM=\"units=3 unit1.unplug-after=6000\" quellon-update-demo --all\n"
    "    QUELLON_SIM=\"units=2 unit1.appear-after=5000\" quellon-update-demo --watch\n";
} // namespace

HelpSubject SimulatedQuellonHelp::subject()
{
    return { "quellon-update-demo",
             std::string ("The demo of quellon-update: it updates simulated Quellons, which exist only in\n")
                 + "its memory, to firmware " + QuellonVersion::firmware + ", as quellon-update updates a real one. With no\n"
                                                                           "option it finds the one simulated Quellon connected and updates it.",
             settings };
}
