/*
 * Keeps a SimDevice and a USB gadget in step, so that the model appears to a host as a real
 * device. catchUp takes the unit off the bus when the model has left it, puts it back when its
 * arrival is due, and sends the reports that are due; receive passes on what the host wrote. The
 * device's generation number, noted at each arrival, shows that the model has left since.
 */
#include "sim/gadget/GadgetQuellon.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace QuellonSim
{
namespace
{
    std::string narrow (const std::wstring& text)
    {
        return std::string (text.begin(), text.end()); // serial numbers are ASCII
    }

    const char* modeName (DeviceMode mode)
    {
        return mode == DeviceMode::bootloader ? "bootloader" : "application";
    }
} // namespace

GadgetQuellon::GadgetQuellon (int unitIndex, const DeviceConfig& deviceConfig, const Config& busConfig, Sockets sockets, Log logger, TimePoint now)
    : index (unitIndex),
      device (unitIndex, deviceConfig, busConfig, now),
      gadget ("quellon" + std::to_string (unitIndex)),
      socket (std::move (sockets.first)),
      socketAfterPulledCable (sockets.afterPulledCable),
      log (std::move (logger))
{
}

GadgetQuellon::~GadgetQuellon()
{
    if (node >= 0)
        ::close (node);
}

// Counts both ways of being told to restart. leaveBus compares it with the count at arrival: no
// change means the cable was pulled.
int GadgetQuellon::restartsSoFar() const
{
    const auto& counters = device.getCounters();
    return counters.enterBootloaderRequests + counters.runCommands;
}

void GadgetQuellon::catchUp (TimePoint now)
{
    // Leaving comes before arriving, so a unit that is due back already can do both in one call,
    // with a fresh identity and node.
    if (gadget.isBound() && device.getGeneration() != generationOnBus)
        leaveBus();

    if (device.isArrivalDue (now))
        arrive();

    sendDueReports (now);
}

void GadgetQuellon::leaveBus()
{
    ::close (node);
    node = -1;
    waiting.reset();
    gadget.unbind();

    // Off the bus without being told to restart: its cable was pulled.
    const bool cablePulled = restartsSoFar() == restartsAtArrival;

    // Takes effect at the next bind and stays for later arrivals.
    if (cablePulled && ! socketAfterPulledCable.empty())
        socket = socketAfterPulledCable;

    log ("unit " + std::to_string (index) + (cablePulled ? " unplugged" : " restarting"));
}

void GadgetQuellon::arrive()
{
    int unusedPathNumber = 0;
    device.arrive (unusedPathNumber);
    generationOnBus = device.getGeneration();
    restartsAtArrival = restartsSoFar();

    // Set before binding, as product id and serial number can differ between modes.
    gadget.setIdentity ({ SimDevice::vendorId, device.getProductId(), device.getReleaseNumber(), narrow (device.getSerialNumber()) });

    if (! gadget.bind (socket))
        throw std::runtime_error ("cannot bind unit " + std::to_string (index) + " to " + socket + ": " + std::strerror (errno));

    const auto path = gadget.deviceNode();
    // Without O_NONBLOCK the loops in receive and sendDueReports would hang once there is nothing
    // to read or no room to write.
    node = ::open (path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

    if (node < 0)
        throw std::runtime_error ("cannot open " + path + ": " + std::strerror (errno));

    log ("unit " + std::to_string (index) + " " + modeName (device.getMode()) + " on " + socket + " serial "
         + narrow (device.getSerialNumber()));
}

void GadgetQuellon::receive (TimePoint now)
{
    uint8_t write[SimDevice::writeLength] = {};

    for (;;)
    {
        // The model takes a write as hidapi is given it: the report number (0) first.
        const auto length = ::read (node, write + 1, SimDevice::outputReportSize);

        if (length <= 0)
            return;

        // The buffer is reused, so a short report would otherwise carry bytes of the one before
        // it.
        std::memset (write + 1 + length, 0, SimDevice::outputReportSize - (size_t) length);
        device.receiveWrite (write, now);

        if (device.getGeneration() != generationOnBus)
            return; // it has left the bus: whatever follows was never received
    }
}

void GadgetQuellon::sendDueReports (TimePoint now)
{
    // A report taken from the model stays in waiting until a write takes it whole, so a refused
    // write is tried again on the next call.
    while (node >= 0)
    {
        if (! waiting.has_value())
        {
            std::vector<uint8_t> report;

            if (! device.takeInputReport (now, report))
                return;

            waiting = std::move (report);
        }

        // One report at a time: the gadget holds it until the host's next poll of the endpoint.
        if (::write (node, waiting->data(), waiting->size()) != (ssize_t) waiting->size())
            return;

        waiting.reset();
    }
}
} // namespace QuellonSim
