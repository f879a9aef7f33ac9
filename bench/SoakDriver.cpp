/*
 * Runs one watch process over simulated units and judges it by the records, flash dumps and /proc
 * figures it leaves. The driver plugs units in and takes them away by appending lines to a control
 * file. In run's loop, new records go through handleRecord to recordFor, which sets what a port is
 * due for and when; step then carries out what has come due. Now and then a second copy of the
 * program competes for the same ports. Samples are taken only while no unit is on the bench, so
 * that they compare like with like.
 */
#include "bench/SoakDriver.h"

#include "sim/QuellonSim.h"
#include <BinaryData.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace
{
/** How often the driver looks at the files the watch writes: the watch scans every 250 ms. */
constexpr auto lookInterval = 20ms;
/** Off the bus longer than the watch takes to count a unit unplugged (UnitWatch::unpluggedAfter). */
constexpr auto reseatTime = 4500ms;
/** Failures in a row after which the watch leaves a unit alone (UnitWatch::failuresBeforeUnplug). */
constexpr int failuresBeforeGivingUp = 3;
// The longest wait for the watch to start writing, for a sample to settle and for a short dump to
// reach its full size.
constexpr auto settleTimeout = 20s;
/** Looks with the same threads and descriptors, over three of the watch's scans, before a sample is taken. */
constexpr int settledAfterLooks = 40;

/** A program started with these environment settings added, its output into files. */
int spawn (const std::vector<std::string>& arguments, const std::vector<std::string>& settings, const fs::path& out, const fs::path& err)
{
    // Inherited variables that a setting replaces are left out, as a name given twice would leave
    // it open which one the program sees. The name is compared with its '=' included, so
    // QUELLON_SIM= does not also drop a variable such as QUELLON_SIMULATED.
    std::vector<std::string> environment;

    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('=') + 1);

        if (std::none_of (settings.begin(), settings.end(), [&name] (const std::string& setting)
                          { return setting.rfind (name, 0) == 0; }))
            environment.push_back (text);
    }

    environment.insert (environment.end(), settings.begin(), settings.end());
    // These arrays point into the strings of arguments and environment, so both must be complete
    // before this and stay untouched until execve. They are built before the fork because the
    // child of a process with threads may only make async-signal-safe calls.
    std::vector<char*> argv, envp;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    for (const auto& setting : environment)
        envp.push_back (const_cast<char*> (setting.c_str()));

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    const auto pid = fork();

    if (pid == 0)
    {
        const int in = open ("/dev/null", O_RDONLY);
        // O_CLOEXEC closes these descriptors at execve, while the copies dup2 makes on 1 and 2 do
        // not inherit the flag and stay open for the program.
        const int outFile = open (out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int errFile = open (err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2 (in, 0);
        dup2 (outFile, 1);
        dup2 (errFile, 2);
        execve (argv[0], argv.data(), envp.data());
        // Reached only when execve failed. 127 is what a shell gives for a command it cannot find,
        // and _exit keeps the child from running the parent's exit handlers or flushing its
        // buffers twice.
        _exit (127);
    }

    return (int) pid;
}

/** The exit status of a process that ended, or -1 while it runs (wait: until it ends). */
int exitStatusOf (int pid, bool wait)
{
    // A status can be collected once only: after a result of 0 or more the caller must forget the
    // pid. A process ended by a signal gives 128 plus its number, so SIGKILL (9) reads as 137.
    int status = 0;

    if (waitpid (pid, &status, wait ? 0 : WNOHANG) != pid)
        return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

int entriesIn (const fs::path& folder)
{
    // A folder that is missing or cannot be read counts as 0 entries, or as those seen so far,
    // instead of throwing.
    std::error_code error;
    int count = 0;

    for (auto it = fs::directory_iterator (folder, error); ! error && it != fs::directory_iterator(); it.increment (error))
        ++count;

    return count;
}

std::string readFile (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

juce::String field (const juce::var& record, const char* name)
{
    // A missing property, or a record that is no object, gives an empty string, so fields may be
    // asked for before the record is checked.
    return record.getProperty (name, juce::var()).toString();
}
} // namespace

SoakDriver::SoakDriver (Plan planToRun) : plan (std::move (planToRun)), random (plan.seed)
{
    // mkdtemp writes the folder's final name over the X's in this string, so it must be a buffer
    // of our own and is read back afterwards.
    auto pattern = (fs::temp_directory_path() / "quellon-soak-XXXXXX").string();

    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a folder for the soak");

    folder = pattern;
    lockFolder = folder / "locks";
    fs::create_directory (lockFolder);
    fs::permissions (lockFolder, fs::perms::owner_all, fs::perm_options::replace);
    controlPath = folder / "control";
    recordPath = folder / "records.jsonl";
    dumpBase = folder / "flash";
    // The control file exists, empty, before the watch is started with its path.
    std::ofstream (controlPath).close();
    // The process id keeps the unit locations of soaks running side by side apart.
    busName = "soak-" + std::to_string (getpid());

    const std::string image (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize);
    // Built once from the bundled image, in the same text form as the dumps, so that finishDump
    // can compare whole files.
    expectedDump = QuellonSim::formatDump (QuellonSim::imageMemoryMap (image));

    for (int index = 0; index < plan.ports; ++index)
    {
        Port port;
        port.name = "1-" + std::to_string (index + 1);
        ports.push_back (port);
    }
}

SoakDriver::~SoakDriver()
{
    // A pid is set to -1 once its process has been reaped, so only programs still running are
    // killed here, as after an exception. Waiting for each one makes sure it writes nothing more
    // before the folder is removed.
    for (const auto pid : { watchPid, secondCopyPid })
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            exitStatusOf (pid, true);
        }
    }

    // Kept where a check broke: the records, the control file and the programs' output tell why.
    std::error_code ignored;

    if (figures.problems.empty())
        fs::remove_all (folder, ignored);
}

