/*
 * Tests for SimWorldText in both directions: fromText and unitFromText turn text into settings or
 * a Malformed reason, and toText turns settings into text. The helpers in the unnamed namespace
 * build the expected worlds from the default Config, so a case states only what differs from it.
 * Fixed tables pin down the accepted texts, the opening words of each refusal and the exact text
 * written. The last test instead draws worlds from seeds, writes each one and reads it back, so
 * drawWorld must produce only worlds that the text is able to express.
 */
#include "sim/SimWorldText.h"

#include <functional>
#include <gtest/gtest.h>

// The simulated world as one line of text: what each text describes, the reason a malformed
// one is refused, and worlds of every kind written and read back unchanged.

using QuellonSim::BootloaderSerial;
using QuellonSim::Config;
using QuellonSim::DeviceConfig;
using QuellonSim::FaultKind;
using QuellonSim::FaultRule;
using QuellonSim::OpenRefusal;
using QuellonSim::SimWorldText;
using QuellonSim::WriteRefusal;

namespace
{
// Reads a text that is expected to be valid. A malformed one records a non-fatal failure and
// yields the default world, so the calling test carries on. The recorded failure matters: without
// it, a refused text would pass wherever the default world is the expected one.
Config read (const std::string& text)
{
    const auto reading = SimWorldText::fromText (text);

    if (const auto* malformed = std::get_if<SimWorldText::Malformed> (&reading))
        ADD_FAILURE() << text << ": " << malformed->reason;

    return std::get_if<Config> (&reading) != nullptr ? std::get<Config> (reading) : Config {};
}

// Applies the change to a default Config, which already holds one unit, so a change may use
// devices[0] without resizing first.
Config world (const std::function<void (Config&)>& change)
{
    Config config;
    change (config);
    return config;
}

// Builds a world of count units, applying the same change to each of them. With count 0 the change
// never runs.
Config units (size_t count, const std::function<void (DeviceConfig&)>& change = {})
{
    Config config;
    // Resizing keeps the default world's first unit when count is at least 1 and appends
    // default-constructed ones after it.
    config.devices.resize (count);

    // The change may be left out, and calling an empty std::function throws, hence the check
    // before the call.
    for (auto& unit : config.devices)
        if (change)
            change (unit);

    return config;
}

// The defaults match what a fault text means when it stops early: code 0, no delay, reply code 6.
// Mind the order of the last two, since the text of a refused write puts the reply code before the
// delay: refuse:4:3:3:250 is fault (refuseWrite, 4, 3, 250, 3).
FaultRule fault (FaultKind kind, int nth, uint8_t code = 0, int delayMs = 0, uint8_t replyCode = 6)
{
    return { kind, nth, code, delayMs, replyCode };
}

/** SplitMix64, so that every machine draws the same worlds. */
class Draw
{
public:
    explicit Draw (uint64_t seed) : state (seed) {}

    // Draws a number from low to high, both included. It needs low <= high: a high of low - 1
    // would make the span zero and divide by it.
    int between (int low, int high)
    {
        // The state moves on with each draw, and the lines below mix only the copy in z. Unsigned
        // arithmetic wraps, so overflow here is well defined.
        auto z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        // The remainder is taken unsigned, so it cannot be negative. For between (1, 3) the span
        // is 3, the remainder is 0, 1 or 2, and the result is 1, 2 or 3.
        return low + (int) ((z ^ (z >> 31)) % (uint64_t) (high - low + 1));
    }

