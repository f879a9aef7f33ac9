// quellon-update, run as a person or a script would: the demo program (the real command line
// linked with the simulated Quellon) in a process of its own, with no display.

#include "DemoProcess.h"
#include "sim/QuellonSim.h"

#include <BinaryData.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Run
{
    // No case expects -1, so a result that was never filled in cannot pass for a real exit.
    int exitCode = -1;
    std::string out, err;
};

/** The simulated world's settings, each key=value word of QUELLON_SIM. */
using World = std::map<std::string, std::string>;

// Joins the settings with single spaces, in the map's key order: units=2 and erase=200 become
// "erase=200 units=2". Nothing is quoted, so a key or value with a space in it would fall apart
// into two words.
DemoProcess::Environment simulated (const World& world)
{
    std::string words;

    for (const auto& [key, value] : world)
        words += (words.empty() ? "" : " ") + key + "=" + value;

    return { { "QUELLON_SIM", words } };
}

/** A folder of its own for each case: the simulated flash dumps and state land there. */
class Scratch
{
public:
    // The process id keeps test processes running side by side apart, and the counter keeps apart
    // the cases within one process. A folder left by an earlier process that had the same id is
    // cleared first, so that no old dump or state can be taken for this case's.
    Scratch()
        : folder (fs::temp_directory_path() / ("quellon-cli-" + std::to_string (::getpid()) + "-" + std::to_string (counter++)))
    {
        fs::remove_all (folder);
        fs::create_directories (folder);
    }

    ~Scratch() { fs::remove_all (folder); }

    // Device 0 has the bare name and the others a suffix: dump (2) ends in flash.dump.2. The
    // simulation is told the bare name alone, so this must follow the simulator's own naming, or
    // the checks would read files that are not there.
    std::string dump (int device = 0) const { return (folder / (device == 0 ? "flash.dump" : "flash.dump." + std::to_string (device))).string(); }
    std::string state() const { return (folder / "sim.state").string(); }
    std::string file (const std::string& name) const { return (folder / name).string(); }

    /** The simulated devices write their flash here at exit, and keep their state across runs. */
    DemoProcess::Environment simulation (World settings = {}) const
    {
        // The dump and state paths replace whatever the caller gave, while emplace leaves a
        // caller's own erase value standing, as where a watch asks for 0. Because the state path
        // stays the same for one Scratch, a second run in a case carries on from where the first
        // left its units.
        settings["dump"] = dump();
        settings["state"] = state();
        settings.emplace ("erase", "200");
        return simulated (settings);
    }

private:
    static inline int counter = 0;
    fs::path folder;
};

// Starts the program, blocks until it exits or the timeout passes, and collects both streams only
// then, so that the text is whole. The program is the demo unless another is named; the help case
// names the real one.
Run run (const std::vector<std::string>& arguments, const DemoProcess::Environment& environment, std::chrono::milliseconds timeout = 90s, const char* program = QUELLON_UPDATE_DEMO)
{
    DemoProcess process (program, arguments, environment);
    Run result;
    result.exitCode = process.waitForExit (timeout);
    result.out = process.out();
    result.err = process.err();
    return result;
}

std::string readFile (const std::string& path)
{
    // A file that does not exist reads as an empty string, because the iterator over a stream that
    // failed to open is at its end at once. The cases lean on this: an empty dump is their sign
    // that a unit's flash was not touched.
    std::ifstream file (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

const std::string& imageDump()
{
    // Formatted once, at the first call, and shared by the cases after it. It goes through the
    // same formatter as the simulator's dump format, so a whole update can be checked by plain
    // string equality. The size is passed along because the embedded data is not to be measured by
    // a terminating zero.
    static const auto dump = QuellonSim::formatDump (QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize)));
    return dump;
}

bool contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

/** The pieces of a terminal's output between carriage returns and line feeds: what was drawn. */
std::vector<std::string> drawnLines (const std::string& out)
{
    // Starts with one empty piece so that back() is valid from the first character on. Each
    // separator opens a new piece, even next to another: "a\r\nb" gives "a", "" and "b", and a
    // text ending in a line feed ends with an empty piece.
    std::vector<std::string> lines (1);

    for (const auto c : out)
    {
        if (c == '\r' || c == '\n')
            lines.emplace_back();
        else
            lines.back().push_back (c);
    }

    return lines;
}

// A closing line feed adds no empty line here, unlike in drawnLines: "a\nb\n" gives two lines, so
// a count of lines is a count of what was printed.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream (text);

    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);

    return lines;
}

/** Runs the program until it shows that it waits or works, then sends it a signal. */
int signalledWhen (const std::vector<std::string>& arguments, const DemoProcess::Environment& environment, const std::string& shown, int signal, std::string* err = nullptr)
{
    DemoProcess process (QUELLON_UPDATE_DEMO, arguments, environment);

    // The signal must find the program in the state under test, so the text that shows this state
    // is awaited first. If it does not come within 60 s the answer is -1, which matches none of
    // the codes the callers expect, and the case fails there.
    if (! process.waitForOutput ([&] (const std::string& out)
                                 { return contains (out, shown); },
                                 60s))
        return -1;

    process.sendSignal (signal);
    const auto code = process.waitForExit (20s);

    if (err != nullptr)
        *err = process.err();

    return code;
}

// Parses each line on its own. A line that is not JSON fails the test without stopping it and
// still adds an entry, so the sizes and indexes that the cases check keep matching the lines of
// the output.
std::vector<juce::var> jsonLines (const std::string& out)
{
    std::vector<juce::var> objects;
    std::istringstream lines (out);

    for (std::string line; std::getline (lines, line);)
    {
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (line.c_str()), parsed).wasOk()) << line;
        objects.push_back (parsed);
    }

    return objects;
}

/** The lines of a JSON run, parsed, with the event named. */
std::vector<juce::var> eventsNamed (const std::string& out, const char* name)
{
    std::vector<juce::var> events;

    // An object without an event property yields a void value, which equals no name, so it is
    // passed over.
    for (const auto& object : jsonLines (out))
        if (object["event"] == name)
            events.push_back (object);

    return events;
}

/** Every "step" event of a JSON run, as the steps of each unit by its location. */
std::map<juce::String, juce::StringArray> stepsByUnit (const std::string& out)
{
    std::map<juce::String, juce::StringArray> steps;

    // The events of several units may come interleaved. Sorting them by location keeps the order
    // of arrival within each unit, which is the order the cases compare.
    for (const auto& step : eventsNamed (out, "step"))
        steps[step["unit"]["location"].toString()].add (step["step"].toString());

    return steps;
}

/** The result of each unit in the closing result event, by the unit's serial number or, without one, its location. */
std::map<juce::String, juce::String> unitResults (const juce::var& result)
{
    std::map<juce::String, juce::String> results;

    // getArray gives null when the event has no list of units, and the map then stays empty. Two
    // units under one key would leave the later result alone, so the units of a case need serial
    // numbers or locations that differ.
    if (const auto* units = result["units"].getArray())
        for (const auto& unit : *units)
            results[unit["unit"]["serialNumber"].toString().isNotEmpty() ? unit["unit"]["serialNumber"].toString() : unit["unit"]["location"].toString()] = unit["result"].toString();

    return results;
}