std::string SoakDriver::locationOf (const Port& port) const
{
    return busName + "/" + port.name;
}

std::chrono::milliseconds SoakDriver::randomMs (int least, int most)
{
    // Both ends are included. It also serves as a plain die, for a coin toss or the command a
    // fault strikes at. The seed fixes the sequence of numbers, but which port draws which one
    // depends on timing.
    return std::chrono::milliseconds (std::uniform_int_distribution<int> (least, most) (random));
}

void SoakDriver::problem (const std::string& text)
{
    figures.problems.push_back (text);
}

void SoakDriver::control (const std::string& line)
{
    // Opened and closed for each line, so that the whole line is in the file when this returns and
    // the watch's bus can read it.
    std::ofstream file (controlPath, std::ios::app);
    file << line << "\n";
}

//==============================================================================
void SoakDriver::startWatch()
{
    // The world starts with no units: they come through the control file. Bus name and lock folder
    // are the ones the second copies get too, which is what makes them meet the watch.
    const auto world = "units=0 latency=0 erase=0 program=0 reappear=0 bus=" + busName + " control=" + controlPath.string() + " dump=" + dumpBase.string();
    watchPid = spawn ({ plan.program, "--watch", "--json", "--record", recordPath.string() },
                      { "QUELLON_SIM=" + world, "QUELLON_LOCK_FOLDER=" + lockFolder.string() },
                      folder / "watch.out",
                      folder / "watch.err");
}

