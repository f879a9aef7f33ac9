#pragma once

#include "core/FoundUnit.h"
#include "sim/SimConfig.h"
#include "sim/SimDeviceProbe.h"
#include "sim/SimUnits.h"
#include "sim/SimWorldText.h"

#include <cstdint>
#include <map>
#include <string>

/** The simulated Quellon: devices that exist only in memory, which the programs' unchanged
    sessions update through a SessionPlatform over them.

    The units are one model, SimUnits, stepped by whatever clock runs it: here SimBus runs one
    per process in real time, which SimSessionPlatform hands to the sessions of the demos and of
    the tests that run sessions in real time; the tests in virtual time (tests/core's VirtualWorld) own one each and drive it
    directly; quellon-gadget plays each unit (SimDevice) through the kernel's /dev/hidgN. The
    environment's QUELLON_SIM configures the bus and the gadget alike: the Config a
    VirtualWorld is given, in the words of SimWorldText.

    By default it is no kinder than hardware: a write takes whole output reports only (65 bytes:
    report number 0, then 64 data bytes) and fails with anything else, and a device that
    re-enumerates comes back under a new path, as a hidraw node does. On request it is less kind:
    it arrives late, opens slowly, blocks or refuses writes, denies access, or is unplugged.

    Paths: "quellon-sim:hidrawN" (Config::pathPrefix, then the number). After reset(), device i first appears as "quellon-sim:hidraw<i>",
    whenever it arrives; every later appearance of any device (after the enter-bootloader report,
    the run command or a re-plug) takes the next number, counting on from the number of devices,
    in the order the appearances happen. A path is good only while that appearance lasts.
    The serial number is "QSIM" (Config::serialPrefix) followed by 1000 + i in application mode;
    in the bootloader it is the same, none, or "QBOOT0001" for every unit, as
    DeviceConfig::bootloaderSerial says.
    The USB release number is the application's version in BCD (0x0102 for 1.2) and 0x0100 in
    the bootloader.

    Ports: device i is plugged into USB port "1-<i + 1>" (DeviceConfig::usbPort), in both modes
    and across re-plugs. The location of a live path (FoundUnit::location,
    SimBus::locationOf) is "<bus name>/<port>"; the bus
    name is Config::busName, by default "sim-<process id>", so that two processes meet on one
    location only when they are given the same name (bus=NAME) on purpose.

    Without a call to reset(), the configuration comes from the environment, read once at the
    first use (see worldFromEnvironment()). So two Quellons, the first already waiting in a
    bootloader that reports no serial number, are
        QUELLON_SIM="units=2 unit0.in-bootloader=yes unit0.bootloader-serial=none"

    The state file (state=FILE) carries the devices from one process to the next: read at
    start-up (and at each reset()) when it exists, written when the process exits normally (a
    process killed by a signal leaves the file as it was). It is text:
        quellon-sim-state 1
        device 0 bootloader erased
        1d000000 00112233445566778899aabbccddeeff
        1fc02ff0 ab
        device 1 application shipped
    one "device <index> <mode> <flash>" line per device in index order, where mode is application,
    bootloader or absent (the mode a re-enumerating device was about to come back in; absent:
    gone for good), and flash is erased (unprogrammed program flash reads 0xff) or shipped (it
    still holds the old firmware), followed by the device's programmed bytes in the dump format.
    A restored device arrives in the stored mode, whatever startInBootloader says (still after
    appearAfterMs); an absent one stays away until SimDeviceProbe::plugIn().
*/
namespace QuellonSim
{
/** The world the environment's QUELLON_SIM describes (see SimWorldText), or why it is
        malformed; unset or empty, the default world: one unit, running its firmware. */
SimWorldText::Reading worldFromEnvironment();

/** Fresh devices, flash and counters (or those of the state file). Handles opened before go dead. */
void reset (const Config& config);

/** Writes the state file now, as process exit does; false when there is none or it fails. */
bool saveState();

int deviceCount();
SimDeviceProbe device (int index);

int openHandleCount();
/** The most handles open at once since reset. */
int peakOpenHandleCount();
/** Calls with a handle that was never opened or is already closed. */
int invalidHandleUses();

/** One line per run of up to 16 consecutive bytes: eight hex digits of address, a space,
        then two hex digits per byte (lower case), e.g. "1fc02ff0 00112233". */
std::string formatDump (const std::map<uint32_t, uint8_t>& bytes);
bool writeDump (const std::map<uint32_t, uint8_t>& bytes, const std::string& path);

/** The memory contents an Intel HEX text describes, in the form of a device's dump. */
std::map<uint32_t, uint8_t> imageMemoryMap (const std::string& hexText);

/** A unit's appearance as enumeration shows it, without opening it: canBeOpened is left false. */
FoundUnit foundUnitOf (const SimUnits::Appearance& appearance);
} // namespace QuellonSim