    // True for one of the three values, so about one time in three.
    bool often() { return between (0, 2) == 0; }
    // Gives words such as x-417 or x-417/a.b. They hold no space, which would end the word in the
    // text, while the slash and dot check that a value may contain them.
    std::string word() { return std::string ("x-") + std::to_string (between (0, 99999)) + (often() ? "/a.b" : ""); }

private:
    uint64_t state;
};

/** Any world the text can hold: each setting its default or drawn, a fault's values those its kind takes. */
Config drawWorld (uint64_t seed)
{
    Draw draw (seed);
    Config config;
    config.devices.resize ((size_t) draw.between (0, 4));
    // Declining a setting uses up one number and accepting it uses more, so adding, removing or
    // moving a draw changes everything drawn after it for the same seed.
    config.latencyMs = draw.often() ? draw.between (0, 500) : config.latencyMs;
    config.eraseMs = draw.often() ? draw.between (0, 20000) : config.eraseMs;
    config.programMs = draw.often() ? draw.between (0, 50) : config.programMs;
    config.reappearMs = draw.often() ? draw.between (0, 20000) : config.reappearMs;
    config.dumpPath = draw.often() ? draw.word() : config.dumpPath;
    config.statePath = draw.often() ? draw.word() : config.statePath;
    config.busName = draw.often() ? draw.word() : config.busName;
    // About one time in nine the prefix is set to the empty string, which the text has to carry as
    // a value of its own.
    config.serialPrefix = draw.often() ? (draw.often() ? "" : draw.word()) : config.serialPrefix;
    config.pathPrefix = draw.often() ? draw.word() : config.pathPrefix;
    config.controlPath = draw.often() ? draw.word() : config.controlPath;

    for (auto& unit : config.devices)
    {
        unit.startInBootloader = draw.often();
        unit.usbPort = draw.often() ? draw.word() : "";
        // The cast relies on the enumerators having the values 0 to 2. One added beyond them would
        // not be drawn until this range grows.
        unit.bootloaderSerial = (BootloaderSerial) draw.between (0, 2);
        // The negated draws leave these flags true about two times in three.
        unit.reportsLocation = ! draw.often();
        unit.reappearInBootloader = ! draw.often();
        unit.reportsPath = ! draw.often();
        unit.opens = ! draw.often();
        unit.versionMajor = draw.often() ? (uint8_t) draw.between (0, 99) : unit.versionMajor;
        unit.versionMinor = draw.often() ? (uint8_t) draw.between (0, 99) : unit.versionMinor;
        // -1 lies outside the drawn range, so a trigger that is not set stays distinct from one
        // set to 0.
        unit.unplugAfterProgramCommands = draw.often() ? draw.between (0, 20000) : -1;
        unit.replugAfterMs = draw.often() ? draw.between (0, 20000) : -1;
        unit.appearAfterMs = draw.often() ? draw.between (0, 20000) : 0;
        unit.openDelayMs = draw.often() ? draw.between (0, 5000) : 0;
        unit.accessAfterMs = draw.often() ? draw.between (0, 5000) : 0;
        unit.writeBlockMs = draw.often() ? draw.between (0, 5000) : 0;
        unit.refuseWritesWhileBusy = draw.often();
        unit.dropCommandsWhileBusy = draw.often();
        unit.writesFail = draw.often();
        unit.strayReportsBeforeEachAnswer = draw.often() ? draw.between (0, 3) : 0;
        unit.silentAfterCommands = draw.often() ? draw.between (0, 20000) : -1;
        // Every number between the two enumerators can be drawn, so the ones between them must
        // stay contiguous, and one added after failed would be left out.
        unit.openRefusal = draw.often() ? (OpenRefusal) draw.between ((int) OpenRefusal::noSuchFile, (int) OpenRefusal::failed) : unit.openRefusal;
        unit.writeRefusal = draw.often() ? WriteRefusal::failed : unit.writeRefusal;

        // The count is drawn once, before the loop, and gives 0 to 3 faults, kept in the order
        // drawn.
        for (int count = draw.between (0, 3); count > 0; --count)
        {
            // nth starts at 1 because the text refuses 0, as in fault=drop:0. The kinds are drawn
            // by number, so a tenth kind needs a wider range here and a look at the two conditions
            // below.
            auto rule = fault ((FaultKind) draw.between (0, 8), draw.between (1, 20000), (uint8_t) (draw.often() ? 0 : draw.between (0, 255)));
            // These two conditions mirror which values the text accepts for each kind. A new kind
            // that takes a delay or a reply code must be added to them, or its values are never
            // exercised.
            const bool delays = rule.kind == FaultKind::delayAnswer || rule.kind == FaultKind::holdUpAnswer || rule.kind == FaultKind::refuseWrite || rule.kind == FaultKind::garbleCommand;
            const bool replies = rule.kind == FaultKind::unknownReplyCode || rule.kind == FaultKind::extraReply || rule.kind == FaultKind::refuseWrite || rule.kind == FaultKind::garbleCommand;
            // A kind without a delay must keep 0, and below, one without a reply code must keep 6:
            // the text has no place for the value, so the world could not read back equal.
            rule.delayMs = delays && draw.often() ? draw.between (0, 12000) : 0;
            rule.replyCode = replies && draw.often() ? (uint8_t) draw.between (0, 255) : 6;
            unit.faults.push_back (rule);
        }
    }

    // Often the units are alike but for a setting or two, as the settings for every unit make them.
    if (! config.devices.empty() && draw.often())
    {
        // The check for an empty list above is what makes front() valid here.
        for (auto& unit : config.devices)
        {
            // The first pass assigns unit 0 to itself and then may alter it, so later units copy
            // the altered unit 0. If its faults are cleared, no unit has any; if a later unit's
            // are cleared, it stands with none beside units that may have some.
            unit = config.devices.front();
            unit.appearAfterMs = draw.often() ? draw.between (0, 20000) : unit.appearAfterMs;
            // Clears the list about one time in three; otherwise the size is unchanged and so are
            // the faults.
            unit.faults.resize (draw.often() ? 0 : unit.faults.size());
        }
    }

    return config;
}
} // namespace

