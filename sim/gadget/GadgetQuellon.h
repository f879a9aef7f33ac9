#pragma once

#include "sim/SimDevice.h"
#include "sim/gadget/UsbGadget.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QuellonSim
{
/** One simulated Quellon played through the kernel's USB device side: the same SimDevice as
        the linked-in simulation, in real time, behind a gadget. Output reports read from the
        gadget's /dev/hidgN go to the device model; its due input reports are written back.
        When the model leaves the bus (it restarts into another mode, or its cable is pulled)
        the gadget is unbound; when it arrives, the gadget takes the ids of its new mode and is
        bound again, to the same controller, or after a pulled cable to the one it is plugged
        back into. */
class GadgetQuellon
{
public:
    using Clock = SimDevice::Clock;
    using TimePoint = SimDevice::TimePoint;
    using Log = std::function<void (const std::string&)>;

    struct Sockets
    {
        std::string first; // the controller it is plugged into at start
        std::string afterPulledCable; // the one its cable goes back into; empty: the same
    };

    GadgetQuellon (int index, const DeviceConfig& deviceConfig, const Config& busConfig, Sockets sockets, Log log, TimePoint now);
    ~GadgetQuellon();

    /** Brings the unit up to now: it arrives or leaves, and what it has to say goes out. */
    void catchUp (TimePoint now);
    /** Takes the reports the host has written. */
    void receive (TimePoint now);

    /** The node to watch for the host's reports, and for room to write one; -1 while it is off the bus. */
    int descriptor() const noexcept { return node; }
    bool hasReportWaiting() const noexcept { return waiting.has_value(); }
    /** False while the unit reads no report (deafEraseMs): the host's writes then wait. */
    bool readsReports (TimePoint now) const noexcept { return now >= device.getDeafUntil(); }
    std::optional<TimePoint> nextChange (TimePoint now) const { return device.nextChange (now); }
    const SimDevice& getDevice() const noexcept { return device; }

    GadgetQuellon (const GadgetQuellon&) = delete;
    GadgetQuellon& operator= (const GadgetQuellon&) = delete;

private:
    void leaveBus();
    void arrive();
    void sendDueReports (TimePoint now);
    void takeOutRequests();
    int restartsSoFar() const;

    const int index;
    SimDevice device;
    UsbGadget gadget;
    std::string socket;
    const std::string socketAfterPulledCable;
    Log log;
    int node = -1;
    uint32_t generationOnBus = 0;
    int restartsAtArrival = 0;
    std::optional<std::vector<uint8_t>> waiting; // an input report the host has not taken yet
    std::optional<TimePoint> deafUntil; // while it reads nothing, told when it reads again
};
} // namespace QuellonSim
