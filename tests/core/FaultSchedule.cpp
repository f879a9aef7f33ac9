#include "FaultSchedule.h"
#include "sim/SimWorldText.h"

#include <BinaryData.h>
#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <sstream>

using namespace std::chrono_literals;
using QuellonSim::BootloaderSerial;
using QuellonSim::FaultKind;
using QuellonSim::OpenRefusal;
using QuellonSim::WriteRefusal;

namespace
{
constexpr std::chrono::duration<int, std::milli> longestFaultDelay { 12000 };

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
        return choices[next() % n];
    }

private:
    uint64_t state;
};

std::string firstLinesOfTheShippedImage (int lines)
{
    std::istringstream whole (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    std::string text, line;

    for (int count = 0; count < lines && std::getline (whole, line); ++count)
        text += line + "\n";

    return text + ":00000001FF\n";
}

/** A delay or a reply code that the kind of fault never uses keeps its default, as the
    world's text leaves it out: a schedule then reads back as the same. */
void leaveUnusedAsDefault (QuellonSim::FaultRule& rule)
{
    const QuellonSim::FaultRule defaults;
    const auto kind = rule.kind;
    const bool framesFollow = kind == FaultKind::refuseWrite || kind == FaultKind::garbleCommand;

    if (kind != FaultKind::delayAnswer && kind != FaultKind::holdUpAnswer && ! framesFollow)
        rule.delayMs = defaults.delayMs;

    if (kind != FaultKind::unknownReplyCode && kind != FaultKind::extraReply && ! framesFollow)
        rule.replyCode = defaults.replyCode;
}

QuellonSim::FaultRule drawFault (Draw& draw, int commands, const QuellonSim::Config& config)
{
    const FaultKind kinds[] = { FaultKind::dropAnswer, FaultKind::corruptAnswer, FaultKind::duplicateAnswer, FaultKind::delayAnswer, FaultKind::unknownReplyCode, FaultKind::extraReply, FaultKind::holdUpAnswer, FaultKind::refuseWrite, FaultKind::garbleCommand };
    // The run command too: it is never answered, and only a bootloader that stays tells it was lost.
    const uint8_t codes[] = { 0, 1, 2, 3, BootloaderExchange::runApplication };
    const uint8_t replyCodes[] = { 1, 2, 3, 5, 6, 0x42 };
    // Late by a little, by about a resend interval, or past several of them.
    const int delays[] = { 5, 150, 199, 200, 250, 4999, 5000, 5001, 7000, longestFaultDelay.count() };

    QuellonSim::FaultRule rule;
    rule.kind = draw.pick (kinds);
    rule.commandCode = draw.pick (codes);
    rule.nth = draw.between (1, std::max (1, rule.commandCode == 3 ? commands : 4));
    rule.delayMs = draw.pick (delays);
    rule.replyCode = draw.pick (replyCodes);

    // A command refused, or lost whole, is most often followed by a frame with its own code,
    // which must not pass for its answer: a late answer to an earlier command, or a damaged one.
    if ((rule.kind == FaultKind::refuseWrite || rule.kind == FaultKind::garbleCommand) && draw.chance (70))
        rule.replyCode = rule.commandCode != 0 ? rule.commandCode : (uint8_t) BootloaderExchange::program;

    // An answer held up on its way until just after the command was resent: the device,
    // free at once, carries the copy out and answers it too, and the held answer comes
    // while the copy is being carried out.
    if (rule.kind == FaultKind::holdUpAnswer && draw.chance (70))
    {
        const auto interval = rule.commandCode == 1 ? BootloaderExchange::checkInterval : BootloaderExchange::programInterval;
        rule.delayMs = (int) interval.count() - config.latencyMs - draw.between (1, std::max (1, config.programMs));
    }

    leaveUnusedAsDefault (rule);
    return rule;
}

//==============================================================================
// The text form: the schedule's own "key=value" settings, then the world's (SimWorldText),
// all in one line of words separated by spaces.

const std::map<UnitChoice::Modes, std::string> modeNames { { UnitChoice::Modes::either, "either" },
                                                           { UnitChoice::Modes::applicationOnly, "application-only" } };

template <typename Value>
std::optional<Value> byName (const std::map<Value, std::string>& names, const std::string& name)
{
    for (const auto& [value, itsName] : names)
        if (itsName == name)
            return value;

    return std::nullopt;
}

std::optional<int> number (const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);

    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;

    return value;
}