// Compares whole worlds, so a setting that leaks into another field or another unit fails the case
// too.
TEST (SimWorldText, ReadsWhatEachTextDescribes)
{
    struct Case
    {
        const char* text;
        Config expected;
    };

    // A repeated setting keeps its last value, so erase=1 erase=2 gives 2, whereas repeated faults
    // add up to a list. A text without units= describes the default world's single unit.
    const Case cases[] = {
        { "", Config {} },
        { "  \t ", Config {} },
        { "units=0", units (0) },
        { "units=3", units (3) },
        { "erase=250 latency=0 program=5 reappear=8000 dump=/tmp/d state=s.state bus=bench serial-prefix= path-prefix=p:",
          world ([] (Config& c)
                 { c.eraseMs = 250; c.latencyMs = 0; c.programMs = 5; c.reappearMs = 8000; c.dumpPath = "/tmp/d";
                   // An empty value is accepted for serial-prefix and sets the empty string,
                   // though erase= with nothing after it is refused. The colon in p: is part of
                   // the value.
                   c.statePath = "s.state"; c.busName = "bench"; c.serialPrefix = ""; c.pathPrefix = "p:"; }) },
        { "erase=1 erase=2", world ([] (Config& c)
                                    { c.eraseMs = 2; }) },
        // A setting for every unit, and unit 0's own winning over it, in either order.
        { "units=2 in-bootloader=yes unit0.in-bootloader=no", world ([] (Config& c)
                                                                     { c.devices.resize (2); c.devices[1].startInBootloader = true; }) },
        { "unit0.in-bootloader=no units=2 in-bootloader=yes", world ([] (Config& c)
                                                                     { c.devices.resize (2); c.devices[1].startInBootloader = true; }) },
        { "units=2 unit1.port=3-2.1 bootloader-serial=other unit0.bootloader-serial=none",
          world ([] (Config& c)
                 { c.devices.resize (2); c.devices[0].bootloaderSerial = BootloaderSerial::none;
                   // Unit 1 takes the shared bootloader-serial because only unit 0 has its own.
                   // The dot in 3-2.1 belongs to the value; only a dot in the key parts the unit
                   // from the setting.
                   c.devices[1].bootloaderSerial = BootloaderSerial::other; c.devices[1].usbPort = "3-2.1"; }) },
        { "location=no reappears=no path=no opens=no version=3.14 unplug-after=500 replug-after=2500 appear-after=1500 "
          "open-delay=300 access-after=50 write-block=4 refuses-while-busy=yes drops-while-busy=yes writes-fail=yes stray=2",
          units (1, [] (DeviceConfig& u)
                 { u.reportsLocation = false; u.reappearInBootloader = false; u.reportsPath = false; u.opens = false;
                   // The version is two whole numbers around a dot, not a decimal fraction: 3.14
                   // is major 3, minor 14.
                   u.versionMajor = 3; u.versionMinor = 14; u.unplugAfterProgramCommands = 500; u.replugAfterMs = 2500;
                   u.appearAfterMs = 1500; u.openDelayMs = 300; u.accessAfterMs = 50; u.writeBlockMs = 4;
                   u.refuseWritesWhileBusy = true; u.dropCommandsWhileBusy = true; u.writesFail = true; u.strayReportsBeforeEachAnswer = 2; }) },
        // A unit still erasing reads nothing, and the system's writes are Windows' hidapi's.
        { "late-writes=yes deaf-erase=8000", world ([] (Config& c)
                                                    { c.lateWrites = true; c.devices[0].deafEraseMs = 8000; }) },
        // What the system says of a refused open and a refused write.
        { "opens=no open-refusal=in-use writes-fail=yes write-refusal=failed",
          units (1, [] (DeviceConfig& u)
                 { u.opens = false; u.openRefusal = OpenRefusal::inUse; u.writesFail = true; u.writeRefusal = WriteRefusal::failed; }) },
        { "units=4 unit0.open-refusal=permission unit1.open-refusal=not-ready unit2.open-refusal=gone unit3.open-refusal=failed write-refusal=timed-out",
          world ([] (Config& c)
                 { c.devices.resize (4); c.devices[1].openRefusal = OpenRefusal::notReady;
                   // Unit 0's permission and the shared timed-out are the defaults, so naming them
                   // changes nothing and the expected world leaves them out.
                   c.devices[2].openRefusal = OpenRefusal::noSuchDevice; c.devices[3].openRefusal = OpenRefusal::failed; }) },
        { "control=/tmp/bench.control silent-after=40", world ([] (Config& c)
                                                               { c.controlPath = "/tmp/bench.control"; c.devices[0].silentAfterCommands = 40; }) },
        { "units=2 unplug-after=500 unit1.unplug-after=never", world ([] (Config& c)
                                                                      { c.devices.resize (2); c.devices[0].unplugAfterProgramCommands = 500; }) },
        // Faults: every kind, its values, and a unit's own list replacing the one for every unit.
        { "fault=drop:3:3 fault=corrupt:1 fault=duplicate:2:0 fault=delay:2:1:700 fault=held:1:3:150 fault=unknown:1:0:9 "
          "fault=extra:5:3:1 fault=refuse:4:3:3:250 fault=garble:2:2",
          units (1, [] (DeviceConfig& u)
                 { u.faults = { fault (FaultKind::dropAnswer, 3, 3), fault (FaultKind::corruptAnswer, 1), fault (FaultKind::duplicateAnswer, 2), fault (FaultKind::delayAnswer, 2, 1, 700), fault (FaultKind::holdUpAnswer, 1, 3, 150), fault (FaultKind::unknownReplyCode, 1, 0, 0, 9), fault (FaultKind::extraReply, 5, 3, 0, 1), fault (FaultKind::refuseWrite, 4, 3, 250, 3), fault (FaultKind::garbleCommand, 2, 2) }; }) },
        { "units=3 unit2.fault=corrupt:1 fault=drop:1 fault=drop:2",
          world ([] (Config& c)
                 { c.devices.assign (3, units (1, [] (DeviceConfig& u)
                                                { u.faults = { fault (FaultKind::dropAnswer, 1), fault (FaultKind::dropAnswer, 2) }; })
                                            .devices[0]);
                   // Unit 2 keeps only its own fault although the shared ones come later in the
                   // text. Units 0 and 1 get both shared faults, in the order written.
                   c.devices[2].faults = { fault (FaultKind::corruptAnswer, 1) }; }) },
    };

    // The message is built only when the comparison fails, so the text is read a second time only
    // then.
    for (const auto& c : cases)
        EXPECT_TRUE (read (c.text) == c.expected) << c.text << "\n  read back as: " << SimWorldText::toText (read (c.text));
}

