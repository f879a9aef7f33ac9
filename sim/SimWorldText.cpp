/*
 * Turns a configuration of the simulated bus and its units into one line of key=value words, and
 * such a line back into a configuration. One table, settings(), drives both directions: a row
 * pairs a key with functions that write a setting as text and read it back, and its type tells
 * whether it belongs to the bus or to a unit. Reading first checks and collects the words, then
 * applies them: those for all units before those for single ones. Writing leaves out settings that
 * hold their defaults. A bad word ends the reading with a message that quotes it.
 */
#include "sim/SimWorldText.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <variant>
#include <vector>

namespace QuellonSim
{
namespace
{
    // Bounds that keep a mistyped number from asking for a world no machine could hold.
    constexpr int mostUnits = 32;
    // This comes to 86,400,000, which still fits a 32-bit int, the type in which the times are
    // read and kept.
    constexpr int longestMs = 24 * 60 * 60 * 1000;
    // Bounds the nth of a fault as well as the command counts of unplug-after and silent-after.
    constexpr int mostCommands = 1000000;
    // The one spelling for both directions: orNever() compares with it when reading and puts it
    // out when writing.
    constexpr const char* never = "never";

    /** A whole number from least to most, or nothing: never throws, whatever the text. */
    std::optional<int> numberBetween (const std::string& text, int least, int most)
    {
        // std::from_chars skips no leading space and takes no plus sign, and it reports a number
        // too large for int as an error instead of wrapping it.
        int value = 0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, value);

        // All of the text has to be the number: "12ms" stops at the m, before the end, and is
        // refused. Empty text is refused too, because from_chars finds no digits in it.
        if (error != std::errc() || stop != end || value < least || value > most)
            return std::nullopt;

        return value;
    }

    /** The row of a table whose name (the member given) is this one; nullptr for none. */
    template <typename Row>
    const Row* rowNamed (const std::vector<Row>& rows, const std::string& name, const char* Row::*nameOf)
    {
        // A std::string compared with a const char* compares the characters, not the addresses.
        const auto found = std::find_if (rows.begin(), rows.end(), [&] (const Row& row)
                                         { return name == row.*nameOf; });
        // The pointer leads into the caller's table, so it is good only while that table lives and
        // is not changed. Both tables searched here are static and const.
        return found != rows.end() ? &*found : nullptr;
    }

    // Cuts at every separator and keeps empty parts: "a::b" gives "a", "" and "b". There is at
    // least one part even for empty text, so callers may use front() and back() without a check.
    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        std::string::size_type start = 0;

        for (auto found = text.find (separator); found != std::string::npos; found = text.find (separator, start))
        {
            parts.push_back (text.substr (start, found - start));
            start = found + 1;
        }