/** A bus name of this test's own: the lock between updaters is machine-wide, keyed by location. */
std::string busNamed (const std::string& name)
{
    // With the process id in the name, test processes running at once do not hold each other's
    // locks. A unit's location is built on it: busNamed ("all3") in process 42 puts the first unit
    // at "all3-42/1-1".
    return name + "-" + std::to_string (::getpid());
}

size_t occurrences (const std::string& text, const std::string& part)
{
    size_t count = 0;

    // The search goes on one character after each match, so overlapping matches would count too:
    // "aa" is in "aaa" twice. The texts counted here cannot overlap themselves.
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
        ++count;

    return count;
}

/** Units whose port cannot be told, locked by serial numbers and paths of this test's own, as
    real units' are unique on the machine. */
World withoutPorts (const std::string& name)
{
    return { { "location", "no" }, { "serial-prefix", busNamed (name) + "-" }, { "path-prefix", "quellon-sim:" + busNamed (name) + "-hidraw" } };
}

/** Two units under --watch; the second's cable is pulled at its 500th program command and put
    back 2 s later, as a technician re-seats it: it comes back in its bootloader, half programmed. */
void expectWatchFinishesAReseatedUnit (const Scratch& scratch, World settings)
{
    // insert leaves keys that are already there alone, so a caller's settings win over these
    // three.
    settings.insert ({ { "units", "2" }, { "unit1.unplug-after", "500" }, { "unit1.replug-after", "2000" } });
    DemoProcess watch (QUELLON_UPDATE_DEMO, { "--watch" }, scratch.simulation (settings));
    // The closing count must read two updated and none failed: the pulled unit's first attempt may
    // not remain counted as a failure once it is finished. ASSERT_TRUE returns from this function,
    // which must therefore return void.
    ASSERT_TRUE (watch.waitForOutput ([] (const std::string& out)
                                      { return contains (out, "(2 updated, 0 not)"); },
                                      120s))
        << watch.out() << watch.err();
    EXPECT_TRUE (contains (watch.out(), "it will be updated as soon as it is back")) << watch.out();

    // Both stay plugged in, back in their firmware: neither is begun again.
    const auto begunSoFar = occurrences (watch.out(), ": found ");
    // Success here is the wait running out: for 6 s no further ": found " may appear. The count is
    // taken beforehand instead of being fixed at two, since a unit that comes back may be
    // announced again.
    EXPECT_FALSE (watch.waitForOutput ([begunSoFar] (const std::string& out)
                                       { return occurrences (out, ": found ") > begunSoFar; },
                                       6s))
        << watch.out();

    // Ctrl-C is the ordinary end of a watch, so the code is 0 here and not the 130 of an
    // interrupted single update. The dumps are read after the exit because the simulated devices
    // write them then.
    watch.sendSignal (SIGINT);
    EXPECT_EQ (watch.waitForExit (20s), 0) << watch.out() << watch.err();
    EXPECT_TRUE (readFile (scratch.dump (0)) == imageDump());
    EXPECT_TRUE (readFile (scratch.dump (1)) == imageDump());
}

/** The run command (code 5) damaged on the cable at each of its first writes, as many as given:
    never carried out, so the bootloader stays until it is told again. unit: "unit0." for that
    unit alone, empty for every unit. */
DemoProcess::Environment runCommandLost (DemoProcess::Environment environment, int writes, const std::string& unit = {})
{
    // For two writes and "unit0." this appends " unit0.fault=garble:1:5 unit0.fault=garble:2:5".
    // It works on the finished string because a World holds one value for each key, while here the
    // fault key repeats. The leading space relies on words already standing there, as simulation()
    // always leaves some.
    for (int nth = 1; nth <= writes; ++nth)
        environment["QUELLON_SIM"] += " " + unit + "fault=garble:" + std::to_string (nth) + ":5";

    return environment;
}

// One row of the table below. The name becomes part of a GoogleTest name, so it must be unique and
// made of letters, digits and underscores alone.
struct CommandLineCase
{
    const char* name;
    std::function<void (const Scratch&)> check;
};

// For a run that updated a single unit: the exit code, the closing sentence and the flash must all
// agree, as a program could claim success over a wrong flash. The dumps are compared inside
// EXPECT_TRUE because EXPECT_EQ would print both of them in full when they differ.
void expectUpdated (const Run& result, const Scratch& scratch, int device = 0)
{
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (contains (result.out, "The Quellon is up to date")) << result.out;
    EXPECT_TRUE (readFile (scratch.dump (device)) == imageDump()) << "device " << device << "'s flash is not the image";
}

