// quellon-gadget: simulated Quellons on the kernel's USB device side, for tests that run the
// real programs against the real hidraw, hidapi, sysfs and udev (in a virtual machine with
// dummy_hcd). Run as root; ends on SIGINT or SIGTERM, then writes the flash dumps and
// takes its gadgets away.
//
// The units and their behaviour come from the same QUELLON_SIM as the demos' (sim/QuellonSim.h,
// sim/SimWorldText.h; malformed, it ends at once with status 2); only the sockets are the
// gadget's own:
//   QUELLON_GADGET_UNIT<index>_SOCKET         the device controller it is plugged into (dummy_udc.<index>)
//   QUELLON_GADGET_UNIT<index>_REPLUG_SOCKET  where its cable goes back after being pulled (the same)
// Each arrival and departure is one line on standard output:
//   "unit 0 application on dummy_udc.0 serial QSIM1000", "unit 0 restarting", "unit 0 unplugged".

#include "sim/QuellonSim.h"
#include "sim/gadget/GadgetQuellon.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
using QuellonSim::GadgetQuellon;

constexpr int usageError = 2; // as quellon-update's for a command line that makes no sense

std::string environment (const std::string& name, const std::string& fallback)
{
    const char* value = std::getenv (name.c_str());
    return value != nullptr && *value != '\0' ? value : fallback;
}

GadgetQuellon::Sockets socketsOf (int index)
{
    const auto prefix = "QUELLON_GADGET_UNIT" + std::to_string (index) + "_";
    return { environment (prefix + "SOCKET", "dummy_udc." + std::to_string (index)), environment (prefix + "REPLUG_SOCKET", "") };
}

/** SIGINT and SIGTERM, as a descriptor to poll with the units' nodes. */
int stopSignals()
{
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    sigprocmask (SIG_BLOCK, &signals, nullptr);
    return signalfd (-1, &signals, SFD_CLOEXEC);
}

/** Milliseconds to the first moment any unit changes by itself; -1: none will. */
int pollTimeout (const std::vector<std::unique_ptr<GadgetQuellon>>& units, GadgetQuellon::TimePoint now)
{
    std::optional<GadgetQuellon::TimePoint> next;

    for (const auto& unit : units)
        if (const auto change = unit->nextChange (now))
            next = next.has_value() ? std::min (*next, *change) : *change;

    if (! next.has_value())
        return -1;

    return (int) std::chrono::ceil<std::chrono::milliseconds> (*next - now).count();
}

void pump (std::vector<std::unique_ptr<GadgetQuellon>>& units, int stop)
{
    for (;;)
    {
        const auto now = GadgetQuellon::Clock::now();

        for (auto& unit : units)
            unit->catchUp (now);

        std::vector<pollfd> watched { { stop, POLLIN, 0 } };

        for (const auto& unit : units)
            watched.push_back ({ unit->descriptor(), (short) ((unit->readsReports (now) ? POLLIN : 0) | (unit->hasReportWaiting() ? POLLOUT : 0)), 0 });

        if (::poll (watched.data(), watched.size(), pollTimeout (units, now)) < 0 && errno != EINTR)
            throw std::runtime_error ("poll failed");

        if (watched[0].revents != 0)
            return;

        for (size_t i = 0; i < units.size(); ++i)
            if ((watched[i + 1].revents & POLLIN) != 0 && units[i]->readsReports (GadgetQuellon::Clock::now()))
                units[i]->receive (GadgetQuellon::Clock::now());
    }
}

void writeDumps (const std::vector<std::unique_ptr<GadgetQuellon>>& units, const std::string& path)
{
    if (path.empty())
        return;

    // As the linked-in simulation names them: the first unit's at the path, unit N's at path.N.
    for (size_t index = 0; index < units.size(); ++index)
        QuellonSim::writeDump (units[index]->getDevice().getFlash().programmedBytes(),
                               index == 0 ? path : path + "." + std::to_string (index));
}
} // namespace

int main()
{
    try
    {
        const auto stop = stopSignals();
        const auto world = QuellonSim::worldFromEnvironment();

        if (const auto* malformed = std::get_if<QuellonSim::SimWorldText::Malformed> (&world))
        {
            std::cerr << "quellon-gadget: QUELLON_SIM: " << malformed->reason << std::endl;
            return usageError;
        }

        const auto& config = std::get<QuellonSim::Config> (world);
        const auto log = [] (const std::string& line)
        { std::cout << line << std::endl; };
        const auto start = GadgetQuellon::Clock::now();
        std::vector<std::unique_ptr<GadgetQuellon>> units;

        for (size_t index = 0; index < config.devices.size(); ++index)
            units.push_back (std::make_unique<GadgetQuellon> ((int) index, config.devices[index], config, socketsOf ((int) index), log, start));

        pump (units, stop);
        writeDumps (units, config.dumpPath);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << "quellon-gadget: " << error.what() << std::endl;
        return 1;
    }
}