        // What follows the last separator, or the whole text when there was none.
        parts.push_back (text.substr (start));
        return parts;
    }

    //==============================================================================
    /** How one kind of value is read and written, and what a good one looks like. */
    template <typename Value>
    struct Format
    {
        // Gives nothing for text that is no good; the callers turn that into a refusal of the
        // word.
        std::function<std::optional<Value> (const std::string&)> read;
        std::function<std::string (const Value&)> write;
        // Put after "<key> takes " in the message for a bad value, so it has to read as the end of
        // that sentence.
        std::string expected;
    };

    // Read and written as a bare number, without a unit; zero is allowed and a negative time is
    // not.
    Format<int> milliseconds()
    {
        return { [] (const std::string& text)
                 { return numberBetween (text, 0, longestMs); },
                 [] (int value)
                 { return std::to_string (value); },
                 "a time in milliseconds, 0 to " + std::to_string (longestMs) };
    }

    // The limit is captured by value, since the functions outlive this call inside the settings
    // table.
    Format<int> count (int most)
    {
        return { [most] (const std::string& text)
                 { return numberBetween (text, 0, most); },
                 [] (int value)
                 { return std::to_string (value); },
                 "a count, 0 to " + std::to_string (most) };
    }

    /** A number, or "never" for -1. */
    Format<int> orNever (const Format<int>& format)
    {
        // Only the word gives -1. A typed "-1" goes on to the wrapped format, and those used here
        // start at 0 and refuse it. When writing, any negative number becomes the word.
        return { [format] (const std::string& text)
                 { return text == never ? std::optional<int> (-1) : format.read (text); },
                 [format] (int value)
                 { return value < 0 ? std::string (never) : format.write (value); },
                 format.expected + ", or never" };
    }

    // Matches exactly: "Yes", "true" and "1" are refused.
    Format<bool> yesOrNo()
    {
        return { [] (const std::string& text)
                 { return text == "yes" || text == "no" ? std::optional<bool> (text == "yes") : std::nullopt; },
                 [] (bool value)
                 { return std::string (value ? "yes" : "no"); },
                 "yes or no" };
    }

    // Refuses nothing, so "dump=" is a good word and sets an empty text.
    Format<std::string> anyText()
    {
        return { [] (const std::string& text)
                 { return std::optional<std::string> (text); },
                 [] (const std::string& text)
                 { return text; },
                 "text" };
    }

    /** One of a few values, each by its name. */
    template <typename Value>
    Format<Value> oneOf (const std::map<Value, std::string>& names, const std::string& expected)
    {
        // The names are copied into both functions because the map passed in is a temporary at the
        // calls here. Reading searches it by name; writing uses at(), which throws
        // std::out_of_range for a value without a name, so a new enumerator needs an entry before
        // it can be written.
        return { [names] (const std::string& text) -> std::optional<Value>
                 {
                     for (const auto& [value, name] : names)
                         if (name == text)
                             return value;

                     return std::nullopt;
                 },
                 [names] (Value value)
                 { return names.at (value); },
                 expected };
    }

    Format<BootloaderSerial> bootloaderSerials()
    {
        // The list of names in the last argument is kept by hand beside the map, here and in the
        // two functions below; a name added to one has to be added to the other.
        return oneOf<BootloaderSerial> ({ { BootloaderSerial::sameAsApplication, "same" },
                                          { BootloaderSerial::none, "none" },
                                          { BootloaderSerial::other, "other" } },
                                        "same, none or other");
    }

    Format<OpenRefusal> openRefusals()
    {
        return oneOf<OpenRefusal> ({ { OpenRefusal::permissionDenied, "permission" },
                                     { OpenRefusal::inUse, "in-use" },
                                     { OpenRefusal::notReady, "not-ready" },
                                     { OpenRefusal::noSuchDevice, "gone" },
                                     { OpenRefusal::noSuchFile, "no-node" },
                                     { OpenRefusal::failed, "failed" } },
                                   "permission, in-use, not-ready, gone, no-node or failed");
    }

    Format<WriteRefusal> writeRefusals()
    {
        return oneOf<WriteRefusal> ({ { WriteRefusal::timedOut, "timed-out" }, { WriteRefusal::failed, "failed" } }, "timed-out or failed");
    }

    //==============================================================================
    // Faults: kind:nth[:code[:value]], the values each kind takes after its code.

    enum class FaultValue
    {
        // Read as milliseconds into delayMs; replyCode is read as a byte into the member of that
        // name.
        delay,
        replyCode
    };

    struct FaultKindText
    {
        FaultKind kind;
        const char* name;
        // In the order they stand in the text. Reader and writer both walk this list, so changing
        // the order changes the text form.
        std::vector<FaultValue> values;
    };

    const std::vector<FaultKindText>& faultKinds()
    {
        // A new kind needs a row here to be read or written, and its name in the text
        // faultSetting() gives for a bad value.
        static const std::vector<FaultKindText> kinds {
            { FaultKind::dropAnswer, "drop", {} },
            { FaultKind::corruptAnswer, "corrupt", {} },
            { FaultKind::duplicateAnswer, "duplicate", {} },
            { FaultKind::delayAnswer, "delay", { FaultValue::delay } },
            { FaultKind::holdUpAnswer, "held", { FaultValue::delay } },
            { FaultKind::unknownReplyCode, "unknown", { FaultValue::replyCode } },
            { FaultKind::extraReply, "extra", { FaultValue::replyCode } },
            { FaultKind::refuseWrite, "refuse", { FaultValue::replyCode, FaultValue::delay } },
            { FaultKind::garbleCommand, "garble", { FaultValue::replyCode, FaultValue::delay } },
        };
        return kinds;
    }

    const FaultKindText* faultKindNamed (const std::string& name)
    {
        return rowNamed (faultKinds(), name, &FaultKindText::name);
    }

    // The kind must have a row in faultKinds(): the search result is dereferenced without a check
    // for the end.
    const FaultKindText& textOf (FaultKind kind)
    {
        const auto& kinds = faultKinds();
        return *std::find_if (kinds.begin(), kinds.end(), [kind] (const auto& each)
                              { return each.kind == kind; });
    }

    // For "refuse:2:16:5:100" the kind's list is reply code, then delay, so nth becomes 2,
    // commandCode 16, replyCode 5 and delayMs 100. Parts left out at the end keep what a fresh
    // FaultRule holds.
    std::optional<FaultRule> readFault (const std::string& text)
    {
        const auto parts = split (text, ':');
        const auto* kind = faultKindNamed (parts.front());

        // Fewer than two parts would leave no nth to read. The upper limit keeps index - 3 inside
        // the kind's values below: "drop" takes at most 3 parts, "delay" 4, "refuse" 5.
        if (kind == nullptr || parts.size() < 2 || parts.size() > 3 + kind->values.size())
            return std::nullopt;

        FaultRule rule;
        rule.kind = kind->kind;
        const auto nth = numberBetween (parts[1], 1, mostCommands);
        // A code left out counts as 0, while one that is there but empty, as in "drop:1:", is
        // refused. writeFault() relies on the first when it drops a code of 0.
        const auto code = parts.size() > 2 ? numberBetween (parts[2], 0, 255) : std::optional<int> (0);

        if (! nth || ! code)
            return std::nullopt;

        rule.nth = *nth;
        rule.commandCode = (uint8_t) *code;

        for (size_t index = 3; index < parts.size(); ++index)
        {
            // The fourth part, at index 3, belongs to the kind's first value, the fifth to its
            // second.
            const bool isDelay = kind->values[index - 3] == FaultValue::delay;
            const auto value = isDelay ? numberBetween (parts[index], 0, longestMs) : numberBetween (parts[index], 0, 255);

            if (! value)
                return std::nullopt;

            if (isDelay)
                rule.delayMs = *value;
            else
                rule.replyCode = (uint8_t) *value;
        }

        return rule;
    }

    /** The shortest form: the parts at the end that hold their defaults are left out. */
    std::string writeFault (const FaultRule& rule)
    {
        const FaultRule defaults;
        const auto& kind = textOf (rule.kind);
        // The flag beside each part tells whether it may be left out. It is false for the kind and
        // for nth, which readFault() demands.
        std::vector<std::pair<std::string, bool>> parts { { kind.name, false },
                                                          { std::to_string (rule.nth), false },
                                                          { std::to_string (rule.commandCode), rule.commandCode == 0 } };

        for (const auto value : kind.values)
        {
            if (value == FaultValue::delay)
                parts.emplace_back (std::to_string (rule.delayMs), rule.delayMs == defaults.delayMs);
            else
                parts.emplace_back (std::to_string (rule.replyCode), rule.replyCode == defaults.replyCode);
        }

        // Stops at the first part from the end that has to stay, at the latest at nth, so the list
        // never runs empty. A default in the middle is kept because the parts are told apart by
        // position: nth 3, code 0 and a delay of 250 that is not the default give "delay:3:0:250".
        while (parts.back().second)
            parts.pop_back();

        std::string text;

        for (const auto& part : parts)
            text += (text.empty() ? "" : ":") + part.first;

        return text;
    }

    //==============================================================================
    /** A setting's every value, as text and back; false when one of them is no good. */
    template <typename Owner>
    struct Field
    {
        // One text for each value. The settings made by setting() and versionSetting() give
        // exactly one, faults one for each rule and so possibly none.
        std::function<std::vector<std::string> (const Owner&)> write;
        // May have changed the owner already when it returns false, so text that is not yet
        // checked is tried on a scratch object, as isGoodValue() does.
        std::function<bool (Owner&, const std::vector<std::string>&)> read;
    };

    /** One key of the text: a setting of the whole bus, or of a unit. */
    struct Setting
    {
        const char* key;
        // Which alternative it holds is the only record of whether the setting belongs to the bus
        // or to a unit; fieldOf() asks for it.
        std::variant<Field<Config>, Field<DeviceConfig>> field;
        std::string expected;
    };

    // Owner is deduced from the member pointer, which is how a row of the table lands on the bus
    // or on the unit side.
    template <typename Owner, typename Value>
    Setting setting (const char* key, Value Owner::*member, const Format<Value>& format)
    {
        Field<Owner> field { [member, format] (const Owner& owner)
                             { return std::vector<std::string> { format.write (owner.*member) }; },
                             [member, format] (Owner& owner, const std::vector<std::string>& values)
                             {
                                 // Each value overwrites the one before, so the last one given
                                 // counts: "stray=1 stray=4" leaves 4. An empty list leaves the
                                 // member alone.
                                 for (const auto& value : values)
                                 {
                                     const auto read = format.read (value);

                                     if (! read)
                                         return false;

                                     owner.*member = *read;
                                 }

                                 return true;
                             } };
        return { key, field, format.expected };
    }

    // Two members under one key, which setting() cannot express with its single member pointer.
    Setting versionSetting()
    {
        Field<DeviceConfig> field { [] (const DeviceConfig& unit)
                                    { return std::vector<std::string> { std::to_string (unit.versionMajor) + "." + std::to_string (unit.versionMinor) }; },
                                    [] (DeviceConfig& unit, const std::vector<std::string>& values)
                                    {
                                        for (const auto& value : values)
                                        {
                                            const auto parts = split (value, '.');
                                            const auto major = numberBetween (parts.front(), 0, 99);
                                            const auto minor = numberBetween (parts.back(), 0, 99);

                                            // The number of parts matters: "3" has the same part
                                            // at front and back and would otherwise pass as 3.3,
                                            // and "1.2.3" would pass as 1.3. The minor is a number
                                            // of its own and no decimal fraction, so "1.05" means
                                            // 1 and 5 and is written back as "1.5".
                                            if (parts.size() != 2 || ! major || ! minor)
                                                return false;

                                            unit.versionMajor = (uint8_t) *major;
                                            unit.versionMinor = (uint8_t) *minor;
                                        }

                                        return true;
                                    } };
        return { "version", field, "major.minor, each 0 to 99" };
    }

    // The one setting whose values add up instead of replacing each other: each fault= word brings
    // one more rule, in the order given.
    Setting faultSetting()
    {
        Field<DeviceConfig> field { [] (const DeviceConfig& unit)
                                    {
                                        std::vector<std::string> values;

                                        for (const auto& rule : unit.faults)
                                            values.push_back (writeFault (rule));

                                        return values;
                                    },
                                    [] (DeviceConfig& unit, const std::vector<std::string>& values)
                                    {
                                        // The rules given replace those the unit had. With
                                        // "fault=drop:1 unit0.fault=corrupt:2", unit 0 ends with
                                        // corrupt:2 alone and the other units with drop:1.
                                        unit.faults.clear();

                                        for (const auto& value : values)
                                        {
                                            const auto rule = readFault (value);

                                            if (! rule)
                                                return false;

                                            unit.faults.push_back (*rule);
                                        }

                                        return true;
                                    } };
        return { "fault", field, "kind:nth[:code[:value]], kind one of drop, corrupt, duplicate, delay, held, unknown, extra, refuse (code:value:ms) or garble (the same)" };
    }

    const std::vector<Setting>& settings()
    {
        using C = Config;
        using D = DeviceConfig;
        // Built once and not changed afterwards, because Word and Values hold pointers to its
        // rows. The order of the rows is the order in which toText() writes the settings. A row
        // here is enough for a new setting to be read, checked, reported and written.
        static const std::vector<Setting> table {
            setting ("latency", &C::latencyMs, milliseconds()),
            setting ("erase", &C::eraseMs, milliseconds()),
            setting ("program", &C::programMs, milliseconds()),
            setting ("reappear", &C::reappearMs, milliseconds()),
            setting ("late-writes", &C::lateWrites, yesOrNo()),
            setting ("dump", &C::dumpPath, anyText()),
            setting ("state", &C::statePath, anyText()),
            setting ("control", &C::controlPath, anyText()),
            setting ("bus", &C::busName, anyText()),
            setting ("serial-prefix", &C::serialPrefix, anyText()),
            setting ("path-prefix", &C::pathPrefix, anyText()),
            setting ("in-bootloader", &D::startInBootloader, yesOrNo()),
            setting ("port", &D::usbPort, anyText()),
            setting ("bootloader-serial", &D::bootloaderSerial, bootloaderSerials()),
            setting ("location", &D::reportsLocation, yesOrNo()),
            setting ("reappears", &D::reappearInBootloader, yesOrNo()),
            setting ("path", &D::reportsPath, yesOrNo()),
            setting ("opens", &D::opens, yesOrNo()),
            setting ("open-refusal", &D::openRefusal, openRefusals()),
            versionSetting(),
            setting ("unplug-after", &D::unplugAfterProgramCommands, orNever (count (mostCommands))),
            setting ("replug-after", &D::replugAfterMs, orNever (milliseconds())),
            setting ("appear-after", &D::appearAfterMs, milliseconds()),
            setting ("open-delay", &D::openDelayMs, milliseconds()),
            setting ("access-after", &D::accessAfterMs, milliseconds()),
            setting ("write-block", &D::writeBlockMs, milliseconds()),
            setting ("refuses-while-busy", &D::refuseWritesWhileBusy, yesOrNo()),
            setting ("drops-while-busy", &D::dropCommandsWhileBusy, yesOrNo()),
            setting ("writes-fail", &D::writesFail, yesOrNo()),
            setting ("deaf-erase", &D::deafEraseMs, milliseconds()),
            setting ("write-refusal", &D::writeRefusal, writeRefusals()),
            setting ("stray", &D::strayReportsBeforeEachAnswer, count (1000)),
            setting ("silent-after", &D::silentAfterCommands, orNever (count (mostCommands))),
            faultSetting(),
        };
        return table;
    }

    const Setting* settingNamed (const std::string& key)
    {
        return rowNamed (settings(), key, &Setting::key);
    }

    template <typename Owner>
    const Field<Owner>* fieldOf (const Setting& setting)
    {
        // A null pointer, and no exception, when the setting belongs to the other kind of owner;
        // callers use that as the test.
        return std::get_if<Field<Owner>> (&setting.field);
    }

    //==============================================================================
    /** One word read, not yet applied: whom it is for, and its value. */
    struct Word
    {
        // The whole word as it was typed, kept for messages about faults that show only once all
        // the words are read.
        std::string text;
        // Points into the table of settings() and owns nothing.
        const Setting* setting = nullptr;
        std::optional<int> unit; // for that unit alone
        std::string value;
    };

    /** The values given to each setting, in the order they came. */
    using Values = std::map<const Setting*, std::vector<std::string>>;

    template <typename Owner>
    void applyValues (const Values& values, Owner& owner)
    {
        // Settings of the other kind of owner are passed over. The result of read() is not looked
        // at, because readWord() has already let each value through isGoodValue(). Settings
        // without an entry keep what the owner holds, so a second call on the same owner lays its
        // values over the first.
        for (const auto& [setting, given] : values)
            if (const auto* field = fieldOf<Owner> (*setting))
                field->read (owner, given);
    }

    // Reads the value into objects that are thrown away, so that a bad one is reported with its
    // word before anything real is changed.
    bool isGoodValue (const Setting& setting, const std::string& value)
    {
        Config bus;
        DeviceConfig unit;

        if (const auto* field = fieldOf<Config> (setting))
            return field->read (bus, { value });

        // The variant has just two alternatives, so a setting that is not the bus's is a unit's
        // and the pointer is not null.
        return fieldOf<DeviceConfig> (setting)->read (unit, { value });
    }

    // Gives, for instance, "opens=maybe": opens takes yes or no.
    SimWorldText::Malformed malformed (const std::string& word, const std::string& why)
    {
        return { "\"" + word + "\": " + why };
    }

    /** A word's key, the unit it names, and whether its value is good; or why not. */
    std::variant<Word, SimWorldText::Malformed> readWord (const std::string& text)
    {
        // Only the first equals sign separates; later ones stay part of the value.
        const auto equals = text.find ('=');

        if (equals == std::string::npos)
            return malformed (text, "not key=value");

        Word word { text, nullptr, std::nullopt, text.substr (equals + 1) };
        auto key = text.substr (0, equals);
        // Looked for in the key alone, so the dot in "version=1.2" does not make it a word for one
        // unit.
        const auto dot = key.find ('.');

        if (key.compare (0, 4, "unit") == 0 && dot != std::string::npos)
        {
            // For "unit3.opens" the dot is at 5, so one character from position 4 is read: 3. No
            // digits, as in "unit.opens", is refused. Whether the world has that many units is not
            // known yet; fromText() checks it at the end.
            word.unit = numberBetween (key.substr (4, dot - 4), 0, mostUnits - 1);

            if (! word.unit)
                return malformed (text, "units are unit0 to unit" + std::to_string (mostUnits - 1));

            key = key.substr (dot + 1);
        }

        word.setting = settingNamed (key);

        if (word.setting == nullptr)
            return malformed (text, "no such setting");

        // The key has lost its "unit<i>." by now, so the message names the plain setting.
        if (word.unit && fieldOf<Config> (*word.setting) != nullptr)
            return malformed (text, key + " is a setting of the whole bus, not of one unit");

        if (! isGoodValue (*word.setting, word.value))
            return malformed (text, key + " takes " + word.setting->expected);

        return word;
    }

    // The setting must belong to this kind of owner, since fieldOf() is dereferenced unchecked. A
    // setting with several values gives several words with the same key.
    template <typename Owner>
    void writeWords (std::vector<std::string>& words, const std::string& prefix, const Setting& setting, const Owner& owner)
    {
        for (const auto& value : fieldOf<Owner> (setting)->write (owner))
            words.push_back (prefix + setting.key + "=" + value);
    }
} // namespace

