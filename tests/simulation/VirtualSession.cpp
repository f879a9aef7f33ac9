/*
 * Drives one UpdateSession in virtual time and checks its claims against the simulated unit. Each
 * runAt hands the session a start, a stop or what there is to read, then the time, and carries out
 * the actions it asks for. Results go back into the session, which may ask for more, until none
 * are left. Emitted events end in record, which keeps them for the tests and tells the world of
 * progress or steps that go backwards and of confirmed lines the unit does not hold.
 */
#include "VirtualSession.h"
#include "VirtualWorld.h"

#include "sim/QuellonSim.h"

#include <BinaryData.h>

namespace
{
// As SessionRunner: a failed read returns at once, and the worker waits this long before the next.
constexpr VirtualSession::Time failedReadPause { 5 };

// Joins the lambdas' call operators in one object, so std::visit picks the lambda by the action's
// type; an action type that no lambda accepts does not compile.
template <class... Visitors>
struct Overloaded : Visitors...
{
    using Visitors::operator()...;
};
// Lets perform write Overloaded { ... } without naming the lambdas' types.
template <class... Visitors>
Overloaded (Visitors...) -> Overloaded<Visitors...>;

// A null image stands for the built-in hex file. The result is only a view, so a caller's own
// image text must outlive the session that checks against it.
std::string_view textOf (BootloaderExchange::Image image)
{
    if (image.data == nullptr)
        return { BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize };

    return { static_cast<const char*> (image.data), image.size };
}

std::string stepName (UpdateStep step)
{
    return std::to_string ((int) step);
}
} // namespace

VirtualSession::VirtualSession (VirtualWorld& owner, int sessionNumber, const UnitChoice& choice, BootloaderExchange::Image image, Time start)
    : number (sessionNumber),
      world (owner),
      imageText (textOf (image)),
      session (choice, image),
      startAt (start),
      platform (owner, *this)
{
}

// The device closes first, so the locks go only once this session has no handle left on the unit.
VirtualSession::~VirtualSession()
{
    platform.close();

    for (const auto& key : heldLocks)
        world.releaseLock (key, *this);
}

void VirtualSession::runAt (Time time)
{
    if (! started)
    {
        if (time < startAt)
            return;

        // The first turn only starts the session; reads and a stop requested earlier wait for a
        // later turn.
        started = true;
        session.start (time);
        performActions();
        return;
    }

    if (session.isOver())
        return;

    // A stop takes the place of this turn's read, and the flag is cleared first so that the
    // session is told once.
    if (stopRequested)
    {
        stopRequested = false;
        session.stop (time);
    }
    else if (session.isReading() && (! readAgainAt.has_value() || time >= *readAgainAt))
    {
        readFromDevice (time);
    }

    // The clock is asked again because the actions just carried out may have moved it past time.
    session.timePassed (platform.now());
    performActions();
}

std::optional<VirtualSession::Time> VirtualSession::nextWake() const
{
    if (! started)
        return startAt;

    if (session.isOver())
        return std::nullopt;

    auto wake = session.nextWake();

    // The earlier of the two moments wins: with the session's own wake at 100 and the next read
    // allowed at 40, the wake is 40. A pause left over when the session no longer reads is
    // ignored.
    if (session.isReading() && readAgainAt.has_value() && (! wake.has_value() || *readAgainAt < *wake))
        wake = readAgainAt;

    // A pending stop is due at once, even if the session itself waits on nothing.
    if (stopRequested)
        return world.now();

    return wake;
}

void VirtualSession::readFromDevice (Time time)
{
    readAgainAt.reset();

    // Everything due now, one report at a time, as the runner's loop would take it.
    while (session.isReading())
    {
        uint8_t buffer[SessionPlatform::readBufferSize];
        const auto count = platform.read (buffer, Time {});

        // A failure at 200 sets the next read for 205. Without the pause, runAt would read again
        // at the same virtual moment.
        if (count < 0)
        {
            session.readFailed (time);
            performActions();
            readAgainAt = time + failedReadPause;
            return;
        }

        // An empty read, count 0, is reported too before the loop ends. The actions run after each
        // report because they may end the reading, which the loop condition then sees.
        session.reportRead (buffer, count, time);
        performActions();

        if (count == 0)
            return;
    }
}

// Performing an action can queue others through the result it feeds back, so the queue is asked
// again after each one.
void VirtualSession::performActions()
{
    while (auto action = session.takeAction())
        perform (*action);
}