void SoakDriver::plugNew (Port& port)
{
    Unit unit;
    // The index names the unit in later control lines ("remove 12") and in its dump's file name,
    // so add lines must be written in the order indices are given out. Serial numbers follow from
    // it: unit 0 is QSIM1000, and recordFor checks that.
    unit.index = unitsAdded++;
    unit.serial = "QSIM" + std::to_string (1000 + unit.index);
    // One draw decides between the faults by adding up their shares: with shares of 0.10 and 0.05,
    // a draw of 0.12 is past the first and below 0.15, so the unit gets the second. A draw past
    // all the shares leaves it without a fault.
    const auto draw = std::uniform_real_distribution<double> (0.0, 1.0) (random);
    std::string words = "port=" + port.name;

    // The image is about 13,400 program commands: each fault strikes somewhere in them.
    if (unit.index == plan.silentUnit)
    {
        unit.fault = Fault::silent;
        words += " silent-after=" + std::to_string (randomMs (0, 5).count());
        ++figures.silent;
    }

    // Half the dealers take a unit that stops answering away after its second failure, while
    // the watch is at its third attempt, and plug the next unit in where it was.
    if (unit.fault == Fault::silent)
        unit.giveUpAfter = unit.index == plan.silentUnit || randomMs (0, 1).count() == 0 ? failuresBeforeGivingUp - 1 : failuresBeforeGivingUp;
    else if (draw < plan.pulledShare)
    {
        unit.fault = Fault::pulled;
        words += " unplug-after=" + std::to_string (randomMs (10, 13000).count()); // put back by plugBackIn
        ++figures.pulled;
    }
    else if (draw < plan.pulledShare + plan.noSerialShare)
    {
        unit.fault = Fault::noSerial;
        words += " bootloader-serial=none";
        ++figures.noSerial;
    }
    else if (draw < plan.pulledShare + plan.noSerialShare + plan.silentShare)
    {
        unit.fault = Fault::silent;
        words += " silent-after=" + std::to_string (randomMs (5, 13000).count());
        ++figures.silent;
    }

    control ("add " + words);
    port.unit = unit;
    port.due = Due::waitForRecord;
    port.lastHeard = Clock::now();
    ++plugsSinceSecondCopy;
}

//==============================================================================
void SoakDriver::readNewRecords()
{
    std::error_code error;
    const auto size = fs::file_size (recordPath, error);

    if (error || size <= recordBytesRead)
        return;

    // Only the bytes added since the last look are read. A line may be caught half written, so
    // what follows the last newline stays in recordPartial until the rest arrives: "abc\nde" hands
    // on abc and keeps de.
    std::ifstream file (recordPath, std::ios::binary);
    file.seekg ((std::streamoff) recordBytesRead);
    std::string appended ((size_t) (size - recordBytesRead), '\0');
    file.read (appended.data(), (std::streamsize) appended.size());
    recordBytesRead += (std::uintmax_t) file.gcount();
    recordPartial += appended.substr (0, (size_t) file.gcount());

    for (auto end = recordPartial.find ('\n'); end != std::string::npos; end = recordPartial.find ('\n'))
    {
        handleRecord (recordPartial.substr (0, end));
        recordPartial.erase (0, end + 1);
    }
}

void SoakDriver::handleRecord (const std::string& line)
{
    ++figures.records;
    const auto record = juce::JSON::parse (juce::String::fromUTF8 (line.c_str()));
    const auto location = field (record, "location").toStdString();

    if (! record.isObject())
    {
        problem ("a record that is no JSON object (split or interleaved): " + line);
        return;
    }

    // A second copy's units: each updated, or found busy with the watch.
    if (field (record, "serialNumber").startsWith ("QCOPY"))
    {
        // Has to come before the match by location below: the second copies are given the watch's
        // bus and port names, so their records would otherwise be taken for those of the unit the
        // watch has there.
        ++figures.secondCopyRecords;
        const auto result = field (record, "result");

        if (result != "updated" && result != "busyWithAnotherUpdater")
            problem ("a second copy's unit recorded " + result.toStdString() + ": " + line);

        return;
    }

    for (auto& port : ports)
    {
        if (locationOf (port) == location)
        {
            recordFor (port, field (record, "result").toStdString(), field (record, "failure").toStdString(), field (record, "serialNumber").toStdString(), field (record, "foundIn").toStdString());
            return;
        }
    }

    problem ("a record of no port of the bench: " + line);
}