TEST (SimWorldText, RefusesAMalformedTextNamingTheWord)
{
    // Each second string is just the start of the expected reason. Where it ends after the quoted
    // word, the rest of the wording is free to change. The last case shows that valid words ahead
    // of the bad one are not blamed.
    const std::pair<const char*, const char*> cases[] = {
        { "erase", "\"erase\": not key=value" },
        { "colour=blue", "\"colour=blue\": no such setting" },
        { "=5", "\"=5\": no such setting" },
        { "erase=fast", "\"erase=fast\": erase takes a time in milliseconds" },
        { "erase=-1", "\"erase=-1\"" },
        { "erase=12x", "\"erase=12x\"" },
        { "erase=", "\"erase=\"" },
        { "erase=99999999999999999999", "\"erase=99999999999999999999\"" },
        { "erase=86400001", "\"erase=86400001\"" },
        { "units=33", "\"units=33\": units takes a count, 0 to 32" },
        { "units=-1", "\"units=-1\"" },
        { "units=two", "\"units=two\"" },
        { "in-bootloader=1", "\"in-bootloader=1\": in-bootloader takes yes or no" },
        { "bootloader-serial=some", "\"bootloader-serial=some\": bootloader-serial takes same, none or other" },
        { "open-refusal=busy", "\"open-refusal=busy\": open-refusal takes permission, in-use, not-ready, gone, no-node or failed" },
        { "write-refusal=lost", "\"write-refusal=lost\": write-refusal takes timed-out or failed" },
        { "version=1", "\"version=1\"" },
        { "version=1.2.3", "\"version=1.2.3\"" },
        { "version=.2", "\"version=.2\"" },
        { "unplug-after=sometime", "\"unplug-after=sometime\"" },
        { "stray=1001", "\"stray=1001\"" },
        { "unit1.opens=no", "\"unit1.opens=no\": the units are unit0 to unit0" },
        { "units=0 unit0.opens=no", "\"unit0.opens=no\": there are no units" },
        { "unit.opens=no", "\"unit.opens=no\": units are unit0 to unit31" },
        { "unitx.opens=no", "\"unitx.opens=no\"" },
        { "unit-1.opens=no", "\"unit-1.opens=no\"" },
        { "unit99999999999999999999.opens=no", "\"unit99999999999999999999.opens=no\"" },
        { "unit0.erase=5", "\"unit0.erase=5\": erase is a setting of the whole bus, not of one unit" },
        { "unit0.units=2", "\"unit0.units=2\": no such setting" },
        { "unit0.=2", "\"unit0.=2\": no such setting" },
        { "fault=", "\"fault=\": fault takes kind:nth" },
        { "fault=drop", "\"fault=drop\"" },
        { "fault=drop:", "\"fault=drop:\"" },
        { "fault=drop:0", "\"fault=drop:0\"" },
        { "fault=drop:1:256", "\"fault=drop:1:256\"" },
        { "fault=drop:1:0:5", "\"fault=drop:1:0:5\"" },
        { "fault=delay:1:0:5:5", "\"fault=delay:1:0:5:5\"" },
        { "fault=unknown:1:0:256", "\"fault=unknown:1:0:256\"" },
        { "fault=refuse:1:0:3:5:5", "\"fault=refuse:1:0:3:5:5\"" },
        { "fault=fire:1", "\"fault=fire:1\"" },
        { "fault=drop/2/3/0/6", "\"fault=drop/2/3/0/6\"" },
        { "fault=drop:1::", "\"fault=drop:1::\"" },
        { "units=2 erase=5 latency=x", "\"latency=x\"" },
    };

    for (const auto& [text, reason] : cases)
    {
        // Calls fromText directly, because the read helper would report the expected refusal as a
        // failure.
        const auto reading = SimWorldText::fromText (text);
        const auto* malformed = std::get_if<SimWorldText::Malformed> (&reading);
        // Must be fatal, since the next line dereferences the pointer. It ends the test, so the
        // cases after an accepted text are not run.
        ASSERT_NE (malformed, nullptr) << text;
        // With a start position of 0, rfind can match only at the very beginning, so the result is
        // 0 exactly when the reason starts with the expected words.
        EXPECT_EQ (malformed->reason.rfind (reason, 0), 0u) << text << ": " << malformed->reason;
    }
}

