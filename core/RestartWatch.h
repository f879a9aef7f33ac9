#pragma once

#include "core/SessionEvent.h"
#include "core/SessionOutbox.h"

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

/**
    The start of the new firmware, as the bus shows it: the run command is never answered, so
    only the unit leaving its bootloader tells that it was taken.

    It tells the unit to run, looks at the bus, and tells it again while its bootloader stays
    (a bootloader takes the command whenever it comes; a busy one may have lost it). Once the
    bootloader has gone it looks for the unit coming back in its firmware, until the watch is
    over; back in its bootloader at its own port instead, it did not start. No thread, timer or I/O of its own: it asks for writes and scans on its session's
    outbox, and is told how they went.
*/
class RestartWatch
{
public:
    using Time = std::chrono::milliseconds;

    /** How long the whole watch lasts, from when the first run command's write returned. */
    static constexpr Time watchTime { 5000 };
    /** How long the bootloader has to go before it is told again. */
    static constexpr Time tellAgainAfter { 1000 };
    static constexpr Time lookInterval { 100 };

    /** The bootloader as it was opened, and the unit as it ran its firmware before its restart
        (when this session saw that), by which its firmware is known when it comes back. */
    RestartWatch (SessionOutbox& outbox, FoundUnit bootloader, std::optional<FoundUnit> firmwareBefore);

    void begin (Time now);
    void writeFinished (Time now);
    void busScanned (const std::vector<FoundUnit>& quellons, Time now);
    void timePassed (Time now);

    std::optional<Time> nextDeadline() const;
    bool isOver() const noexcept { return std::holds_alternative<Over> (state); }
    /** The bootloader has gone from the bus: the unit is no longer being written to. */
    bool bootloaderLeft() const noexcept { return ! std::holds_alternative<Telling> (state); }
    /** The unit as it was opened in its bootloader. */
    const FoundUnit& unit() const noexcept { return bootloader; }
    /** What was seen, once it is over. */
    std::optional<FirmwareStart> result() const;

    /** The report that tells a bootloader to start the firmware it holds. */
    static SessionRequests::WriteReport runCommand();

private:
    /** The bootloader is on the bus, or has not been looked for since it was told. Every scan
        ends the watch once its time is over; the last one decides. */
    struct Telling
    {
        Time toldAt;
    };

    /** The bootloader has gone: its firmware may show. */
    struct Left
    {
    };

    struct Over
    {
        FirmwareStart start;
    };

    void tell (Time now);
    bool isTheFirmware (const FoundUnit& quellon) const;
    bool isBackInItsBootloader (const std::vector<FoundUnit>& quellons) const;

    SessionOutbox* outbox; // the session's, which outlives its watch
    FoundUnit bootloader;
    std::optional<FoundUnit> firmwareBefore;
    std::variant<Telling, Left, Over> state;
    std::optional<Time> endsAt; // from the first run command's return
    Time nextLook {};
};