void SoakDriver::recordFor (Port& port, const std::string& result, const std::string& failure, const std::string& serial, const std::string& foundIn)
{
    auto& unit = port.unit;
    const auto who = "unit " + std::to_string (unit.index) + " at " + port.name;
    // Any record for the port, a failure too, restarts the wait after which step calls it dead.
    port.lastHeard = Clock::now();
    ++unit.records;

    // The last attempt at a unit taken away early may end after it was.
    if (! port.trailingSerial.empty() && serial == port.trailingSerial && result != "updated")
    {
        // This record belongs to the unit that was there before, so it must not count as a failure
        // of the unit now in the port. One saying updated is not let through here and goes on to
        // the checks below.
        port.trailingSerial.clear();
        return;
    }

    if (port.due != Due::waitForRecord)
    {
        problem (who + ": a record while nothing was being done to it (" + result + " " + failure + ")");
        return;
    }

    // The serial number as the session first found the unit: none from a bootloader without one.
    const bool bootloaderWithout = foundIn == "bootloader" && unit.fault == Fault::noSerial;

    // A unit without a bootloader serial number still has one in its application, so the serial
    // number is expected to be empty only when the session found it in its bootloader.
    if (serial != (bootloaderWithout ? std::string() : unit.serial))
        problem (who + ": recorded with serial number \"" + serial + "\", found in its " + foundIn + " (" + result + " " + failure + ")");

    if (result == "updated")
    {
        if (unit.updatedSincePlugged)
            problem (who + ": updated twice without being plugged in again");

        if (unit.fault == Fault::silent)
            problem (who + ": a unit that stops answering was recorded updated");

        unit.updatedSincePlugged = true;
        unit.failuresInRow = 0;
        ++figures.unitsUpdated;
        // The unit is taken off the bench next, and because it was recorded updated its flash must
        // then equal the image.
        port.due = Due::remove;
        port.dumpMustMatch = true;
        port.at = Clock::now() + randomMs (0, 300);
        return;
    }

    ++unit.failuresInRow;

    if (failure == "busy")
    {
        // The second copy held the unit's lock: the watch leaves it until it is re-seated.
        ++figures.busy;
        // Returns before the giving-up test below, as being busy says nothing about the unit.
        // Re-seating clears its failures and puts it back in the mode it was found in.
        port.due = Due::unplugToReseat;
        port.plugBackInBootloader = foundIn == "bootloader";
        port.reseating = true;
        port.at = Clock::now() + randomMs (0, 300);
        return;
    }

    // A failure the unit's fault does not explain is a problem, but the unit still goes on to the
    // steps below, so the port keeps moving.
    const bool expected = (unit.fault == Fault::pulled && failure == "gone") || (unit.fault == Fault::silent && failure == "notAnswering");

    if (! expected)
        problem (who + ": not updated (" + result + ", " + failure + ") with no fault that says so");

    if (unit.fault == Fault::pulled && failure == "gone")
    {
        // Its cable is put back a moment later, too soon to count as unplugged: the watch
        // begins it again as soon as it is back, in its bootloader.
        unit.fault = Fault::none;
        // No unplug line is needed, as the simulated unit left the bus by itself. With its fault
        // cleared above, a second "gone" from this unit would be reported as a problem.
        port.due = Due::plugBackIn;
        port.plugBackInBootloader = true;
        port.reseating = false;
        port.at = Clock::now() + randomMs (300, 3000);
        return;
    }

    // Below the limit the port stays due for a record, that of the watch's next attempt. With a
    // limit of 2, the second failure takes the unit away while 2 < 3 means the watch may still be
    // trying, so its serial number is kept to recognise a late record.
    if (unit.failuresInRow >= unit.giveUpAfter)
    {
        ++figures.unitsNotUpdated;
        port.due = Due::remove;
        port.dumpMustMatch = false;
        port.at = Clock::now() + randomMs (0, 300);

        if (unit.failuresInRow < failuresBeforeGivingUp)
        {
            port.trailingSerial = unit.serial;
            ++figures.takenAwayEarly;
        }
    }
}