std::string SimWorldText::toText (const Config& world)
{
    const Config defaultWorld;
    const DeviceConfig defaultUnit;
    std::vector<std::string> words;

    // One unit is what fromText() assumes when the word is missing.
    if (world.devices.size() != 1)
        words.push_back ("units=" + std::to_string (world.devices.size()));

    std::vector<const Setting*> ownSettings; // differing from unit to unit: each unit's own

    for (const auto& setting : settings())
    {
        // Settings are compared by their written text, here and below, so the types behind them
        // need no comparison of their own, and two values with the same text count as the same.
        if (const auto* bus = fieldOf<Config> (setting))
        {
            if (bus->write (world) != bus->write (defaultWorld))
                writeWords (words, "", setting, world);

            continue;
        }

        const auto& unitField = *fieldOf<DeviceConfig> (setting);
        const auto& units = world.devices;
        // Without units this is true and the lambda never runs; the check for empty below then
        // keeps front() from being called on nothing.
        const bool alike = std::all_of (units.begin(), units.end(), [&] (const auto& unit)
                                        { return unitField.write (unit) == unitField.write (units.front()); });

        // A value all units share is written once, without a prefix. With stray at 2, 2 and the
        // default (say 0), nothing goes out here, and the loop below writes "unit0.stray=2
        // unit1.stray=2".
        if (! alike)
            ownSettings.push_back (&setting);
        else if (! units.empty() && unitField.write (units.front()) != unitField.write (defaultUnit))
            writeWords (words, "", setting, units.front());
    }

    for (size_t index = 0; index < world.devices.size(); ++index)
    {
        const auto& unit = world.devices[index];

        // Comparing with the default is enough: no word for all units was written for these
        // settings, so a unit without its own word reads back as the default.
        for (const auto* setting : ownSettings)
            if (fieldOf<DeviceConfig> (*setting)->write (unit) != fieldOf<DeviceConfig> (*setting)->write (defaultUnit))
                writeWords (words, "unit" + std::to_string (index) + ".", *setting, unit);
    }

    std::string text;

    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;

    return text;
}