TEST (SimWorldText, WritesOnlyWhatDiffersFromTheDefaultWorld)
{
    // The match is exact, so the order of the words counts as well: units first, then the bus
    // setting, then those of the units. A setting that both units share is written once, without a
    // unit prefix.
    const std::pair<Config, const char*> cases[] = {
        { Config {}, "" },
        { units (0), "units=0" },
        { units (2, [] (DeviceConfig& u)
                 { u.startInBootloader = true; u.faults = { fault (FaultKind::delayAnswer, 1, 1, 7000) }; }),
          "units=2 in-bootloader=yes fault=delay:1:1:7000" },
        { world ([] (Config& c)
                 { c.eraseMs = 300; c.devices.resize (3); c.devices[1].appearAfterMs = 5000; c.devices[2].appearAfterMs = 5000;
                   // Units 1 and 2 agree on 5000 but unit 0 does not, so each gets its own word.
                   // Trailing defaults are dropped from a fault: refuse:2:3:3 leaves out the delay
                   // of 0, and unknown:2 leaves out code 0 and reply code 6.
                   c.devices[1].faults = { fault (FaultKind::refuseWrite, 2, 3, 0, 3), fault (FaultKind::unknownReplyCode, 2) }; }),
          "units=3 erase=300 unit1.appear-after=5000 unit1.fault=refuse:2:3:3 unit1.fault=unknown:2 unit2.appear-after=5000" },
    };

    for (const auto& [config, text] : cases)
        EXPECT_EQ (SimWorldText::toText (config), text);
}

