/*
 * Turns a seed into a whole update scenario: an image, the simulated bus with its faults, and
 * events such as a pull, a late grant of access, a second updater or a stop. draw() settles all of
 * it up front, and arrange() then places the events and sessions on a virtual world. bound() adds
 * up the time to allow for the scenario, and describe() puts it in one line. An event whose time
 * is left empty does not happen, and target is the index of the unit that is pulled or granted
 * access.
 */
#include "FaultSchedule.h"

#include <BinaryData.h>
#include <sstream>

using namespace std::chrono_literals;

namespace
{
/** SplitMix64: the same numbers from a seed everywhere, unlike the standard distributions. */
class Draw
{
public:
    explicit Draw (uint64_t seed) : state (seed) {}

    uint64_t next()
    {
        auto z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    int between (int low, int high) { return low + (int) (next() % (uint64_t) (high - low + 1)); }
    bool chance (int percent) { return between (1, 100) <= percent; }

    template <typename T, size_t n>
    T pick (const T (&choices)[n])
    {
        // An entry listed twice is twice as likely: { 1, 1, 3, 20, 150 } gives 1 in two of five
        // draws.
        return choices[next() % n];
    }

private:
    uint64_t state;
};

// The cut image needs its own end-of-file record, the Intel HEX line added last. A shorter source
// simply gives fewer lines than asked.
std::string firstLinesOfTheShippedImage (int lines)
{
    std::istringstream whole (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    std::string text, line;

    for (int count = 0; count < lines && std::getline (whole, line); ++count)
        text += line + "\n";

    return text + ":00000001FF\n";
}

QuellonSim::FaultRule drawFault (Draw& draw, int commands)
{
    using QuellonSim::FaultKind;
    const FaultKind kinds[] = { FaultKind::dropAnswer, FaultKind::corruptAnswer, FaultKind::duplicateAnswer, FaultKind::delayAnswer, FaultKind::unknownReplyCode, FaultKind::extraReply };
    const uint8_t codes[] = { 0, 1, 2, 3 };
    const uint8_t replyCodes[] = { 1, 2, 3, 5, 6, 0x42 };
    // Late by a little, by about a resend interval, or past several of them.
    const int delays[] = { 5, 150, 199, 200, 250, 4999, 5000, 5001, 7000, 12000 };

    QuellonSim::FaultRule rule;
    rule.kind = draw.pick (kinds);
    rule.commandCode = draw.pick (codes);
    // A fault of code 3 can fall anywhere in the run of commands, one of another code within the
    // first four. For 40 lines commands is 21, so nth is 1 to 21; max keeps the range valid if
    // commands were 0.
    rule.nth = draw.between (1, std::max (1, rule.commandCode == 3 ? commands : 4));
    rule.delayMs = draw.pick (delays);
    rule.replyCode = draw.pick (replyCodes);
    return rule;
}
} // namespace

// The draws share one sequence, so adding, removing or moving one changes what a seed gives from
// there on. Conditional draws count as well: openDelayMs takes a second number only when its
// chance comes up.
FaultSchedule FaultSchedule::draw (uint64_t seed)
{
    Draw draw (seed);
    FaultSchedule schedule;
    schedule.seed = seed;

    const int lines = draw.between (3, 40);
    schedule.image = firstLinesOfTheShippedImage (lines);
    const int commands = lines / 2 + 1;

    auto& config = schedule.config;
    config.latencyMs = draw.pick ({ 1, 1, 3, 20, 150 });
    config.eraseMs = draw.pick ({ 10, 100, 1000, 4900, 6000, 11000 });
    config.programMs = draw.pick ({ 0, 0, 1, 5 });
    config.reappearMs = draw.pick ({ 200, 1000, 3500, 8000, 11500, 14000 });

    auto& unit = config.devices[0];
    unit.startInBootloader = draw.chance (30);
    unit.bootloaderSerial = draw.pick ({ QuellonSim::BootloaderSerial::sameAsApplication, QuellonSim::BootloaderSerial::none, QuellonSim::BootloaderSerial::other });
    unit.reportsLocation = draw.chance (75);
    unit.reappearInBootloader = ! draw.chance (5);
    unit.appearAfterMs = draw.chance (20) ? draw.between (0, 12000) : 0;
    unit.openDelayMs = draw.chance (15) ? draw.pick ({ 10, 300, 2500, 5000 }) : 0;
    unit.writeBlockMs = draw.chance (15) ? draw.pick ({ 1, 50, 300, 5200 }) : 0;
    unit.refuseWritesWhileBusy = draw.chance (25);
    unit.writesFail = draw.chance (3);
    unit.strayReportsBeforeEachAnswer = draw.chance (15) ? draw.between (1, 2) : 0;

    // This pull is set by a count of program commands; pullAt further down is a separate one set
    // by time, and a schedule can have both.
    if (draw.chance (15))
    {
        unit.unplugAfterProgramCommands = draw.between (0, commands);
        unit.replugAfterMs = draw.chance (70) ? draw.pick ({ 0, 500, 3000, 12000 }) : -1;
    }

    for (int count = draw.pick ({ 0, 0, 1, 1, 2, 3, 6 }); count > 0; --count)
        unit.faults.push_back (drawFault (draw, commands));

    if (draw.chance (15))
    {
        // The target starts out refusing to open and arrange() changes that at grantAccessAt, so
        // the two are set together.
        unit.opens = false;
        schedule.grantAccessAt = Time (draw.between (0, 16000));
    }

    // Another unit on the bus: before ours, often a spare waiting in its bootloader.
    if (draw.chance (30))
    {
        QuellonSim::DeviceConfig spare;
        spare.startInBootloader = draw.chance (60);
        spare.bootloaderSerial = draw.chance (50) ? unit.bootloaderSerial : QuellonSim::BootloaderSerial::other;
        // Two units that cannot be told apart by port, one re-enumerating while the other is
        // followed through its restart, are beyond what any updater can tell apart.
        unit.reportsLocation = true;
        // Inserting in front moves our unit to index 1, hence the new target, and invalidates the
        // reference unit, which must not be used below.
        config.devices.insert (config.devices.begin(), spare);
        schedule.target = 1;
    }

    if (schedule.target == 1 || draw.chance (20))
        schedule.choice.modes = draw.chance (70) ? UnitChoice::Modes::applicationOnly : UnitChoice::Modes::either;

    schedule.choice.lookFor = Time (draw.pick ({ 2000, 10000, 10000 }));

    if (draw.chance (10))
        schedule.secondUpdaterAt = Time (draw.between (0, 8000));

    if (draw.chance (15))
    {
        schedule.pullAt = Time (draw.between (0, 30000));
        schedule.plugBackInBootloader = draw.chance (50);

        if (draw.chance (70))
            schedule.plugBackAfter = Time (draw.pick ({ 0, 100, 2000, 9000, 15000 }));
    }

    if (draw.chance (5))
        schedule.stopAt = Time (draw.between (0, 20000));

    return schedule;
}

void FaultSchedule::arrange (VirtualWorld& world) const
{
    const auto unitIndex = target;

    // The index is captured by value because the call runs later, when virtual time reaches it.
    if (grantAccessAt.has_value())
        world.at (*grantAccessAt, [unitIndex]
                  { QuellonSim::device (unitIndex).setOpens (true); });

    if (pullAt.has_value())
    {
        world.at (*pullAt, [unitIndex]
                  { QuellonSim::device (unitIndex).unplug(); });

        // Counted from the pull: pulled at 4000 ms with 2000 to wait, the unit is plugged in at
        // 6000.
        if (plugBackAfter.has_value())
            world.at (*pullAt + *plugBackAfter, [unitIndex, inBootloader = plugBackInBootloader]
                      { QuellonSim::device (unitIndex).plugIn (inBootloader); });
    }

    const BootloaderExchange::Image hex { image.data(), image.size() };
    auto& first = world.startSession (choice, hex);

    if (secondUpdaterAt.has_value())
        world.startSession (choice, hex, *secondUpdaterAt);

    // The stop is asked of the first session only, not of a second updater.
    if (stopAt.has_value())
        world.at (*stopAt, [&first]
                  { first.requestStop(); });
}

// The last step allows one share more than there are faults: with one fault and no write block
// that is 2 * (3 * 5000 + 12000) = 54000 ms, and with none still 27000. Open and block times are
// the target's own, while erase, latency and program times belong to the bus.
FaultSchedule::Time FaultSchedule::bound() const
{
    const auto& unit = config.devices[(size_t) target];
    const auto open = Time (unit.openDelayMs);
    const auto block = Time (unit.writeBlockMs);
    // The newlines include the end record, so 40 drawn lines count as 41 and give 41 / 2 + 3 = 23
    // commands, two above the 21 that draw() reckons with.
    const auto commands = (int) std::count (image.begin(), image.end(), '\n') / 2 + 3;

    // Found, switched, followed through the restart...
    auto bound = Time (unit.appearAfterMs) + 2000ms + choice.lookFor + open + block + 2000ms + 10000ms + open;
    // ...checked, erased, every command answered at its first try...
    bound += 30 * 200ms + 3 * 5000ms + Time (config.eraseMs) + commands * (Time (config.latencyMs + config.programMs) + 3 * block);
    // ...and each fault costing a command all its tries.
    bound += (int) (unit.faults.size() + 1) * (3 * (5000ms + block) + 12000ms);

    if (grantAccessAt.has_value())
        bound += *grantAccessAt;

    if (secondUpdaterAt.has_value())
        bound += *secondUpdaterAt;

    return bound;
}

std::string FaultSchedule::describe() const
{
    std::ostringstream text;
    const auto& unit = config.devices[(size_t) target];
    text << "seed " << seed << ": " << config.devices.size() << " unit(s), target " << target
         << (unit.startInBootloader ? " in its bootloader" : " running its firmware")
         << ", image of " << std::count (image.begin(), image.end(), '\n') << " lines, latency " << config.latencyMs
         << " ms, erase " << config.eraseMs << " ms, back after " << config.reappearMs << " ms, "
         << unit.faults.size() << " answer fault(s)";

    // The codes are bytes, which a stream would print as characters, hence the casts to int.
    for (const auto& fault : unit.faults)
        text << " [kind " << (int) fault.kind << " #" << fault.nth << " of code " << (int) fault.commandCode
             << ", " << fault.delayMs << " ms, reply " << (int) fault.replyCode << "]";

    if (unit.writeBlockMs > 0)
        text << ", writes block " << unit.writeBlockMs << " ms";
    if (unit.writesFail)
        text << ", writes fail";
    if (unit.refuseWritesWhileBusy)
        text << ", refuses writes while busy";
    if (unit.openDelayMs > 0)
        text << ", opens take " << unit.openDelayMs << " ms";
    // 0 is a real count here, so the test is >= 0, where the delays above use > 0 because 0 means
    // no delay.
    if (unit.unplugAfterProgramCommands >= 0)
        text << ", pulled after " << unit.unplugAfterProgramCommands << " program commands, back after " << unit.replugAfterMs << " ms";
    if (pullAt.has_value())
        text << ", pulled at " << pullAt->count() << " ms"
             << (plugBackAfter.has_value() ? ", back " + std::to_string (plugBackAfter->count()) + " ms later" : ", for good");
    if (grantAccessAt.has_value())
        text << ", access granted at " << grantAccessAt->count() << " ms";
    if (secondUpdaterAt.has_value())
        text << ", a second updater at " << secondUpdaterAt->count() << " ms";
    if (stopAt.has_value())
        text << ", stop asked at " << stopAt->count() << " ms";

    return text.str();
}