// Each row runs as a test of its own, with a fresh Scratch. The checks capture nothing and share
// no files, so their order does not matter. An ASSERT or a skip inside one returns from that
// lambda, and since the test does nothing after calling it, that ends the case.
const CommandLineCase cases[] = {
    { "UpdatesTheOneQuellon",
      [] (const Scratch& scratch)
      {
          // Into a pipe: lines that stay, every one on standard output.
          const auto result = run ({}, scratch.simulation());
          expectUpdated (result, scratch);
          EXPECT_TRUE (contains (result.out, "Programming: 100 %")) << result.out;
          // A carriage return would mean a progress line redrawn in place, which belongs on a
          // terminal and would garble a log.
          EXPECT_EQ (result.out.find ('\r'), std::string::npos) << result.out;
          EXPECT_TRUE (result.err.empty()) << result.err;
      } },

    { "ProgramsAQuellonLeftInItsBootloader",
      [] (const Scratch& scratch)
      {
          expectUpdated (run ({}, scratch.simulation ({ { "in-bootloader", "yes" } })), scratch);
      } },

    { "RunCommandLostOnceIsToldAgain",
      [] (const Scratch& scratch)
      {
          // The first run command is lost and the second arrives, so the update succeeds only if
          // the program notices that the bootloader stayed and repeats the command.
          const auto result = run ({}, runCommandLost (scratch.simulation(), 1));
          expectUpdated (result, scratch);
          // The leading line feed and the joined text require both sentences to be whole lines
          // that follow each other directly, with no word of the lost command between them.
          EXPECT_TRUE (contains (result.out, "\nThe Quellon is up to date: firmware 0.53 is programmed and started.\n"
                                             "The Quellon came back running its firmware (release 1.02).\n"))
              << result.out;
      } },

    { "RunCommandLostEveryTimeLeavesItProgrammedNotStarted",
      [] (const Scratch& scratch)
      {
          // The image is whole, but the bootloader stays however often it is told to run.
          const auto alone = run ({}, runCommandLost (scratch.simulation(), 7));
          // Seven losses are meant to outlast the program's repeats. The code is 7 and not 1
          // because the flash is complete, as the dump below shows; what is missing is the start.
          EXPECT_EQ (alone.exitCode, 7) << alone.err;
          EXPECT_TRUE (contains (alone.err, "quellon-update: Firmware 0.53 is programmed, but the Quellon did not restart: switch it off and on to start the new firmware.\n")) << alone.err;
          EXPECT_FALSE (contains (alone.out, "up to date")) << alone.out;
          EXPECT_TRUE (readFile (scratch.dump()) == imageDump());
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 bootloader")) << readFile (scratch.state());

          // Of several, it is a unit not updated, and its advice is the switch, not another update.
          const auto several = run ({ "--all" }, runCommandLost (scratch.simulation ({ { "units", "2" } }), 7, "unit0."));
          // The prefix confines the fault to the first unit, so the second is updated normally.
          // With several units the run as a whole answers 1, where the lone unit above gave 7.
          EXPECT_EQ (several.exitCode, 1) << several.err;
          EXPECT_TRUE (contains (several.out, "not started") && contains (several.out, "switch it off and on")) << several.out;
          EXPECT_FALSE (contains (several.out, "--device")) << several.out;
          EXPECT_TRUE (contains (several.err, "1 Quellon updated, 1 not")) << several.err;
      } },

    { "RecordKeepsEveryAttemptAsItEnds",
      [] (const Scratch& scratch)
      {
          // A row for each unit of several, under a header written once, as each unit ends.
          const auto csv = scratch.file ("bench.csv");
          const auto several = run ({ "--all", "--record", csv }, scratch.simulation ({ { "units", "2" }, { "unit1.unplug-after", "100" } }));
          EXPECT_EQ (several.exitCode, 1) << several.err;
          const auto rows = juce::StringArray::fromLines (juce::String (readFile (csv)).trimEnd());
          // The header and one row for each of the two units. The check is an ASSERT because the
          // lines after it index into the rows.
          ASSERT_EQ (rows.size(), 3) << readFile (csv);
          EXPECT_TRUE (rows[0].startsWith ("started,ended,serialNumber,location,path,foundIn,release,result,failure,step,"));
          // Counts the rows that fit a pattern, case-sensitively. Units may end in either order,
          // so a row is found by its serial number and not by its place.
          const auto rowsMatching = [&rows] (const char* pattern)
          {
              return std::count_if (rows.begin(), rows.end(), [pattern] (const juce::String& row)
                                    { return row.matchesWildcard (pattern, false); });
          };
          // The second unit was pulled at its 100th program command, and its row must say so: it
          // failed as gone, in the programming step, with 100 of 13386. The row of the unit that
          // was finished has 13386 of 13386 and an empty failure.
          EXPECT_EQ (rowsMatching ("*,QSIM1001,*,application,258,updateFailed,gone,programming,100,13386,*"), 1) << readFile (csv);
          EXPECT_EQ (rowsMatching ("*,QSIM1000,*,application,258,updated,,startingFirmware,13386,13386,*,0.53,1dbe8e10*"), 1) << readFile (csv);

          // One line of JSON for one unit, appended to what was there.
          const auto jsonl = scratch.file ("bench.jsonl");
          // The temporary stream is closed at the end of this statement, so the line is on disk
          // before the program opens the file. It must survive as the first of two lines, with the
          // new record as lines[1].
          std::ofstream (jsonl) << "{\"earlier\": true}\n";
          expectUpdated (run ({ "--record", jsonl }, scratch.simulation()), scratch);
          const auto lines = juce::StringArray::fromLines (juce::String (readFile (jsonl)).trimEnd());
          ASSERT_EQ (lines.size(), 2) << readFile (jsonl);
          const auto record = juce::JSON::parse (lines[1]);
          EXPECT_EQ (record["result"].toString(), "updated");
          // A JSON null parses to a void value, so a successful record may hold null here but no
          // text.
          EXPECT_TRUE (record["failure"].isVoid());
          EXPECT_EQ ((int) record["framesConfirmed"], 13386);
          EXPECT_TRUE (record["started"].toString().endsWith ("Z"));
      } },

    { "RecordThatCannotBeKeptRefusesOrIsSaid",
      [] (const Scratch& scratch)
      {
          // Refused before any unit is touched, naming the file and the system's reason.
          const auto folder = run ({ "--record", scratch.file ("") }, scratch.simulation());
          // file ("") is the scratch folder itself with a slash after it, so the record's path
          // names a directory.
          EXPECT_EQ (folder.exitCode, 2);
          EXPECT_TRUE (contains (folder.err, "cannot be appended to (Is a directory)")) << folder.err;
          EXPECT_FALSE (fs::exists (scratch.dump()));
          const auto missing = run ({ "--json", "--record", scratch.file ("no/such/folder.csv") }, scratch.simulation());
          EXPECT_EQ (missing.exitCode, 2);
          EXPECT_TRUE (contains (missing.out, "\"result\": \"usage\"") && contains (missing.out, "No such file or directory")) << missing.out;

          // A folder this user may not write to: a read-only file system, where even root may not.
          const bool root = ::geteuid() == 0;
          const auto readOnly = scratch.file ("read-only");
          fs::create_directories (readOnly);

          // Root is not held back by permission bits, so for root the folder has to be a read-only
          // mount; for others taking the write bit away is enough. The mount is asserted, as
          // without it the run would simply succeed in writing its record.
          if (root)
              ASSERT_EQ (std::system (("mount -t tmpfs -o ro,size=8k tmpfs '" + readOnly + "'").c_str()), 0);
          else
              fs::permissions (readOnly, fs::perms::owner_read | fs::perms::owner_exec);

          const auto unwritable = run ({ "--all", "--record", readOnly + "/bench.csv" }, scratch.simulation());

          // The mount has to be gone before the case ends: a mount point cannot be removed, so
          // remove_all would throw in Scratch's destructor, and an exception leaving a destructor
          // ends the whole test process.
          if (root)
              std::system (("umount '" + readOnly + "'").c_str());

          EXPECT_EQ (unwritable.exitCode, 2);
          EXPECT_TRUE (contains (unwritable.err, readOnly + "/bench.csv") && contains (unwritable.err, root ? "(Read-only file system)" : "(Permission denied)")) << unwritable.err;
          EXPECT_FALSE (fs::exists (scratch.dump()));

          // A disk that fills mid-run: the update goes on to its end, and the run says so.
          if (::geteuid() != 0)
              GTEST_SKIP() << "a small file system of its own needs root to mount";

          // From here on the case needs a file system that is really full, so it is skipped for
          // other users after the refusals above have been checked.
          const auto full = scratch.file ("full");
          fs::create_directories (full);
          ASSERT_EQ (std::system (("mount -t tmpfs -o size=8k tmpfs '" + full + "'").c_str()), 0);
          // With pages of 4096 bytes, 8000 bytes take two pages, which is all of the 8k. The
          // record file can then still be made, so the check before the update passes, but there
          // is no page left for its first line.
          std::ofstream (full + "/filler", std::ios::binary) << std::string (8000, 'x');
          const auto record = run ({ "--json", "--record", full + "/bench.jsonl" }, scratch.simulation());
          std::system (("umount '" + full + "'").c_str());
          // Code 8 keeps a lost record apart from a failed update: the dump checked below is the
          // whole image.
          EXPECT_EQ (record.exitCode, 8) << record.err;
          EXPECT_TRUE (contains (record.out, "\"event\": \"recordNotKept\"") && contains (record.out, "No space left on device")) << record.out;
          EXPECT_TRUE (contains (record.err, "could not be written to")) << record.err;
          EXPECT_TRUE (readFile (scratch.dump()) == imageDump());

          // Under --watch it is said as the unit ends, while the watch goes on; and at the end.
          ASSERT_EQ (std::system (("mount -t tmpfs -o size=8k tmpfs '" + full + "'").c_str()), 0);
          // What a tmpfs held is lost when it is unmounted, so the new mount has to be filled
          // again.
          std::ofstream (full + "/filler", std::ios::binary) << std::string (8000, 'x');
          DemoProcess watch (QUELLON_UPDATE_DEMO, { "--watch", "--json", "--record", full + "/watch.jsonl" }, scratch.simulation ({ { "latency", "0" }, { "erase", "0" } }));
          // The answer is kept in a variable and checked after the unmounting. An ASSERT here
          // would return with the file system still mounted.
          const bool said = watch.waitForOutput ([] (const std::string& out)
                                                 { return contains (out, "\"event\": \"recordNotKept\""); },
                                                 60s);
          // The watch must have exited before the umount, which fails while a process still has a
          // file open on the file system.
          watch.sendSignal (SIGINT);
          const auto watchCode = watch.waitForExit (20s);
          std::system (("umount '" + full + "'").c_str());
          EXPECT_TRUE (said) << watch.out() << watch.err();
          EXPECT_EQ (watchCode, 8) << watch.err();
          EXPECT_TRUE (contains (watch.out(), "\"result\": \"updated\"")) << watch.out();
      } },

    { "NoQuellon",
      [] (const Scratch& scratch)
      {
          // Without --wait it looks once: a Quellon plugged in later is not waited for.
          const auto result = run ({}, scratch.simulation ({ { "appear-after", "60000" } }));
          // The unit would appear after 60 s, so a program that waited for it would show in the
          // code or in the word "Waiting".
          EXPECT_EQ (result.exitCode, 3);
          EXPECT_TRUE (contains (result.err, "No Quellon found")) << result.err;
          EXPECT_FALSE (contains (result.out, "Waiting")) << result.out;
          EXPECT_TRUE (readFile (scratch.dump()).empty());
      } },

    { "QuellonThisUserMayNotOpen",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation ({ { "opens", "no" } }));
          // The code is the same 3 as for no unit at all; it is the message that tells the owner
          // that the unit is there but closed to this user.
          EXPECT_EQ (result.exitCode, 3);
          EXPECT_TRUE (contains (result.err, "may not open it")) << result.err;

          // A single unit's code is its own, whichever option chose it.
          EXPECT_EQ (run ({ "--all" }, scratch.simulation ({ { "opens", "no" } })).exitCode, 3);
      } },

    { "TwoQuellonsAndNoChoiceTouchesNeither",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation ({ { "units", "2" } }));
          // Code 4 asks for a choice. Both paths go to standard output, so that one can be copied
          // into --device, which the error message names.
          EXPECT_EQ (result.exitCode, 4);
          EXPECT_TRUE (contains (result.out, "quellon-sim:hidraw0") && contains (result.out, "quellon-sim:hidraw1")) << result.out;
          EXPECT_TRUE (contains (result.err, "--device")) << result.err;
          EXPECT_TRUE (readFile (scratch.dump (0)).empty());
          EXPECT_TRUE (readFile (scratch.dump (1)).empty());
          // An untouched flash is not enough: a unit already switched to its bootloader would have
          // stopped working for its owner, so both must still be in their firmware.
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 application")) << readFile (scratch.state());
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 1 application")) << readFile (scratch.state());
      } },

    { "DeviceChoosesTheSecond",
      [] (const Scratch& scratch)
      {
          const auto result = run ({ "--device", "quellon-sim:hidraw1" }, scratch.simulation ({ { "units", "2" } }));
          expectUpdated (result, scratch, 1);
          EXPECT_TRUE (readFile (scratch.dump (0)).empty());
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 application")) << readFile (scratch.state());
      } },

    { "WaitsForAQuellonToBePluggedIn",
      [] (const Scratch& scratch)
      {
          // The unit appears after 2 s, well inside the 10 s allowed.
          const auto result = run ({ "--wait", "10" }, scratch.simulation ({ { "appear-after", "2000" } }));
          expectUpdated (result, scratch);
          EXPECT_TRUE (contains (result.out, "Waiting up to 10 s")) << result.out;
      } },

    { "UnpluggedWhileProgramming",
      [] (const Scratch& scratch)
      {
          // The unit disappears at its 500th program command and, with no replug setting, does not
          // return. That is a failed update, code 1, and not the code 3 of a unit that was not
          // found.
          const auto result = run ({}, scratch.simulation ({ { "unplug-after", "500" } }));
          EXPECT_EQ (result.exitCode, 1);
          EXPECT_TRUE (contains (result.err, "disconnected during the update")) << result.err;
      } },

    { "ListsEveryQuellon",
      [] (const Scratch& scratch)
      {
          const auto environment = scratch.simulation ({ { "units", "2" }, { "bus", "bench" }, { "unit1.in-bootloader", "yes" } });
          // A line each on standard output, in the order the system enumerates them.
          const auto plain = run ({ "--list" }, environment);
          EXPECT_EQ (plain.exitCode, 0);
          const auto lines = linesOf (plain.out);
          ASSERT_EQ (lines.size(), 2u) << plain.out;
          // rfind with position 0 can match at the start alone, so this tests a prefix. The spaces
          // are part of it: "application" with two and "bootloader" with three are both 13
          // characters, which lines up the paths.
          EXPECT_EQ (lines[0].rfind ("application  quellon-sim:hidraw0", 0), 0u) << lines[0];
          EXPECT_EQ (lines[1].rfind ("bootloader   quellon-sim:hidraw1", 0), 0u) << lines[1];
          EXPECT_TRUE (plain.err.empty()) << plain.err;

          const auto json = run ({ "--list", "--json" }, environment);
          EXPECT_EQ (json.exitCode, 0);
          const auto objects = jsonLines (json.out);
          // Asserted before the indexes below are used.
          ASSERT_EQ (objects.size(), 3u); // two devices, then the result
          EXPECT_EQ (objects[1]["event"].toString(), "device");
          EXPECT_EQ (objects[1]["unit"]["path"].toString(), "quellon-sim:hidraw1");
          EXPECT_EQ (objects[2]["event"].toString(), "result");

          EXPECT_EQ (run ({ "--list" }, scratch.simulation ({ { "units", "0" } })).exitCode, 3);
      } },

    { "JsonRunWritesOnlyJsonToItsOutput",
      [] (const Scratch& scratch)
      {
          // One unit and several: every line on standard output is an event, the result last.
          const auto one = run ({ "--json" }, scratch.simulation ({ { "bus", busNamed ("json1") } }));
          const auto several = run ({ "--all", "--json" }, scratch.simulation ({ { "units", "2" }, { "bus", busNamed ("json2") } }));
          EXPECT_EQ (one.exitCode, 0) << one.err;
          EXPECT_EQ (several.exitCode, 0) << several.err;

          for (const auto* out : { &one.out, &several.out })
          {
              const auto objects = jsonLines (*out);
              // back() needs at least one element, so an empty output has to stop the case here.
              ASSERT_FALSE (objects.empty());
              EXPECT_EQ (objects.back()["event"].toString(), "result");
              EXPECT_EQ ((int) objects.back()["exitCode"], 0);
              EXPECT_EQ (eventsNamed (*out, "progress").back()["percent"], juce::var (100));
          }

          EXPECT_TRUE (one.err.empty() && several.err.empty()) << one.err << several.err;
      } },

    { "InterruptedWhileProgrammingThenResumed",
      [] (const Scratch& scratch)
      {
          {
              // The block ends the first process before the second run begins. Stopping at 20 %
              // makes sure that the flash has been erased and partly written, which is the state
              // worth resuming from.
              DemoProcess first (QUELLON_UPDATE_DEMO, {}, scratch.simulation());
              ASSERT_TRUE (first.waitForOutput ([] (const std::string& out)
                                                { return contains (out, "Programming: 20 %"); },
                                                60s));
              first.sendSignal (SIGINT);
              // 128 plus the signal's number, 2, as a shell reports a program ended by Ctrl-C.
              EXPECT_EQ (first.waitForExit (20s), 130);
              EXPECT_TRUE (contains (first.err(), "run quellon-update again")) << first.err();
          }

          // The state file is what carries the interruption over to the next run: it must say
          // bootloader, or the second run would start from a working unit and prove nothing about
          // resuming.
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 bootloader")) << readFile (scratch.state());
          EXPECT_FALSE (readFile (scratch.dump()) == imageDump());

          expectUpdated (run ({}, scratch.simulation()), scratch);
      } },

    { "ListingEndsWithItsOwnResult",
      [] (const Scratch& scratch)
      {
          // A unit that cannot be opened is listed like any other, so both settings give code 0
          // and the same two events, one device and the result.
          for (const auto& setting : { World::value_type { "units", "1" }, { "opens", "no" } })
          {
              const auto result = run ({ "--list", "--json" }, scratch.simulation ({ setting }));
              EXPECT_EQ (result.exitCode, 0) << setting.first;
              const auto objects = jsonLines (result.out);
              ASSERT_EQ (objects.size(), 2u) << result.out;
              EXPECT_EQ (objects[1]["event"].toString(), "result") << setting.first;
          }
      } },

    { "UsageErrorsInJsonEndWithAResult",
      [] (const Scratch& scratch)
      {
          // An unknown option, a value that is not a number and two options that exclude each
          // other. In the second, --json stands after the mistake and must still be obeyed.
          for (const auto& arguments : std::vector<std::vector<std::string>> { { "--json", "--frobnicate" }, { "--wait", "abc", "--json" }, { "--json", "--list", "--device", "x" } })
          {
              const auto result = run (arguments, scratch.simulation());
              EXPECT_EQ (result.exitCode, 2) << arguments[1];
              const auto objects = jsonLines (result.out);
              // The result is the only event, since no unit was looked at. Its message must also
              // be on standard error, where a person reads it.
              ASSERT_EQ (objects.size(), 1u) << result.out;
              EXPECT_EQ (objects.back()["event"].toString(), "result");
              EXPECT_TRUE (contains (result.err, objects.back()["message"].toString().toStdString())) << result.err;
          }
      } },

    { "AMalformedWorldIsAUsageErrorNamingTheWord",
      [] (const Scratch&)
      {
          for (const auto* world : { "units=two", "units=2 unit2.opens=no", "erase=fast", "colour=blue", "in-bootloader" })
          {
              // The word at fault is the last in each world, so the text after the last space is
              // taken: "unit2.opens=no" from the second, which is wrong because units=2 gives
              // units 0 and 1 alone. Where there is no space, rfind gives npos, and npos + 1 wraps
              // to 0, which takes the whole text.
              const auto word = std::string (world).substr (std::string (world).rfind (' ') + 1);
              const auto result = run ({}, { { "QUELLON_SIM", world } });
              EXPECT_EQ (result.exitCode, 2) << world;
              EXPECT_TRUE (contains (result.err, "QUELLON_SIM: \"" + word + "\"")) << result.err;

              const auto json = run ({ "--json" }, { { "QUELLON_SIM", world } });
              EXPECT_EQ (json.exitCode, 2) << world;
              const auto objects = jsonLines (json.out);
              ASSERT_EQ (objects.size(), 1u) << json.out;
              EXPECT_EQ (objects.back()["event"].toString(), "result");
          }

          // Help needs no world.
          EXPECT_EQ (run ({ "--help" }, { { "QUELLON_SIM", "units=two" } }).exitCode, 0);
      } },

    { "InterruptedOrHungUpWhileWaiting",
      [] (const Scratch& scratch)
      {
          // Before anything is written to a unit, a hang-up ends the run as Ctrl-C does.
          const auto noDevice = scratch.simulation ({ { "units", "0" } });

          for (const auto signal : { SIGINT, SIGHUP })
          {
              for (const auto& arguments : std::vector<std::vector<std::string>> { { "--list", "--wait", "60" }, { "--wait", "60" } })
              {
                  std::string err;
                  // Both signals give 130, so the hang-up does not show a number of its own. The
                  // message about no Quellon must be absent, because an interrupted wait has not
                  // established that there is none.
                  EXPECT_EQ (signalledWhen (arguments, noDevice, "Waiting up to 60 s", signal, &err), 130) << arguments[0] << " signal " << signal;
                  EXPECT_FALSE (contains (err, "No Quellon found")) << err;
              }
          }
      } },

    { "HungUpWhileProgrammingTheUpdateGoesOn",
      [] (const Scratch& scratch)
      {
          DemoProcess process (QUELLON_UPDATE_DEMO, {}, scratch.simulation());
          ASSERT_TRUE (process.waitForOutput ([] (const std::string& out)
                                              { return contains (out, "Programming: 20 %"); },
                                              60s));
          // Here programming has begun, and the same signal that ended a waiting run must not stop
          // this one, as a half-written unit would have no firmware to start. The program also has
          // to survive the failing writes once its output is closed.
          process.sendSignal (SIGHUP);
          process.closeOutput(); // the terminal is gone: nothing written from now on is read
          EXPECT_EQ (process.waitForExit (60s), 0);
          EXPECT_TRUE (readFile (scratch.dump()) == imageDump()) << "the flash is not the image";
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 application")) << readFile (scratch.state());
      } },

    { "OneRuleForSeconds",
      [] (const Scratch& scratch)
      {
          // The list covers text that is no number, values such as nan and inf that number parsers
          // often accept, both sides of the range, the first whole number above it, an empty
          // value, and hexadecimal: 0x10 would be 16 and in range, yet it is refused as a way of
          // writing seconds.
          for (const auto* seconds : { "abc", "nan", "-1", "inf", "1e9", "0x10", "86401", "", "1.2.3" })
          {
              const auto result = run ({ "--wait", seconds }, scratch.simulation());
              EXPECT_EQ (result.exitCode, 2) << seconds;
              EXPECT_TRUE (contains (result.err, std::string ("--wait takes a number of seconds from 0 to 86400, not '") + seconds + "'.")) << result.err;
          }

          // A refused value must stop the run before it reaches a unit.
          EXPECT_TRUE (readFile (scratch.dump()).empty());

          // A fraction and both ends of the range are accepted. The unit is there from the start,
          // so a listing ends at once and 86400 costs the test no time.
          for (const auto* seconds : { "2.5", "0", "86400" })
              EXPECT_EQ (run ({ "--list", "--wait", seconds }, scratch.simulation()).exitCode, 0) << seconds;
      } },

    { "OptionsThatCannotGoTogether",
      [] (const Scratch& scratch)
      {
          const std::vector<std::vector<std::string>> refused { { "--version", "--list" },
                                                                { "--list", "--changelog" },
                                                                { "--version", "--changelog" },
                                                                { "--list", "--device", "x" },
                                                                { "--changelog", "--json" },
                                                                { "--version", "--wait", "5" },
                                                                { "--changelog", "--device", "x" },
                                                                { "--all", "--device", "x" },
                                                                { "--watch", "--wait", "5" },
                                                                { "--all", "--watch" },
                                                                { "--serial", "Q1", "--device", "x" } };

          for (const auto& arguments : refused)
          {
              const auto result = run (arguments, scratch.simulation());
              EXPECT_EQ (result.exitCode, 2) << arguments[0] << " " << arguments[1];
              EXPECT_TRUE (contains (result.err, "cannot be used together")) << result.err;
              // Only the pair of --changelog and --json has it. There standard output must hold
              // something; for the other pairs it must stay empty.
              const bool json = std::find (arguments.begin(), arguments.end(), "--json") != arguments.end();
              EXPECT_EQ (result.out.empty(), ! json) << result.out; // with --json, only the result event

              // --help still wins over everything.
              auto withHelp = arguments;
              withHelp.push_back ("--help");
              const auto help = run (withHelp, scratch.simulation());
              EXPECT_EQ (help.exitCode, 0);
              EXPECT_TRUE (contains (help.out, "Usage:")) << help.out;
          }
      } },

    { "HelpIsLaidOutForPeople",
      [] (const Scratch& scratch)
      {
          // The real program can be run here because help needs no unit and no simulated world.
          // Both texts must pass the same checks on layout.
          const auto real = run ({ "--help" }, {}, 20s, QUELLON_UPDATE);
          const auto demo = run ({ "--help" }, scratch.simulation());

          for (const auto* help : { &real, &demo })
          {
              EXPECT_EQ (help->exitCode, 0);
              EXPECT_EQ (help->out.rfind ("Usage: quellon-update", 0), 0u) << help->out;
              size_t last = 0;

              for (const auto* heading : { "\nWhat to update:\n", "\nOutput:\n", "\nInformation:\n", "\nExit status:\n", "\n  5    the Quellon is busy with another updater", "\n  130  ", "\nExamples:\n" })
              {
                  // Each heading has to lie beyond the one before it, so the list above fixes the
                  // order of the sections as well as their presence. A heading that is missing
                  // gives npos, which would count as greater, hence the separate test for it.
                  const auto at = help->out.find (heading);
                  EXPECT_TRUE (at != std::string::npos && at > last) << heading;
                  last = at;
              }

              EXPECT_FALSE (contains (help->out, "Excludes") || contains (help->out, "FLOAT") || contains (help->out, "[0 - 86400]")) << help->out;

              // 79 characters leave the last column of an 80-column terminal free, so no line is
              // wrapped.
              for (const auto& line : linesOf (help->out))
                  EXPECT_LE (line.size(), 79u) << line;
          }

          // Only the demo speaks of simulated Quellons, and of how to set them up.
          EXPECT_FALSE (contains (real.out, "simulated") || contains (real.out, "QUELLON_SIM") || contains (real.out, "QUELLON_LOCK_FOLDER")) << real.out;
          EXPECT_TRUE (contains (demo.out, "Usage: quellon-update-demo") && contains (demo.out, "simulated Quellons")) << demo.out;

          for (const auto* setting : { "QUELLON_SIM=\"units=2\"", "unplug-after=", "opens=no", "state=", "in-bootloader=yes", "unit<i>.", "QUELLON_LOCK_FOLDER=" })
              EXPECT_TRUE (contains (demo.out, setting)) << setting;
      } },

    { "ProgressLineFitsTheTerminal",
      [] (const Scratch& scratch)
      {
          // A narrow terminal, where the line has to be shortened, and a wide one. Given a number
          // of columns, the process runs on a terminal of that width and redraws its progress in
          // place.
          for (const int columns : { 30, 100 })
          {
              DemoProcess process (QUELLON_UPDATE_DEMO, {}, scratch.simulation(), columns);
              ASSERT_EQ (process.waitForExit (90s), 0) << process.err();
              int progressLines = 0;

              // The lines redrawn in place: the steps on their way, and the progress.
              for (const auto& line : drawnLines (process.out()))
              {
                  const bool progress = contains (line, " %");
                  // For a piece of spaces alone find_last_not_of gives npos, and npos + 1 is 0, so
                  // the text is empty and the piece is passed over below.
                  const auto text = line.substr (0, line.find_last_not_of (' ') + 1); // without the wiping spaces

                  // Lines that neither show a percentage nor end in three dots are written once
                  // and stay, so they may be longer than the terminal is wide.
                  if (! progress && ! (text.size() > 3 && text.compare (text.size() - 3, 3, "...") == 0))
                      continue;

                  // The untrimmed line is measured, because the wiping spaces take up columns too.
                  // It must stay below the full width: text that wraps leaves the cursor a row
                  // further down, and the next carriage return would no longer reach the start of
                  // the line.
                  EXPECT_LT ((int) line.size(), columns) << line;
                  progressLines += progress ? 1 : 0;
              }

              // Without this the loop would also pass on an output in which no progress was drawn.
              EXPECT_GT (progressLines, 10);
          }
      } },

    { "TwoUpdatersOnOneQuellonTogetherAnd3sApart",
      [] (const Scratch& scratch)
      {
          // Each process simulates the unit for itself; the shared bus name puts both copies
          // at one USB port, which is what the lock between updaters is keyed by.
          for (const auto apart : { 0s, 3s })
          {
              // The gap is part of the name, so the second round takes a different lock from the
              // first and cannot be disturbed by it.
              const auto bus = "cli-shared-" + std::to_string (::getpid()) + "-" + std::to_string (apart.count());
              const auto environment = [&] (int copy)
              {
                  // The copies share the bus but not the dump file, so each flash can be checked
                  // separately. No state file is given: both would write the same one.
                  return simulated ({ { "bus", bus }, { "erase", "200" }, { "dump", scratch.dump (copy) } });
              };

              DemoProcess first (QUELLON_UPDATE_DEMO, {}, environment (0));
              std::this_thread::sleep_for (apart); // real time is the subject: an owner starting it again
              DemoProcess second (QUELLON_UPDATE_DEMO, {}, environment (1));
              // Whichever process took the lock is the winner; the case does not say which it must
              // be. If neither gave 0, winner is 1 and the first check below fails; if both did,
              // the check for code 5 fails.
              const int codes[] = { first.waitForExit (90s), second.waitForExit (90s) };

              // Exactly one updated its Quellon; the other touched nothing and said why.
              const int winner = codes[0] == 0 ? 0 : 1;
              EXPECT_EQ (codes[winner], 0) << apart.count();
              EXPECT_EQ (codes[1 - winner], 5) << apart.count();
              EXPECT_TRUE (readFile (scratch.dump (winner)) == imageDump());
              EXPECT_TRUE (readFile (scratch.dump (1 - winner)).empty());
              EXPECT_TRUE (contains ((winner == 0 ? second : first).err(), "Another updater")) << (winner == 0 ? second : first).err();
          }
      } },

    { "BootloaderWithoutTheFirmwaresSerialNumber",
      [] (const Scratch& scratch)
      {
          // After the switch to the bootloader the unit comes back with no serial number, or with
          // another than its firmware's, so the updater has to recognise it by something else.
          for (const auto* serial : { "none", "other" })
              expectUpdated (run ({}, scratch.simulation ({ { "bootloader-serial", serial } })), scratch);
      } },

    { "ASpareBootloaderEnumeratedFirstIsLeftAlone",
      [] (const Scratch& scratch)
      {
          // Two bootloaders are on the bus once the chosen unit has restarted, and the spare comes
          // first in the list. As neither reports the serial number of the chosen unit's firmware,
          // taking the first bootloader, or one by its serial number, would program the wrong
          // unit.
          const auto result = run ({ "--device", "quellon-sim:hidraw1" },
                                   scratch.simulation ({ { "units", "2" },
                                                         { "unit0.in-bootloader", "yes" },
                                                         { "bootloader-serial", "other" } }));
          expectUpdated (result, scratch, 1);
          EXPECT_TRUE (readFile (scratch.dump (0)).empty());
      } },

    { "AnUpdaterThatDiedLeavesTheQuellonFree",
      [] (const Scratch& scratch)
      {
          // Both runs use this one name and therefore want the same lock, which is what makes the
          // second run a test of it.
          const auto bus = "cli-died-" + std::to_string (::getpid());
          auto environment = scratch.simulation ({ { "bus", bus } });
          // SIGKILL cannot be caught, so the program has no chance to release its lock; the system
          // must do so when the process ends. The code is 128 + 9 = 137.
          EXPECT_EQ (signalledWhen ({}, environment, "Programming", SIGKILL), 128 + SIGKILL);
          expectUpdated (run ({}, environment), scratch);
      } },

    { "AllUpdatesThreeUnitsEachNamedInItsEvents",
      [] (const Scratch& scratch)
      {
          // One running its firmware, one waiting in its bootloader, one whose bootloader reports no serial number.
          const auto result = run ({ "--all", "--json" }, scratch.simulation ({ { "units", "3" }, { "bus", busNamed ("all3") }, { "unit1.in-bootloader", "yes" }, { "unit2.bootloader-serial", "none" } }));
          EXPECT_EQ (result.exitCode, 0) << result.err;

          for (int device = 0; device < 3; ++device)
              EXPECT_TRUE (readFile (scratch.dump (device)) == imageDump()) << "device " << device;

          const juce::StringArray wholeUpdate { "enteringBootloader", "waitingForBootloader", "checking", "erasing", "programming", "startingFirmware" };
          const juce::StringArray fromBootloader { "checking", "erasing", "programming", "startingFirmware" };
          // Ports count from 1 and devices from 0, so device 1, which started in its bootloader,
          // is at /1-2. Its list lacks the first two steps, as there is no firmware to leave. A
          // missing location makes at() throw, which fails the test.
          const auto steps = stepsByUnit (result.out);
          EXPECT_EQ (steps.size(), 3u);
          EXPECT_EQ (steps.at (busNamed ("all3") + "/1-1"), wholeUpdate);
          EXPECT_EQ (steps.at (busNamed ("all3") + "/1-2"), fromBootloader);
          EXPECT_EQ (steps.at (busNamed ("all3") + "/1-3"), wholeUpdate);

          for (const auto& progress : eventsNamed (result.out, "progress"))
              EXPECT_TRUE (progress["unit"]["path"].toString().startsWith ("quellon-sim:hidraw"));

          const auto results = eventsNamed (result.out, "result");
          // Three units still give one result event, on the last line, and the results of the
          // single units are inside it.
          ASSERT_EQ (results.size(), 1u);
          EXPECT_EQ (jsonLines (result.out).back()["event"].toString(), "result");
          EXPECT_EQ (unitResults (results[0]), (std::map<juce::String, juce::String> { { "QSIM1000", "updated" }, { "QSIM1001", "updated" }, { "QSIM1002", "updated" } }));
      } },

    { "AllWithOneUnpluggedMidProgramming",
      [] (const Scratch& scratch)
      {
          // The second unit goes at its 2000th program command, out of 13386, so its flash is left
          // incomplete while the others must be carried through to the end.
          const auto result = run ({ "--all" }, scratch.simulation ({ { "units", "3" }, { "bus", busNamed ("unplug3") }, { "unit1.unplug-after", "2000" } }));
          EXPECT_EQ (result.exitCode, 1);
          EXPECT_TRUE (readFile (scratch.dump (0)) == imageDump());
          EXPECT_TRUE (readFile (scratch.dump (2)) == imageDump());
          EXPECT_FALSE (readFile (scratch.dump (1)) == imageDump());

          // The summary on standard output names the unit that failed; the last word is an error.
          EXPECT_TRUE (contains (result.out, "quellon-update --device " + busNamed ("unplug3") + "/1-2")) << result.out;
          EXPECT_TRUE (contains (result.err, "2 Quellons updated, 1 not")) << result.err;
      } },

    { "AllWithOneUnitHeldByAnotherUpdater",
      [] (const Scratch& scratch)
      {
          // The other updater simulates the first unit for itself, at the same USB port.
          const auto other = simulated ({ { "bus", busNamed ("held3") }, { "erase", "200" } });
          DemoProcess holder (QUELLON_UPDATE_DEMO, {}, other);
          // Once erasing shows, the other updater is past taking its lock, so the run below is
          // certain to find the first unit held.
          ASSERT_TRUE (holder.waitForOutput ([] (const std::string& out)
                                             { return contains (out, "Erasing"); },
                                             60s));

          const auto result = run ({ "--all", "--json" }, scratch.simulation ({ { "units", "3" }, { "bus", busNamed ("held3") } }));
          // A unit that was busy gives the whole run code 5, where one that failed gives 1, though
          // here too the other two were updated.
          EXPECT_EQ (result.exitCode, 5) << result.err;
          EXPECT_TRUE (readFile (scratch.dump (0)).empty());
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 application")) << readFile (scratch.state());
          EXPECT_TRUE (readFile (scratch.dump (1)) == imageDump());
          EXPECT_TRUE (readFile (scratch.dump (2)) == imageDump());
          EXPECT_EQ (unitResults (jsonLines (result.out).back())["QSIM1000"], "busyWithAnotherUpdater");
          // The holder must finish undisturbed by the run that was turned away.
          EXPECT_EQ (holder.waitForExit (60s), 0);
      } },

    { "WatchUpdatesEachUnitOnceAsItIsPluggedIn",
      [] (const Scratch& scratch)
      {
          // The second is plugged in later, and this user may open it only 2.5 s after it appears.
          DemoProcess watch (QUELLON_UPDATE_DEMO, { "--watch" }, scratch.simulation ({ { "units", "2" }, { "unit1.appear-after", "4000" }, { "unit1.access-after", "2500" } }));
          // The second unit appears 4 s after the start and can be opened from 6.5 s on. A watch
          // that gave up at the first refusal would not reach two updated.
          ASSERT_TRUE (watch.waitForOutput ([] (const std::string& out)
                                            { return contains (out, "(2 updated, 0 not)"); },
                                            90s))
              << watch.out() << watch.err();

          // Both stay plugged in, back in their firmware: neither is begun again.
          EXPECT_FALSE (watch.waitForOutput ([] (const std::string& out)
                                             { return occurrences (out, ": found ") > 2; },
                                             6s))
              << watch.out();

          watch.sendSignal (SIGINT);
          EXPECT_EQ (watch.waitForExit (20s), 0) << watch.err();
          // Two switches for two units: each was begun once over the whole watch. The padded
          // "updated" below is matched with its spaces, so that it counts entries in the summary's
          // column and not the word elsewhere.
          EXPECT_EQ (occurrences (watch.out(), "Switching to the bootloader"), 2u) << watch.out();
          EXPECT_TRUE (contains (watch.out(), "Unit ") && occurrences (watch.out(), "updated     ") == 2) << watch.out();
          EXPECT_TRUE (readFile (scratch.dump (0)) == imageDump());
          EXPECT_TRUE (readFile (scratch.dump (1)) == imageDump());
      } },

    { "WatchFinishesAUnitReseatedMidProgramming",
      [] (const Scratch& scratch)
      { expectWatchFinishesAReseatedUnit (scratch, {}); } },

    { "WatchFinishesAUnitReseatedMidProgrammingWithoutPorts",
      [] (const Scratch& scratch)
      { expectWatchFinishesAReseatedUnit (scratch, withoutPorts ("watch")); } },

    { "AllUpdatesFourUnitsWithoutPorts",
      [] (const Scratch& scratch)
      {
          // Their restarts take turns under one machine-wide key; none is "busy".
          auto settings = withoutPorts ("all4");
          // Four units need longer than the usual 90 s, since without ports their restarts happen
          // one after another; hence the 180 s given to the run.
          settings["units"] = "4";
          const auto result = run ({ "--all" }, scratch.simulation (settings), 180s);
          EXPECT_EQ (result.exitCode, 0) << result.out << result.err;

          for (int device = 0; device < 4; ++device)
              EXPECT_TRUE (readFile (scratch.dump (device)) == imageDump()) << "device " << device;
      } },

    { "SerialOrLocationPicksOneOfTwo",
      [] (const Scratch& scratch)
      {
          const auto environment = scratch.simulation ({ { "units", "2" }, { "bus", busNamed ("pick2") } });
          const auto bySerial = run ({ "--serial", "QSIM1001" }, environment);
          EXPECT_EQ (bySerial.exitCode, 0) << bySerial.err;
          EXPECT_TRUE (readFile (scratch.dump (1)) == imageDump());
          EXPECT_TRUE (readFile (scratch.dump (0)).empty());
          // The state must still describe the first unit as it was before any update, so it was
          // not restarted either.
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 application shipped")) << readFile (scratch.state());

          // --device takes a location as well as a path. This run starts from the state the first
          // one left, and this time updates the other unit. A serial number that no unit has gives
          // 3, the same as an empty bus.
          expectUpdated (run ({ "--device", busNamed ("pick2") + "/1-1" }, environment), scratch, 0);
          EXPECT_EQ (run ({ "--serial", "QSIM9999" }, environment).exitCode, 3);
      } },

    { "MakesNoSenseOfUnknownArguments",
      [] (const Scratch& scratch)
      {
          for (const auto& arguments : std::vector<std::vector<std::string>> { { "--frobnicate" }, { "update" }, { "--wait", "soon" }, { "--wait", "-1" }, { "--wait", "nan" }, { "--device" }, { "--device", "\xff\xfe" }, { "--list", "--device", "x" } })
          {
              const auto result = run (arguments, scratch.simulation());
              EXPECT_EQ (result.exitCode, 2) << arguments[0];
              EXPECT_TRUE (contains (result.err, "--help")) << result.err;
              // Without --json nothing goes to standard output, so a script that reads it is not
              // handed an error message as data.
              EXPECT_TRUE (result.out.empty()) << result.out;
          }

          EXPECT_TRUE (readFile (scratch.dump()).empty());
      } },

    { "QuotesWhatItRefusesAsText",
      [] (const Scratch& scratch)
      {
          // UTF-8 is quoted as it came; other bytes, and a character spelled too long, are not text.
          const std::vector<std::pair<std::vector<std::string>, std::string>> refused { { { "\xc3\xa9" }, "not expected: \xc3\xa9\n" },
                                                                                        { { "\xff" }, "not expected: ?\n" },
                                                                                        { { "--serial", "\xc0\x80" }, "not '?\?'." },
                                                                                        { { "--device", "\xff\xfe" }, "not '?\?'." } };

          // Every byte that is not text becomes one question mark, so "\xff" shows one and the
          // two-byte arguments show two. The backslash in "?\?'" keeps the characters from forming
          // a trigraph, which an older C++ mode would turn into a caret.
          for (const auto& [arguments, quoted] : refused)
          {
              const auto result = run (arguments, scratch.simulation());
              EXPECT_EQ (result.exitCode, 2) << quoted;
              EXPECT_TRUE (contains (result.err, quoted)) << result.err;
          }
      } },
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of
// CommandLineCase. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo (const CommandLineCase& c, std::ostream* out) { *out << c.name; }

// Holds nothing itself: the scratch folder belongs to the test's body, and the parameter is the
// row of the table.
class CommandLine : public testing::TestWithParam<CommandLineCase>
{
};
} // namespace

TEST_P (CommandLine, RunsAsDocumented)
{
    // Lives in the test's body, so the folder is removed even when a check returns early through
    // an ASSERT.
    Scratch scratch;
    GetParam().check (scratch);
}

// The last argument names each test after its row, as in
// DemoRuns/CommandLine.RunsAsDocumented/NoQuellon, so that one case can be picked with a filter.
// Without it the tests would be numbered, and a row added in the middle would shift the numbers
// after it.
INSTANTIATE_TEST_SUITE_P (DemoRuns, CommandLine, testing::ValuesIn (cases), [] (const auto& info)
                          { return std::string (info.param.name); });