// Each kind of value, as text and back; false when the text is no such value.
std::string textOf (int value) { return std::to_string (value); }
std::string textOf (bool value) { return value ? "yes" : "no"; }
std::string textOf (FaultSchedule::Time value) { return std::to_string (value.count()); }
std::string textOf (const std::optional<FaultSchedule::Time>& value) { return textOf (value.value_or (FaultSchedule::Time {})); }
std::string textOf (UnitChoice::Modes value) { return modeNames.at (value); }

template <typename Value>
bool assign (Value& field, const std::optional<Value>& value)
{
    field = value.value_or (field);
    return value.has_value();
}

bool readInto (int& field, const std::string& text) { return assign (field, number (text)); }
bool readInto (UnitChoice::Modes& field, const std::string& text) { return assign (field, byName (modeNames, text)); }

bool readInto (bool& field, const std::string& text)
{
    return assign (field, text == "yes" || text == "no" ? std::optional<bool> (text == "yes") : std::nullopt);
}

bool readInto (FaultSchedule::Time& field, const std::string& text)
{
    int count = 0;
    return readInto (count, text) && assign (field, std::optional<FaultSchedule::Time> (count));
}

bool readInto (std::optional<FaultSchedule::Time>& field, const std::string& text)
{
    FaultSchedule::Time time {};
    return readInto (time, text) && assign (field, std::optional<std::optional<FaultSchedule::Time>> (time));
}

/** One setting of a schedule: written only where it differs from a calm world's. */
template <typename Owner>
struct Setting
{
    const char* key;
    std::function<std::optional<std::string> (const Owner&)> write;
    std::function<bool (Owner&, const std::string&)> read;
};

template <typename Owner, typename Access>
Setting<Owner> setting (const char* key, Access access)
{
    return { key,
             [access] (const Owner& owner) -> std::optional<std::string>
             {
                 static const Owner calm {};

                 if (access (owner) == access (calm))
                     return std::nullopt;

                 return textOf (access (owner));
             },
             [access] (Owner& owner, const std::string& text)
             { return readInto (access (owner), text); } };
}

const std::vector<Setting<FaultSchedule>>& worldSettings()
{
    using S = FaultSchedule;
    static const std::vector<Setting<S>> settings {
        setting<S> (
            "lines", [](auto& s) -> auto& { return s.imageLines; }),
        setting<S> (
            "target", [](auto& s) -> auto& { return s.target; }),
        setting<S> (
            "modes", [](auto& s) -> auto& { return s.choice.modes; }),
        setting<S> (
            "look-for", [](auto& s) -> auto& { return s.choice.lookFor; }),
        setting<S> (
            "second-updater-at", [](auto& s) -> auto& { return s.secondUpdaterAt; }),
        setting<S> (
            "second-updater-chooses-unit", [](auto& s) -> auto& { return s.secondUpdaterChoosesTheUnit; }),
        setting<S> (
            "pull-at", [](auto& s) -> auto& { return s.pullAt; }),
        setting<S> (
            "back-after", [](auto& s) -> auto& { return s.plugBackAfter; }),
        setting<S> (
            "back-in-bootloader", [](auto& s) -> auto& { return s.plugBackInBootloader; }),
        setting<S> (
            "grant-access-at", [](auto& s) -> auto& { return s.grantAccessAt; }),
        setting<S> (
            "stop-at", [](auto& s) -> auto& { return s.stopAt; }),
    };
    return settings;
}

template <typename Owner>
void writeSettings (std::string& text, const std::vector<Setting<Owner>>& settings, const Owner& owner)
{
    for (const auto& each : settings)
        if (const auto value = each.write (owner))
            text += std::string (text.empty() ? "" : " ") + each.key + "=" + *value;
}

template <typename Owner>
bool isSetting (const std::vector<Setting<Owner>>& settings, const std::string& key)
{
    return std::any_of (settings.begin(), settings.end(), [&key] (const auto& each)
                        { return key == each.key; });
}

/** Reads "key=value" into whichever of the settings has that key; false when none has, or the value is no good. */
template <typename Owner>
bool readSetting (const std::vector<Setting<Owner>>& settings, Owner& owner, const std::string& key, const std::string& value)
{
    for (const auto& each : settings)
        if (key == each.key)
            return each.read (owner, value);

    return false;
}
} // namespace

