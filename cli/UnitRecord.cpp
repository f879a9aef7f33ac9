/*
 * Turns one update attempt into text, as JSON or as CSV. Both formats draw on the same two
 * parallel lists, the field names and the values taken from the record, so a column and a JSON
 * property of the same name hold the same value. JSON pairs the lists by index into a property
 * set; CSV writes the names once as a header and the values as a row, with each value escaped on
 * its own.
 */
#include "cli/UnitRecord.h"

#include "cli/JsonReport.h"

#include <ctime>

namespace
{
// Paired with valuesOf by position alone: a field added, removed or moved here needs the same
// change there, or values end up under the wrong names. A list of values longer than this one
// would make fields() read past its end.
const char* const fieldNames[] = { "started", "ended", "serialNumber", "location", "path", "foundIn", "release", "result", "failure", "step", "framesConfirmed", "framesTotal", "seconds", "firmware", "imageSha256", "updater", "computer" };

/** The record's values, in the order of fieldNames; void where there is none (null in JSON). */
juce::Array<juce::var> valuesOf (const UnitRecord& record)
{
    const auto orNull = [] (const std::optional<juce::String>& text)
    { return text.has_value() ? juce::var (*text) : juce::var(); };

    // Seconds are rounded to one decimal here, so that JSON gets the short number too: 12.34
    // becomes 123 / 10.0 = 12.3.
    return { UnitRecord::isoTime (record.started),
             UnitRecord::isoTime (record.ended),
             juce::String (record.unit.serialNumber),
             juce::String (record.unit.location),
             juce::String (record.unit.path),
             record.unit.inBootloader ? "bootloader" : "application",
             record.unit.releaseNumber,
             record.result,
             orNull (record.failure),
             orNull (record.step),
             record.framesConfirmed,
             record.framesTotal,
             juce::roundToInt (record.seconds * 10.0) / 10.0,
             record.firmware,
             record.imageSha256,
             record.updater,
             record.computer };
}

/** One CSV field: quoted where it holds a comma, a quote or a line break (its quotes doubled).
    A text a spreadsheet would run as a formula (a serial number a unit reports may be anything)
    gets a leading apostrophe, as spreadsheets themselves mark text. */
juce::String csvField (const juce::var& value)
{
    // A missing value becomes an empty field, which keeps the later columns in place.
    if (value.isVoid())
        return {};

    auto text = value.isDouble() ? juce::String ((double) value, 1) : value.toString();

    // Only texts are marked; a negative number keeps its minus sign and stays a number.
    if (value.isString() && text.isNotEmpty() && juce::String ("=+-@\t\r").containsChar (text[0]))
        text = "'" + text;

    // Comes after the apostrophe, so that the quotes enclose it: =1,2 becomes '=1,2 and then
    // "'=1,2". A text a"b is written "a""b".
    if (text.containsAnyOf (",\"\r\n"))
        return "\"" + text.replace ("\"", "\"\"") + "\"";

    return text;
}
} // namespace

juce::String UnitRecord::failureName (FailureKind kind)
{
    // Without a default case, a compiler can warn when a new kind is not named here.
    switch (kind)
    {
        case FailureKind::notFound:
            return "notFound";
        case FailureKind::accessDenied:
            return "accessDenied";
        case FailureKind::busy:
            return "busy";
        case FailureKind::switchRefused:
            return "switchRefused";
        case FailureKind::notAnswering:
            return "notAnswering";
        case FailureKind::gone:
            return "gone";
        case FailureKind::imageProblem:
            return "imageProblem";
        case FailureKind::interrupted:
            return "interrupted";
        case FailureKind::cannotLock:
            return "cannotLock";
        case FailureKind::severalBootloaders:
            return "severalBootloaders";
        case FailureKind::inUse:
            return "inUse";
        case FailureKind::notReady:
            return "notReady";
        case FailureKind::openFailed:
            return "openFailed";
        case FailureKind::writesTimedOut:
            return "writesTimedOut";
        case FailureKind::writesFailed:
            return "writesFailed";
        case FailureKind::readsFailed:
            return "readsFailed";
    }

    return "unknown";
}

juce::String UnitRecord::isoTime (Clock::time_point time)
{
    const auto since = time.time_since_epoch();
    // Splits the time into whole seconds for the calendar and the milliseconds left over: 1.234 s
    // after the epoch gives 1 and 234.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (since);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds> (since - seconds).count();
    const auto whole = (std::time_t) seconds.count();
    std::tm utc {};
#ifdef _WIN32
    // The two platforms take these arguments in opposite order. Both fill the caller's own tm
    // rather than the static one std::gmtime shares.
    gmtime_s (&utc, &whole);
#else
    gmtime_r (&whole, &utc);
#endif
    char text[64] = {};
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, (int) (milliseconds % 1000 + 1000) % 1000);
    return text;
}

juce::NamedValueSet UnitRecord::fields() const
{
    juce::NamedValueSet fields;
    const auto values = valuesOf (*this);

    // Set in list order, which is the order the properties are then held in.
    for (int i = 0; i < values.size(); ++i)
        fields.set (fieldNames[i], values[i]);

    return fields;
}

juce::String UnitRecord::jsonLine() const
{
    juce::DynamicObject object;
    object.getProperties() = fields();
    return JsonReport::toLine (object) + "\n";
}

juce::String UnitRecord::csvHeader()
{
    juce::StringArray names;

    for (const auto* name : fieldNames)
        names.add (name);

    // Joined without escaping, so a field name must hold no comma, quote or line break.
    return names.joinIntoString (",") + "\r\n";
}

juce::String UnitRecord::csvRow() const
{
    juce::StringArray fields;

    for (const auto& value : valuesOf (*this))
        fields.add (csvField (value));

    return fields.joinIntoString (",") + "\r\n";
}