void VirtualSession::perform (const SessionAction& action)
{
    std::visit (Overloaded { [this] (const SessionActions::ScanBus&)
                             { session.busScanned (platform.scan(), platform.now()); },
                             [this] (const SessionActions::LockUnit& lock)
                             {
                                 const bool taken = platform.lock (lock.key.toStdString());

                                 // Only a granted lock is remembered, so the destructor does not
                                 // try to release one that was refused.
                                 if (taken)
                                     heldLocks.add (lock.key);

                                 session.lockFinished (taken);
                             },
                             [this] (const SessionActions::ReleaseUnit& release)
                             {
                                 platform.release (release.key.toStdString());
                                 heldLocks.removeString (release.key);
                             },
                             [this] (const SessionActions::OpenDevice& open)
                             {
                                 platform.close();
                                 // The index is set before the outcome is known and stays set if
                                 // the open fails, so writes are noted only while a device is
                                 // open.
                                 deviceIndex = world.unitAt (open.path);
                                 const bool opened = platform.open (open.path.toStdString());
                                 session.openFinished (opened, platform.now());
                             },
                             [this] (const SessionActions::CloseDevice&)
                             { platform.close(); },
                             [this] (const SessionActions::DiscardInput&)
                             { platform.discardInput(); },
                             [this] (const SessionActions::WriteReport& report)
                             {
                                 if (platform.hasOpenDevice())
                                 {
                                     unitsWritten.insert (deviceIndex);
                                     world.noteWrite (deviceIndex, *this);
                                 }

                                 const bool whole = platform.write (report.bytes.data(), report.bytes.size());
                                 session.writeFinished (whole, platform.now());
                             },
                             [this] (const SessionActions::Emit& emit)
                             { record (emit.event); } },
                action);
}

void VirtualSession::record (const SessionEvent& event)
{
    if (const auto* found = std::get_if<UnitFound> (&event))
    {
        unitsFound.push_back (found->unit);
    }
    else if (const auto* step = std::get_if<StepStarted> (&event))
    {
        checkStepOrder (step->step);
        steps.push_back (step->step);
    }
    else if (const auto* progress = std::get_if<ProgressMade> (&event))
    {
        // Either measure falling is a violation; staying equal is not.
        if (progress->progress.fraction < lastProgress.fraction || progress->progress.framesConfirmed < lastProgress.framesConfirmed)
        {
            progressFell = true;
            world.noteViolation ("session " + std::to_string (number) + "'s progress went back");
        }

        lastProgress = progress->progress;
        checkConfirmedLinesAreOnTheUnit (progress->progress);
    }
    else if (const auto* why = std::get_if<SessionFailure> (&event))
    {
        failure = *why;
        endedAt = world.now();
    }
    else if (std::holds_alternative<SessionFinished> (event))
    {
        finished = true;
        endedAt = world.now();

        // Only a session that wrote to exactly one unit gets a snapshot; with none or several,
        // unitAtFinish stays empty, so look at unitsWritten before reading it.
        if (unitsWritten.size() == 1)
        {
            const auto unit = world.unit (*unitsWritten.begin());
            unitAtFinish = UnitAtFinish { unit.programmedBytes(), unit.norFaultCount(), unit.runCommands() };
        }
    }
}

// Steps must strictly rise, though they may skip: after step 3, step 5 passes, while 3 or 2 is a
// violation. It must run before the new step is added to steps, as it compares with the last one
// there.
void VirtualSession::checkStepOrder (UpdateStep step)
{
    if (! steps.empty() && step <= steps.back())
        world.noteViolation ("session " + std::to_string (number) + " began step " + stepName (step) + " after step " + stepName (steps.back()));
}

void VirtualSession::checkConfirmedLinesAreOnTheUnit (const ProgrammingProgress& progress)
{
    // Two records, one line each, to a frame.
    const auto confirmed = 2 * progress.framesConfirmed;

    if (deviceIndex < 0)
        return;

    for (; linesChecked < confirmed && imageCursor < imageText.size(); ++linesChecked)
    {
        auto end = imageText.find ('\n', imageCursor);
        // The last line may have no newline; it then runs to the end of the text.
        end = end == std::string_view::npos ? imageText.size() : end;
        std::string line (imageText.substr (imageCursor, end - imageCursor));
        imageCursor = end + 1;

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        // In Intel HEX the record type follows the colon, two length digits and four address
        // digits, so it sits at offset 7; ":020000040800F2" has type 04. Such a line holds no data
        // but still counts as a checked line.
        if (line.size() > 8 && line.compare (7, 2, "04") == 0)
        {
            extendedAddressLine = line;
            continue;
        }

        const auto unit = world.unit (deviceIndex);

        // One data line has only the low 16 bits of its address, so it is parsed as a small image
        // of its own, between the last upper address record and an end record.
        for (const auto& [address, value] : QuellonSim::imageMemoryMap (extendedAddressLine + "\n" + line + "\n:00000001FF\n"))
        {
            if (unit.flashByte (address) != value)
            {
                world.noteViolation ("session " + std::to_string (number) + " counted frame " + std::to_string (progress.framesConfirmed)
                                     + " as programmed, but unit " + std::to_string (deviceIndex) + " does not hold line " + std::to_string (linesChecked + 1));
                linesChecked = confirmed; // once is enough
                return;
            }
        }
    }
}