//==============================================================================
void SoakDriver::step (Port& port, Clock::time_point now)
{
    switch (port.due)
    {
        case Due::plugNew:
            // New units stop at the checkpoint until its sample is taken, which a count above 0 in
            // atCheckpoint shows. With a checkpoint after 50, units 0 to 49 are plugged in and the
            // ports then stay empty, as benchIsQuiet needs.
            if (unitsAdded < plan.units && (unitsAdded < plan.checkpointAfter || figures.atCheckpoint.unitsDone > 0) && now >= port.at)
                plugNew (port);
            return;

        case Due::waitForRecord:
            if (now - port.lastHeard > plan.deadPortAfter)
            {
                problem ("unit " + std::to_string (port.unit.index) + " at " + port.name + ": no record for " + std::to_string (plan.deadPortAfter.count()) + " s");
                // The silent port is reported once and its unit taken away, which still counts as
                // done, so the run goes on.
                port.due = Due::remove;
                port.dumpMustMatch = false;
            }
            return;

        case Due::remove:
            if (now >= port.at)
            {
                control ("remove " + std::to_string (port.unit.index));
                // Unit 0's dump has the base name itself, the others add their index: flash, then
                // flash.1, flash.2 and so on.
                port.dumpPath = port.unit.index == 0 ? dumpBase.string() : dumpBase.string() + "." + std::to_string (port.unit.index);
                port.due = Due::awaitDump;
                // From here on this is when the removal was asked for, from which finishDump
                // measures its wait.
                port.at = now;
            }
            return;

        case Due::awaitDump:
            finishDump (port);
            return;

        case Due::unplugToReseat:
            if (now >= port.at)
            {
                control ("unplug " + std::to_string (port.unit.index));
                port.due = Due::plugBackIn;
                port.at = now + reseatTime;
            }
            return;

        case Due::plugBackIn:
            if (now >= port.at)
            {
                control ("plug-in " + std::to_string (port.unit.index) + (port.plugBackInBootloader ? " bootloader" : " application"));

                // Off the bus long enough, it is a unit plugged in afresh to the watch.
                if (port.reseating)
                {
                    // The watch has seen this unit leave, so another update of it is no longer one
                    // too many and its failures count from 0 again. A pulled cable put back soon
                    // keeps both.
                    ++figures.reseated;
                    port.unit.updatedSincePlugged = false;
                    port.unit.failuresInRow = 0;
                }

                port.due = Due::waitForRecord;
                // Time spent off the bus does not count towards the dead port limit.
                port.lastHeard = now;
            }
            return;

        case Due::idle:
            return;
    }
}

void SoakDriver::finishDump (Port& port)
{
    // The bus writes the dump as it carries the removal out, at the watch's next scan.
    std::error_code error;
    // A dump that is not there yet is looked for again at the next pass. One that must match but
    // is still shorter than the image's gets until the timeout, and is then compared as it stands.
    // For a unit not updated, the file's presence is enough.
    const auto size = fs::file_size (port.dumpPath, error);

    if (error || (port.dumpMustMatch && size < expectedDump.size() && Clock::now() - port.at < settleTimeout))
        return;

    if (port.dumpMustMatch && readFile (port.dumpPath) != expectedDump)
        problem ("unit " + std::to_string (port.unit.index) + " at " + port.name + ": recorded updated, but its flash is not the image");

    fs::remove (port.dumpPath, error);
    // The only place a unit counts as done: off the bus, with its dump checked where it had to be.
    ++unitsDone;
    port.due = Due::plugNew;
    port.at = Clock::now() + randomMs (0, 1500);
}