SimWorldText::Reading SimWorldText::fromText (const std::string& text)
{
    // Words end at any white space, line breaks included, so a value cannot contain any. Text
    // without words gives a default bus with one default unit.
    std::istringstream stream (text);
    int unitCount = 1;
    Values bus, everyUnit;
    std::map<int, Values> ownOf;
    std::vector<Word> ownWords;

    for (std::string given; stream >> given;)
    {
        // Handled before the table because it is the length of the device list and no member of a
        // bus or unit. It may stand anywhere, and the last one counts.
        if (given.compare (0, 6, "units=") == 0)
        {
            const auto units = numberBetween (given.substr (6), 0, mostUnits);

            if (! units)
                return malformed (given, "units takes a count, 0 to " + std::to_string (mostUnits));

            unitCount = *units;
            continue;
        }

        const auto read = readWord (given);

        if (const auto* problem = std::get_if<Malformed> (&read))
            return *problem;

        const auto& word = std::get<Word> (read);
        // Three separate collections, so that the order of the words does not matter between them:
        // "unit1.stray=5 units=2 stray=3" gives unit 0 a stray of 3 and unit 1 one of 5.
        auto& values = word.unit ? ownOf[*word.unit] : fieldOf<Config> (*word.setting) != nullptr ? bus
                                                                                                  : everyUnit;
        values[word.setting].push_back (word.value);

        if (word.unit)
            ownWords.push_back (word);
    }

    // Has to wait until all the words are read, because units= may come after a word for one unit.
    // The first such word in the text is the one reported.
    for (const auto& word : ownWords)
        if (*word.unit >= unitCount)
            return malformed (word.text, unitCount == 0 ? std::string ("there are no units") : "the units are unit0 to unit" + std::to_string (unitCount - 1));

    Config world;
    applyValues (bus, world);

    DeviceConfig unit;
    applyValues (everyUnit, unit);
    // Every unit starts as a copy of the common one; the words for single units then change only
    // their own copy.
    world.devices.assign ((size_t) unitCount, unit);

    // The check above guarantees that each index is below unitCount, so the access stays inside
    // the list.
    for (const auto& [index, values] : ownOf)
        applyValues (values, world.devices[(size_t) index]);

    return world;
}

// Takes the words for one unit, with the same checks as fromText(). "units=" has no meaning here
// and is refused by readWord() as no such setting.
SimWorldText::UnitReading SimWorldText::unitFromText (const std::string& text)
{
    std::istringstream stream (text);
    Values values;

    for (std::string given; stream >> given;)
    {
        const auto read = readWord (given);

        if (const auto* problem = std::get_if<Malformed> (&read))
            return *problem;

        const auto& word = std::get<Word> (read);

        if (word.unit)
            return malformed (given, "one unit's settings are given without unit<i>.");

        // readWord() lets bus settings through when they have no unit prefix. They are refused
        // here, since applyValues() would pass over them without a word.
        if (fieldOf<Config> (*word.setting) != nullptr)
            return malformed (given, std::string (word.setting->key) + " is a setting of the whole bus, not of one unit");

        values[word.setting].push_back (word.value);
    }

    DeviceConfig unit;
    applyValues (values, unit);
    return unit;
}
} // namespace QuellonSim