FaultSchedule FaultSchedule::draw (uint64_t seed)
{
    Draw draw (seed);
    FaultSchedule schedule;
    schedule.imageLines = draw.between (3, 40);
    const int commands = schedule.imageLines / 2 + 1;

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
    // A device busy with a command refuses the next one's write, takes it and carries it out in
    // its turn, or takes it and loses it.
    const auto whileBusy = draw.between (1, 100);
    unit.refuseWritesWhileBusy = whileBusy <= 25;
    unit.dropCommandsWhileBusy = whileBusy > 75;
    unit.writesFail = draw.chance (3);
    unit.strayReportsBeforeEachAnswer = draw.chance (15) ? draw.between (1, 2) : 0;

    if (draw.chance (15))
    {
        unit.unplugAfterProgramCommands = draw.between (0, commands);
        unit.replugAfterMs = draw.chance (70) ? draw.pick ({ 0, 500, 3000, 12000 }) : -1;
    }

    for (int count = draw.pick ({ 0, 0, 1, 1, 2, 3, 6 }); count > 0; --count)
        unit.faults.push_back (drawFault (draw, commands, config));

    // A unit that loses commands (while busy, or damaged on the cable), and answers a resent
    // erase a second time with the code of the command the updater sent next, fakes that
    // command's answer: nothing in the protocol tells the two apart. Such a unit's wrong codes
    // in valid frames are none an updater waits for.
    const auto hasFault = [&unit] (FaultKind kind)
    {
        return std::any_of (unit.faults.begin(), unit.faults.end(), [kind] (const auto& fault)
                            { return fault.kind == kind; });
    };
    const bool garbles = hasFault (FaultKind::garbleCommand), holdsAnswersUp = hasFault (FaultKind::holdUpAnswer);

    if (garbles || unit.dropCommandsWhileBusy)
        for (auto& fault : unit.faults)
            if (fault.kind != FaultKind::garbleCommand
                && (fault.replyCode == BootloaderExchange::checkDevice || fault.replyCode == BootloaderExchange::erase
                    || fault.replyCode == BootloaderExchange::program))
                fault.replyCode = 6;

    // Likewise, to such a unit, any answer more than the commands sent, or later than the wait
    // for it, passes for the answer of the command it loses next. One that loses them on the
    // cable answers nothing twice and nothing late. One that drops them while busy and holds
    // an answer up (so that a copy gets through, and keeps it busy) answers nothing twice, holds
    // no answer up past one resend interval, and delays answers by a little only.
    if (garbles || (unit.dropCommandsWhileBusy && holdsAnswersUp))
    {
        unit.faults.erase (std::remove_if (unit.faults.begin(), unit.faults.end(), [garbles] (const auto& fault)
                                           { return fault.kind == FaultKind::duplicateAnswer
                                                    || (garbles && (fault.kind == FaultKind::delayAnswer || fault.kind == FaultKind::holdUpAnswer)); }),
                           unit.faults.end());

        // Holds add up where several fall on one command, and the answer comes later still by the
        // latency and the programming: all of them together stay within one resend interval, or
        // the answer may come after the command's last try and pass for any later one's.
        int holdLeft = (int) BootloaderExchange::programInterval.count() - config.latencyMs - config.programMs - 1;

        for (auto& fault : unit.faults)
        {
            if (fault.kind == FaultKind::delayAnswer)
                fault.delayMs = std::min (fault.delayMs, 150);

            if (fault.kind == FaultKind::holdUpAnswer)
            {
                fault.delayMs = std::clamp (fault.delayMs, 0, std::max (holdLeft, 0));
                holdLeft -= fault.delayMs;
            }
        }
    }

    if (draw.chance (15))
    {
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
        // followed through its restart, are beyond what any updater can tell apart. A spare
        // already in its bootloader is not: it was there before the restart. Where the system
        // hides one unit's port, it hides the other's.
        if (! spare.startInBootloader)
            unit.reportsLocation = true;

        spare.reportsLocation = unit.reportsLocation;
        config.devices.insert (config.devices.begin(), spare);
        schedule.target = 1;
    }

    if (schedule.target == 1 || draw.chance (20))
        schedule.choice.modes = draw.chance (70) ? UnitChoice::Modes::applicationOnly : UnitChoice::Modes::either;

    schedule.choice.lookFor = Time (draw.pick ({ 2000, 10000, 10000 }));

    if (draw.chance (10))
        schedule.secondUpdaterAt = Time (draw.between (0, 8000));

    // A unit without a port plugged in late cannot be told from a spare's bootloader when a
    // second updater restarts the spare (programmed and started by the first) meanwhile: its
    // bootloader may report a serial number of its own.
    if (schedule.target == 1 && ! config.devices[1].reportsLocation && schedule.secondUpdaterAt.has_value())
        config.devices[1].appearAfterMs = 0;

    if (draw.chance (15))
    {
        schedule.pullAt = Time (draw.between (0, 30000));
        schedule.plugBackInBootloader = draw.chance (50);

        if (draw.chance (70))
            schedule.plugBackAfter = Time (draw.pick ({ 0, 100, 2000, 9000, 15000 }));
    }

    if (draw.chance (5))
        schedule.stopAt = Time (draw.between (0, 20000));

    // Drawn last, so that every earlier setting stays what the same seed drew before them.
    // Access granted a moment after each appearance lets a second updater see a unit that the
    // first has chosen but cannot open yet: it then sees it restart.
    auto& target = config.devices[(size_t) schedule.target];
    target.accessAfterMs = draw.chance (schedule.secondUpdaterAt.has_value() ? 40 : 5) ? draw.pick ({ 50, 300, 2100 }) : 0;

    if (schedule.secondUpdaterAt.has_value())
        schedule.secondUpdaterChoosesTheUnit = draw.chance (50);

    // What the system says when the target does not open, or refuses a write: each reason the
    // session acts on in its own way.
    if (! target.opens || target.accessAfterMs > 0)
        target.openRefusal = draw.pick ({ OpenRefusal::permissionDenied, OpenRefusal::permissionDenied, OpenRefusal::inUse, OpenRefusal::notReady, OpenRefusal::noSuchDevice, OpenRefusal::noSuchFile, OpenRefusal::failed });

    if (draw.chance (30))
        target.writeRefusal = WriteRefusal::failed;

    // Writes as Windows' hidapi has them, said to have timed out after a second yet taken by the
    // unit later; a unit that reads nothing for a while from its first erase on, as one still
    // erasing, so that writes wait for it (and time out, on Linux after five seconds).
    config.lateWrites = draw.chance (20);

    // A unit that takes each report in more than the second such a write waits, but within five.
    if (config.lateWrites && draw.chance (20))
        target.writeBlockMs = draw.pick ({ 1001, 2500, 4999 });

    if (draw.chance (15))
        target.deafEraseMs = draw.pick ({ 1500, 5200, 8000, 15000, 30000 });

    return schedule;
}