//==============================================================================
void SoakDriver::maybeStartSecondCopy()
{
    reapSecondCopy (false);

    // One second copy at a time, and only after enough units were plugged in since the last one.
    if (secondCopyPid > 0 || plan.secondCopyEvery <= 0 || plugsSinceSecondCopy < plan.secondCopyEvery)
        return;

    plugsSinceSecondCopy = 0;
    // One unit for each port of the bench, at the same locations as the watch's, so that both
    // programs want the same locks. The serial number prefix is what handleRecord tells these
    // units by.
    std::string world = "units=" + std::to_string (plan.ports) + " latency=0 erase=0 program=0 reappear=0 bus=" + busName + " serial-prefix=QCOPY path-prefix=copy:hidraw";

    for (int index = 0; index < plan.ports; ++index)
        world += " unit" + std::to_string (index) + ".port=" + ports[(size_t) index].name;

    const auto n = std::to_string (++figures.secondCopies);
    secondCopyPid = spawn ({ plan.program, "--all", "--record", recordPath.string() }, { "QUELLON_SIM=" + world, "QUELLON_LOCK_FOLDER=" + lockFolder.string() }, folder / ("copy" + n + ".out"), folder / ("copy" + n + ".err"));
}

void SoakDriver::reapSecondCopy (bool wait)
{
    if (secondCopyPid <= 0)
        return;

    const auto code = exitStatusOf (secondCopyPid, wait);

    if (code < 0)
        return;

    // Cleared as soon as the status is collected, so that the process is not waited for or killed
    // again and the next copy may start.
    secondCopyPid = -1;
    figures.secondCopyExitCodes.push_back (code);

    // Each of its units updated, or busy with the watch: nothing else.
    if (code != 0 && code != 5)
        problem ("a second copy ended with status " + std::to_string (code));
}

//==============================================================================
SoakDriver::Sample SoakDriver::sample() const
{
    Sample taken;
    taken.unitsDone = unitsDone;
    // The watch must not have been reaped yet: the figures come from its folder in /proc, and the
    // stat line must be there to be cut at its closing bracket.
    const auto process = fs::path ("/proc") / std::to_string (watchPid);
    std::istringstream status (readFile (process / "status"));

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            taken.residentKb = std::stol (line.substr (6));

    taken.descriptors = entriesIn (process / "fd");
    taken.threads = entriesIn (process / "task");
    taken.lockFiles = entriesIn (lockFolder);

    // utime and stime, the 14th and 15th fields: counted after the command's name, which may hold spaces.
    const auto stat = readFile (process / "stat");
    // The cut lands on field 3, the state. Skipping fields 3 to 13 leaves the stream at 14. Both
    // times are in clock ticks: at 100 a second, 250 ticks make 2.5 s.
    std::istringstream fields (stat.substr (stat.rfind (')') + 2));
    std::string skipped;
    long userTicks = 0, systemTicks = 0;

    for (int index = 3; index < 14; ++index)
        fields >> skipped;

    fields >> userTicks >> systemTicks;
    taken.cpuSeconds = (double) (userTicks + systemTicks) / (double) sysconf (_SC_CLK_TCK);
    return taken;
}

bool SoakDriver::benchIsQuiet() const
{
    return secondCopyPid <= 0 && std::all_of (ports.begin(), ports.end(), [] (const Port& port)
                                              { return port.due == Due::plugNew; });
}

SoakDriver::Sample SoakDriver::sampleWhenSettled()
{
    // With no unit on the bench, the watch's sessions have all ended: it is back to what it
    // holds between units. Its threads and descriptors are awaited there (a session's runner
    // is let go just after its record is kept): unchanged over a few of the watch's scans.
    const auto deadline = Clock::now() + settleTimeout;
    auto taken = sample();
    // 40 looks at 20 ms make 800 ms, just over three scans of 250 ms. A change in threads or
    // descriptors starts the count again, and a lock file still there keeps the wait going. At the
    // deadline the last sample is returned as it is.
    int unchangedLooks = 0;

    while (Clock::now() < deadline && (unchangedLooks < settledAfterLooks || taken.lockFiles > 0))
    {
        std::this_thread::sleep_for (lookInterval);
        const auto next = sample();
        unchangedLooks = next.threads == taken.threads && next.descriptors == taken.descriptors ? unchangedLooks + 1 : 0;
        taken = next;
    }

    return taken;
}