TEST (SimWorldText, ReadsOneUnitsSettingsAlone)
{
    const auto unit = SimWorldText::unitFromText ("port=1-3 bootloader-serial=none silent-after=7");
    // Fatal, because std::get below throws if the variant holds the refusal instead.
    ASSERT_TRUE (std::holds_alternative<DeviceConfig> (unit));
    // The expected unit is the default one with three fields changed, so this also checks that
    // settings not named keep their defaults.
    EXPECT_TRUE (std::get<DeviceConfig> (unit) == units (1, [] (DeviceConfig& u)
                                                         { u.usbPort = "1-3"; u.bootloaderSerial = BootloaderSerial::none; u.silentAfterCommands = 7; })
                                                      .devices[0]);

    // A unit prefix is refused here even for unit0, and a setting of the whole bus gets the same
    // reason as unit0.erase does in fromText.
    const std::pair<const char*, const char*> refused[] = {
        { "unit0.port=1-3", "\"unit0.port=1-3\": one unit's settings are given without unit<i>." },
        { "erase=5", "\"erase=5\": erase is a setting of the whole bus, not of one unit" },
        { "colour=blue", "\"colour=blue\": no such setting" },
        { "silent-after=soon", "\"silent-after=soon\": silent-after takes" },
    };

    for (const auto& [text, reason] : refused)
    {
        const auto reading = SimWorldText::unitFromText (text);
        const auto* malformed = std::get_if<SimWorldText::Malformed> (&reading);
        ASSERT_NE (malformed, nullptr) << text;
        EXPECT_EQ (malformed->reason.rfind (reason, 0), 0u) << text << ": " << malformed->reason;
    }
}

// A round trip shows only that writing and reading agree with each other. A mistake made alike in
// both would pass here, so the fixed tables above are still needed for the wording itself.
TEST (SimWorldText, AnyWorldReadsBackAsWritten)
{
    // The seeds are fixed, so a run does not depend on time or chance.
    for (uint64_t seed = 1; seed <= 2000; ++seed)
    {
        const auto drawn = drawWorld (seed);
        const auto text = SimWorldText::toText (drawn);
        // Stops at the first seed that fails and names it, so that drawWorld can be called with
        // that seed alone.
        ASSERT_TRUE (read (text) == drawn) << "seed " << seed << ": " << text << "\n  read back as: " << SimWorldText::toText (read (text));
    }
}