std::string FaultSchedule::toText() const
{
    std::string text;
    writeSettings (text, worldSettings(), *this);
    const auto world = QuellonSim::SimWorldText::toText (config);
    return text.empty() || world.empty() ? text + world : text + " " + world;
}

std::optional<FaultSchedule> FaultSchedule::fromText (const std::string& text, std::string& error)
{
    FaultSchedule schedule;
    std::string worldWords;
    std::istringstream words (text);

    // The schedule's own words here, the units' and the bus's for the world's text.
    for (std::string word; words >> word;)
    {
        const auto equals = word.find ('=');

        if (equals == std::string::npos || ! isSetting (worldSettings(), word.substr (0, equals)))
        {
            worldWords += word + " ";
            continue;
        }

        if (! readSetting (worldSettings(), schedule, word.substr (0, equals), word.substr (equals + 1)))
        {
            error = "\"" + word + "\": no such value of " + word.substr (0, equals);
            return std::nullopt;
        }
    }

    const auto world = QuellonSim::SimWorldText::fromText (worldWords);

    if (const auto* malformed = std::get_if<QuellonSim::SimWorldText::Malformed> (&world))
    {
        error = malformed->reason;
        return std::nullopt;
    }

    schedule.config = std::get<QuellonSim::Config> (world);

    if (schedule.config.devices.empty() || schedule.target < 0 || schedule.target >= (int) schedule.config.devices.size() || schedule.imageLines < 1)
    {
        error = "no unit, no such target, or no image line";
        return std::nullopt;
    }

    return schedule;
}