//==============================================================================
SoakDriver::Figures SoakDriver::run()
{
    const auto started = Clock::now();
    startWatch();

    // Up once it says it watches; its threads then settle as the ones between units.
    std::error_code notYet;

    // file_size must be called first, as it sets or clears notYet: a file that is missing gives an
    // error and not a size of 0.
    while ((fs::file_size (folder / "watch.out", notYet) == 0 || notYet) && Clock::now() - started < settleTimeout)
        std::this_thread::sleep_for (lookInterval);

    figures.atStart = sampleWhenSettled();

    // Spreads the first units over 1.5 s, so that the ports do not run in step.
    for (auto& port : ports)
        port.at = Clock::now() + randomMs (0, 1500);

    while (unitsDone < plan.units)
    {
        const auto now = Clock::now();

        if (exitStatusOf (watchPid, false) >= 0)
        {
            problem ("the watch ended by itself");
            // Already reaped by the look above: without this the end of the run would sample and
            // signal a process that is gone.
            watchPid = -1;
            break;
        }

        // Read before the ports are stepped, so that each acts on the latest record in the same
        // pass.
        readNewRecords();

        for (auto& port : ports)
            step (port, now);

        if (unitsDone >= plan.checkpointAfter && figures.atCheckpoint.unitsDone == 0)
        {
            // Waits for a second copy to end, as its locks would keep the bench from being quiet
            // and the sample from settling.
            reapSecondCopy (true);

            if (benchIsQuiet())
            {
                figures.atCheckpoint = sampleWhenSettled();
                // At least 1, because 0 means not yet sampled: a checkpoint after 0 units would
                // otherwise be taken again at every pass and no unit would ever be plugged in.
                figures.atCheckpoint.unitsDone = std::max (1, unitsDone);
            }
        }

        maybeStartSecondCopy();
        std::this_thread::sleep_for (lookInterval);
    }

    // The second copy must have ended before the last read, or its final records would be missing
    // from the count: 3 copies on 8 ports must leave 24.
    reapSecondCopy (true);
    readNewRecords();

    if (figures.secondCopyRecords != plan.ports * figures.secondCopies)
        problem (std::to_string (figures.secondCopyRecords) + " records of the second copies' " + std::to_string (plan.ports * figures.secondCopies) + " units");

    if (watchPid > 0)
    {
        // Sampled before the interrupt, while the process still holds what it kept after the last
        // unit.
        figures.atEnd = sampleWhenSettled();
        kill (watchPid, SIGINT);
        figures.watchExitCode = exitStatusOf (watchPid, true);
        watchPid = -1;
        // Ctrl-C ends the watch; any unit not updated makes it an update that failed.
        const int expectedCode = figures.unitsNotUpdated > 0 ? 1 : 0;

        if (figures.watchExitCode != expectedCode)
            problem ("the watch ended with status " + std::to_string (figures.watchExitCode) + ", not " + std::to_string (expectedCode) + ": " + readFile (folder / "watch.err"));
    }

    // Both programs have ended, so a line still without its newline will never be completed.
    if (! recordPartial.empty())
        problem ("a record cut short: " + recordPartial);

    figures.lockFilesLeft = entriesIn (lockFolder);

    if (figures.lockFilesLeft != 0)
        problem (std::to_string (figures.lockFilesLeft) + " lock files left in the lock folder");

    // Added last, and only to a list that is not empty: the same test makes the destructor keep
    // the folder.
    if (! figures.problems.empty())
        problem ("what the programs wrote is kept in " + folder.string());

    figures.wallSeconds = std::chrono::duration<double> (Clock::now() - started).count();
    return figures;
}
