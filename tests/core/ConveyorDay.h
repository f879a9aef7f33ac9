#pragma once

#include "ConveyorSchedule.h"
#include "VirtualWorld.h"
#include "cli/UnitWatch.h"

#include <map>
#include <set>
#include <string>
#include <vector>

/**
    A conveyor played in virtual time: quellon-update --watch's own rule for which units to
    begin (UnitWatch) looks at the bus every scan interval, as the command line's timer does,
    and begins a session on the VirtualWorld for each unit it names; the owner's hands plug
    each unit of the schedule in at the first port free, pull, re-seat and take away units as
    their stories say once their sessions end.

    What must hold: every unit plugged in is begun; none is updated twice without being plugged
    in again; a unit left alone after three failures is not begun again until unplugged; each
    of the day's units (UnitWatch::Verdict::unit) is one unit, and every unit updated is one
    of the day's units updated; and all the world's own rules (VirtualWorld::getViolations).
*/
class ConveyorDay
{
public:
    explicit ConveyorDay (const ConveyorSchedule& schedule);

    /** Plays the day; empty when everything held, otherwise what did not. */
    std::string play();

private:
    using Time = VirtualWorld::Time;

    enum class Due
    {
        plugNext,
        waitForSession,
        remove,
        putBack, // a pulled cable, put back in its bootloader
        reseatOff,
        reseatOn,
        watchAfterReseat, // begun again, or taken away after a while
        done
    };

    struct Port
    {
        int unit = -1; // the simulated unit on it
        Due due = Due::plugNext;
        Time at {};
    };

    struct UnitDay
    {
        int port = -1;
        int plugs = 0; // times plugged in
        int updatesSincePlugged = 0;
        int sessionsSincePlugged = 0;
        int failuresInRow = 0;
        bool begun = false;
        bool updated = false;
        bool reseatedYet = false;
        bool removed = false;
    };

    struct Watched
    {
        VirtualSession* session = nullptr;
        int begunFor = -1;
        size_t unitsFoundSeen = 0, stepsSeen = 0;
        bool ended = false;
    };

    void followSessions();
    void sessionEnded (Watched& watched);
    void react (int unit, UnitWatch::Ending ending);
    void scanAndBegin();
    void stepPorts();
    void plugIn (Port& port, int unit, bool inBootloader);
    bool mayPlugNextAt (int port) const;
    void violation (const std::string& what);
    UnitWatch::Time watchTime() const;
    const ConveyorSchedule::Unit& storyOf (int unit) const { return schedule.units[(size_t) unit]; }

    const ConveyorSchedule schedule;
    QuellonSim::Config world;
    VirtualWorld bench;
    UnitWatch watch;
    std::vector<Port> ports;
    std::vector<UnitDay> units;
    std::vector<Watched> sessions;
    std::map<std::string, std::set<int>> unitsOfName; // the day's units, as the watch names them: the simulated units each stood for
    std::map<std::string, UnitWatch::Ending> lastEndingOf;
    size_t nextUnit = 0;
    std::vector<std::string> violations;
};
