#include "core/RestartWatch.h"

#include "core/BootloaderExchange.h"
#include "core/FrameCodec.h"

#include <algorithm>

RestartWatch::RestartWatch (SessionOutbox& sessionOutbox, FoundUnit openedBootloader, std::optional<FoundUnit> firmwareBeforeRestart)
    : outbox (&sessionOutbox),
      bootloader (std::move (openedBootloader)),
      firmwareBefore (std::move (firmwareBeforeRestart)),
      state (Telling { Time {} })
{
}

SessionRequests::WriteReport RestartWatch::runCommand()
{
    uint8_t payload[3] = { BootloaderExchange::runApplication };
    SessionRequests::WriteReport report;
    FrameCodec::encodeFrame (payload, 1, report.bytes.data(), (int) report.bytes.size());
    return report;
}

void RestartWatch::begin (Time now)
{
    tell (now);
}

void RestartWatch::tell (Time now)
{
    state = Telling { now };
    nextLook = now + lookInterval;
    outbox->requests.push_back (runCommand());
}

void RestartWatch::writeFinished (Time now)
{
    // Whether it went out whole or not, only the bus tells whether it was taken. The next telling,
    // and the watch itself, are timed from when the write returned: a unit may hold a write up long.
    if (auto* telling = std::get_if<Telling> (&state))
        telling->toldAt = now;

    if (! endsAt.has_value())
        endsAt = now + watchTime;

    nextLook = now + lookInterval;
}

void RestartWatch::timePassed (Time now)
{
    if (! isOver() && now >= nextLook)
    {
        nextLook = now + lookInterval;
        outbox->requests.push_back (SessionRequests::ScanBus {});
    }
}

void RestartWatch::busScanned (const std::vector<FoundUnit>& quellons, Time now)
{
    if (const auto* telling = std::get_if<Telling> (&state))
    {
        const bool stays = std::any_of (quellons.begin(), quellons.end(), [this] (const FoundUnit& quellon)
                                        { return quellon.inBootloader && quellon.path == bootloader.path; });

        if (! stays)
        {
            // Gone: the device open on it is of no more use.
            outbox->requests.push_back (SessionRequests::CloseDevice {});
            state = Left {};
        }
        else if (! endsAt.has_value() || now < *endsAt)
        {
            if (now >= telling->toldAt + tellAgainAfter)
                tell (now);

            return;
        }
    }

    if (std::holds_alternative<Left> (state))
    {
        const auto back = std::find_if (quellons.begin(), quellons.end(), [this] (const FoundUnit& quellon)
                                        { return isTheFirmware (quellon); });

        if (back != quellons.end())
            state = Over { FirmwareStarts::Started { *back } };
        else if (isBackInItsBootloader (quellons))
            state = Over { FirmwareStarts::NotStarted {} };
    }

    // The last look decides: a bootloader still there never started, one that left did.
    if (! isOver() && endsAt.has_value() && now >= *endsAt)
    {
        const bool left = std::holds_alternative<Left> (state);
        state = Over { left ? FirmwareStart { FirmwareStarts::Started {} } : FirmwareStart { FirmwareStarts::NotStarted {} } };
    }
}

bool RestartWatch::isTheFirmware (const FoundUnit& quellon) const
{
    // Its port is the one thing a unit keeps in both modes; without one, the serial number its
    // firmware reported before the restart, which its bootloader may not share.
    if (quellon.inBootloader)
        return false;

    if (! bootloader.location.empty())
        return quellon.location == bootloader.location;

    return firmwareBefore.has_value() && ! firmwareBefore->serialNumber.empty() && quellon.serialNumber == firmwareBefore->serialNumber;
}

bool RestartWatch::isBackInItsBootloader (const std::vector<FoundUnit>& quellons) const
{
    // At its own port, under another path: it left, and came back without starting its firmware.
    // Its port's lock is still this session's, so no other updater has restarted it.
    return ! bootloader.location.empty() && std::any_of (quellons.begin(), quellons.end(), [this] (const FoundUnit& quellon)
                                                         { return quellon.inBootloader && quellon.location == bootloader.location && quellon.path != bootloader.path; });
}

std::optional<RestartWatch::Time> RestartWatch::nextDeadline() const
{
    if (isOver())
        return std::nullopt;

    return nextLook;
}

std::optional<FirmwareStart> RestartWatch::result() const
{
    if (const auto* over = std::get_if<Over> (&state))
        return over->start;

    return std::nullopt;
}
