#pragma once

#include "core/OpenResult.h"
#include "core/WriteResult.h"
#include "sim/SimUnits.h"

/** What a system says of a simulated unit's refused open or write, as the programs' platforms
    have the real one say it: for every platform that plays the simulated units. */
namespace QuellonSim
{
inline OpenResult openResultOf (OpenRefusal refusal)
{
    switch (refusal)
    {
        case OpenRefusal::permissionDenied:
            return OpenResults::PermissionDenied {};
        case OpenRefusal::inUse:
            return OpenResults::InUse {};
        case OpenRefusal::notReady:
            return OpenResults::NotReady {};
        case OpenRefusal::failed:
            return OpenResults::Failed { systemWordsOfAFailure };
        case OpenRefusal::noSuchFile:
        case OpenRefusal::noSuchDevice:
            break;
    }

    return OpenResults::Gone {};
}

inline WriteResult writeResultOf (SimUnits::WriteResult result)
{
    switch (result)
    {
        case SimUnits::WriteResult::taken:
            return WriteResults::Whole {};
        case SimUnits::WriteResult::timedOut:
            return WriteResults::TimedOut {};
        case SimUnits::WriteResult::failed:
        case SimUnits::WriteResult::notWholeReport:
            return WriteResults::Failed { systemWordsOfAFailure };
        case SimUnits::WriteResult::closedHandle:
        case SimUnits::WriteResult::notConnected:
            break;
    }

    return WriteResults::Gone {};
}
} // namespace QuellonSim
