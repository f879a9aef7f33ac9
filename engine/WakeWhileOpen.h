#pragma once

#include "core/KeepAwake.h"

#include <memory>
#include <string>

class WakeLock;

/** The system's wake lock (WakeLock), held from each open of a device until it is closed: what
    the programs' and the demos' sessions keep awake by. On the session's worker thread. */
class WakeWhileOpen final : public KeepAwake
{
public:
    /** reason: what the desktop shows as the reason it is kept awake. */
    explicit WakeWhileOpen (std::string reason);
    ~WakeWhileOpen() override;

    WakeWhileOpen (const WakeWhileOpen&) = delete;
    WakeWhileOpen& operator= (const WakeWhileOpen&) = delete;

    void deviceOpened() override;
    void deviceClosed() override;

private:
    const std::string reason;
    std::unique_ptr<WakeLock> held;
};