std::vector<FaultSchedule> FaultSchedule::calmerVariants() const
{
    std::vector<FaultSchedule> variants;
    const auto variant = [this, &variants] (auto change)
    {
        auto calmer = *this;
        change (calmer);

        if (calmer.toText() != toText())
            variants.push_back (std::move (calmer));
    };

    // Whole events and units first: they take most away at once.
    variant ([] (FaultSchedule& s)
             { s.secondUpdaterAt.reset(); s.secondUpdaterChoosesTheUnit = false; });
    variant ([] (FaultSchedule& s)
             { s.secondUpdaterChoosesTheUnit = false; });
    variant ([] (FaultSchedule& s)
             { s.stopAt.reset(); });
    variant ([] (FaultSchedule& s)
             { s.pullAt.reset(); s.plugBackAfter.reset(); s.plugBackInBootloader = false; });
    variant ([] (FaultSchedule& s)
             { s.grantAccessAt.reset(); s.config.devices[(size_t) s.target].opens = true; });

    if (target > 0)
        variant ([] (FaultSchedule& s)
                 { s.config.devices.erase (s.config.devices.begin()); s.target = 0; });

    for (size_t index = 0; index < config.devices[(size_t) target].faults.size(); ++index)
        variant ([index] (FaultSchedule& s)
                 { auto& faults = s.config.devices[(size_t) s.target].faults; faults.erase (faults.begin() + (long) index); });

    variant ([] (FaultSchedule& s)
             { s.imageLines = std::max (3, s.imageLines / 2); });
    variant ([] (FaultSchedule& s)
             { s.choice = {}; });
    variant ([] (FaultSchedule& s)
             { s.config.lateWrites = false; });
    variant ([] (FaultSchedule& s)
             { const auto devices = s.config.devices; s.config = {}; s.config.devices = devices; });

    // Then each of the target's ways, one at a time.
    const auto unitVariant = [&variant] (auto change)
    {
        variant ([change] (FaultSchedule& s)
                 { change (s.config.devices[(size_t) s.target]); });
    };
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.unplugAfterProgramCommands = -1; u.replugAfterMs = -1; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.writesFail = false; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.writeRefusal = WriteRefusal::timedOut; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.openRefusal = OpenRefusal::permissionDenied; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.refuseWritesWhileBusy = false; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.dropCommandsWhileBusy = false; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.strayReportsBeforeEachAnswer = 0; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.writeBlockMs = 0; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.deafEraseMs = 0; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.openDelayMs = 0; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.accessAfterMs = 0; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.appearAfterMs = 0; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.reappearInBootloader = true; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.startInBootloader = false; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.bootloaderSerial = BootloaderSerial::sameAsApplication; });
    unitVariant ([] (QuellonSim::DeviceConfig& u)
                 { u.reportsLocation = true; });
    return variants;
}

void FaultSchedule::arrange (VirtualWorld& world) const
{
    const auto unitIndex = target;

    if (grantAccessAt.has_value())
        world.at (*grantAccessAt, [&world, unitIndex]
                  { world.unit (unitIndex).setOpens (true); });

    if (pullAt.has_value())
    {
        world.at (*pullAt, [&world, unitIndex]
                  { world.unit (unitIndex).unplug(); });

        if (plugBackAfter.has_value())
            world.at (*pullAt + *plugBackAfter, [&world, unitIndex, inBootloader = plugBackInBootloader]
                      { world.unit (unitIndex).plugIn (inBootloader); });
    }

    const auto& text = image();
    const BootloaderExchange::Image hex { text.data(), text.size() };
    auto& first = world.startSession (choice, hex);

    if (secondUpdaterAt.has_value())
    {
        // As quellon-update chooses the one unit it found, in a scan when both updaters began:
        // by its port, or by its path where it has none, knowing the unit it saw.
        auto secondChoice = choice;

        if (secondUpdaterChoosesTheUnit)
        {
            const auto chosen = UnitChoice::of (world.seen (target));
            secondChoice.location = chosen.location;
            secondChoice.path = chosen.path;
            secondChoice.seenByOwner = chosen.seenByOwner;
        }

        world.startSession (secondChoice, hex, *secondUpdaterAt);
    }

    if (stopAt.has_value())
        world.at (*stopAt, [&first]
                  { first.requestStop(); });
}

FaultSchedule::Time FaultSchedule::bound() const
{
    const auto& unit = config.devices[(size_t) target];
    const auto open = Time (unit.openDelayMs + unit.accessAfterMs); // each appearance's first open may be refused that long
    const auto block = Time (unit.writeBlockMs);
    const auto commands = (imageLines + 1) / 2 + 3;
    using Exchange = BootloaderExchange;

    // Found, switched, followed through the restart...
    auto bound = Time (unit.appearAfterMs) + UpdateSession::settleTime + choice.lookFor + open + block
                 + UpdateSession::settleTime + UpdateSession::bootloaderLookTime + open;
    // ...checked, erased, every command answered at its first try...
    bound += Exchange::checkTries * Exchange::checkInterval + Exchange::eraseTries * Exchange::eraseInterval + Time (config.eraseMs)
             + Time (unit.deafEraseMs)
             + commands * (Time (config.latencyMs + config.programMs) + Exchange::programTries * block);
    // ...and each fault costing a command all its tries, and the longest delay a fault adds.
    bound += (int) (unit.faults.size() + 1) * (Exchange::programTries * (Exchange::programInterval + block) + longestFaultDelay);

    if (grantAccessAt.has_value())
        bound += *grantAccessAt;

    if (secondUpdaterAt.has_value())
        bound += *secondUpdaterAt;

    return bound;
}

const std::string& FaultSchedule::image() const
{
    static std::map<int, std::string> images;
    auto& text = images[imageLines];

    if (text.empty())
        text = firstLinesOfTheShippedImage (imageLines);

    return text;
}
