/*
 * Gathers the fixed texts of the command line's help, version line and refusals as compile-time
 * constants. The help is made of headings, a sentence for each option, the exit statuses and a
 * table of examples; the refusals are templates whose places in braces are filled with what the
 * user typed. Nothing here enforces a limit or returns a status, so changing a number in a text
 * changes only what is said, and the behaviour it describes has to change with it. Several facts
 * appear in more than one text and must be kept in step.
 */
#pragma once

/**
    What quellon-update --help says, and why it refuses a command line. Standard C++ only: the
    argument parser reads them, and it is built alone for fuzzing. {firmware} is the version of
    the firmware the program carries; a value in quotes is as the owner gave it.
*/
namespace HelpWords
{
/** Under the usage lines: the program. */
constexpr const char* purpose = "Updates a Vantorel Quellon connected by USB to firmware {firmware}, the image this\n"
                                "program carries. With no option it finds the one Quellon connected and\n"
                                "updates it.";

// The groups of options, in the order printed.
constexpr const char* whatToUpdate = "What to update";
// The group headings are bare words, while the usage and examples headings carry their own colon.
constexpr const char* output = "Output";
constexpr const char* information = "Information";

// Each option's sentence; a line break where the help breaks it.
constexpr const char* device = "Update the Quellon at WHERE: its path or its location (the\nUSB port), as --list shows them.";
// Repeating the option is how several units are named, as the last example does with Q1234 and
// Q1240.
constexpr const char* serial = "Update the Quellon with serial number SN, as --list shows\nit; give it again for more units, all updated at once.";
constexpr const char* all = "Update every Quellon connected, all at once.";
constexpr const char* watch = "Update each Quellon as it is plugged in, until Ctrl-C; a unit\nis updated again only once it has been unplugged.";
// The upper limit is 24 hours (24 x 3600 = 86400). The same range is given again in the refusal
// for --wait, so the two change together.
constexpr const char* wait = "Wait up to SECONDS (from 0 to 86400, 2.5 is fine) for a\nQuellon to be plugged in.";
// Failures go to both streams, so a script can read standard output as pure JSON while a person
// still sees what went wrong.
constexpr const char* json = "Report as JSON, one object per line on standard output; the\nmessages of failures also go to standard error.";
// The file's name alone chooses the format: bench.csv, as in the examples, gets CSV rows, and a
// name with another ending gets JSON lines.
constexpr const char* record = "With any update: append a record of each unit's attempt to\nFILE as it ends, one line of JSON each, or a CSV row when\nFILE ends in .csv.";
constexpr const char* list = "List every Quellon connected, and exit.";
constexpr const char* changelog = "Print the changelog of the firmware it carries, and exit.";
constexpr const char* version = "Print this program's version and the firmware's, and exit.";
constexpr const char* help = "Print this help, and exit. It wins over every other option.";

// One string joined from adjacent literals, so each piece needs its own line break. Explanations
// start in the eighth column, which is why 130 is followed by two spaces and the single digits by
// four. Some statuses depend on how many units were asked for: a lock folder that cannot be
// written gives 6 for a single unit, but counts as a failed unit, status 1, under --all. 130
// follows the shell's custom of 128 plus the signal's number, 2 for SIGINT, and is used here for
// the other interruptions too.
constexpr const char* exitStatus = "Exit status:\n"
                                   "  0    the Quellon is up to date (--all, --serial: every one chosen;\n"
                                   "       --watch: every one met), or --list listed the Quellons connected\n"
                                   "  1    the update failed (of at least one unit): the Quellon stopped\n"
                                   "       answering or was disconnected, the system could not open, write\n"
                                   "       or read it, or the firmware image could not be sent; run again to\n"
                                   "       start over\n"
                                   "  2    the command line makes no sense\n"
                                   "  3    no Quellon found, none this user may open, or the system is still\n"
                                   "       setting it up\n"
                                   "  4    several Quellons connected and no --device: nothing was touched;\n"
                                   "       or, after the switch, several wait in their bootloader and nothing\n"
                                   "       tells which is the one being updated: none was programmed\n"
                                   "  5    the Quellon is busy with another updater (another window or\n"
                                   "       quellon-update is working on it) or another program has it open;\n"
                                   "       nothing was touched (--all: at least one unit was busy and none\n"
                                   "       failed)\n"
                                   "  6    this computer does not let the updater work (its lock folder\n"
                                   "       cannot be written, or the system's USB HID support cannot\n"
                                   "       start); nothing was touched (--all, --serial, --watch: a unit\n"
                                   "       not updated, as a failure is)\n"
                                   "  7    the firmware is programmed, but the Quellon did not restart: switch\n"
                                   "       it off and on to start it (--all, --serial, --watch: a unit not\n"
                                   "       updated, as a failure is)\n"
                                   "  8    every unit updated, but a record could not be written to --record's\n"
                                   "       file\n"
                                   "  130  interrupted (Ctrl-C, SIGINT, SIGTERM, or a hang-up before the update\n"
                                   "       began): the next run can update the Quellon from the start\n";

constexpr const char* usage = "Usage:";
constexpr const char* examples = "Examples:";

/** An example: the options after the program's name, and what they do. */
struct Example
{
    // Starts with a space when not empty, so that it can be put straight after the program's name
    // and the empty one leaves no trailing space.
    const char* options; // empty: the program alone
    const char* explanation;
};

// The array takes its size from its rows, so an example is added by adding a row. Each one should
// stay a command line that the option texts above allow.
constexpr Example exampleRows[] = {
    { "", "update the one Quellon connected" },
    { " --wait 60", "update one plugged in within a minute" },
    { " --list", "see which Quellons are connected, and where" },
    { " --device /dev/hidraw3 --json", "update that one, reporting in JSON" },
    { " --all", "update every Quellon connected, at once" },
    { " --watch", "update each one plugged in, until Ctrl-C" },
    { " --watch --record bench.csv", "the same, keeping a row for each unit" },
    { " --serial Q1234 --serial Q1240", "update these two" },
};

// A command line that makes no sense; {first}, {second}: options, {value}: what was given.
constexpr const char* cannotGoTogether = "{first} and {second} cannot be used together.";
// The quotes keep an empty or blank value visible in the message.
constexpr const char* waitTakes = "--wait takes a number of seconds from 0 to 86400, not '{value}'.";
constexpr const char* deviceTakes = "--device takes a path or a location that --list shows, not '{value}'.";
constexpr const char* recordTakes = "--record takes the name of a file to append to, not '{value}'.";
constexpr const char* serialTakes = "--serial takes a serial number that --list shows, not '{value}'.";
/** After any refusal of the command line. */
constexpr const char* seeHelp = "Run 'quellon-update --help' to see the options.";

/** --version: {application} is this program's version. */
constexpr const char* versionLine = "quellon-update {application} (Vantorel Quellon firmware {firmware})";
} // namespace HelpWords
