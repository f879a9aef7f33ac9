/*
 * Turns the callbacks of an update run into lines of JSON. A callback builds an object with
 * event() or deviceEvent(), adds its fields and hands it to emit(), which writes what toLine()
 * makes of it; toLine() and valueText() call each other to reach nested objects and arrays. The
 * scope fixed at construction decides whether unit results come as events of their own or the
 * closing result speaks for the one unit. Between calls only the last percent reported for each
 * place is remembered. Plain-text messages for failures go to the error stream beside the JSON.
 */
#include "cli/JsonReport.h"

#include "cli/RunFigures.h"
#include "core/UnitIdentity.h"
#include "words/RecordWords.h"
#include "words/WordTemplate.h"

#include <cmath>
#include <ostream>

namespace
{
juce::String numberText (double value)
{
    auto text = juce::String (value, 3).trimCharactersAtEnd ("0");
    return text.endsWithChar ('.') ? text.dropLastCharacters (1) : text;
}

/** A value as JSON on one line, objects and arrays included, numbers as numberText writes them. */
juce::String valueText (const juce::var& value)
{
    // Integers and non-finite doubles pass this by and are left to JUCE's writer at the end.
    if (value.isDouble() && std::isfinite ((double) value))
        return numberText (value);

    // Nested objects go back through toLine, so that numbers inside a unit object or an entry of
    // the units get the same short form as those at the top.
    if (auto* object = value.getDynamicObject())
        return JsonReport::toLine (*object);

    if (const auto* array = value.getArray())
    {
        juce::StringArray items;

        for (const auto& item : *array)
            items.add (valueText (item));

        return "[" + items.joinIntoString (", ") + "]";
    }

    return juce::JSON::toString (value, true);
}

// One decimal is enough for durations and rates: 12.34 becomes 123 and then 12.3. The tenfold
// value passes through an int, so it has to fit in one.
double toTenths (double seconds)
{
    return juce::roundToInt (seconds * 10.0) / 10.0;
}

/** Once its unit is programmed: whether it was seen to start its new firmware, and the release
    number that firmware came back with, where it was seen. */
void setStartFields (juce::DynamicObject& object, const std::optional<FirmwareStart>& start)
{
    // No start outcome means neither field is written, so a reader can tell "not known" from
    // firmwareStarted being false.
    if (! start.has_value())
        return;

    const auto* started = std::get_if<FirmwareStarts::Started> (&*start);
    object.setProperty ("firmwareStarted", started != nullptr);

    // A start may be seen without the firmware's details; firmwareStarted is then true and
    // firmwareRelease is absent.
    if (started != nullptr && started->firmware.has_value())
        object.setProperty ("firmwareRelease", UpdateReport::releaseText (started->firmware->releaseNumber));
}
} // namespace

JsonReport::JsonReport (std::ostream& outStream, std::ostream& errStream, CommandLineOptions::Action actionOfRun, RunScope scopeOfRun)
    : out (outStream),
      err (errStream),
      action (actionOfRun),
      scope (scopeOfRun)
{
}

juce::DynamicObject::Ptr JsonReport::event (const char* name, const FoundUnit* unit)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    // Set first because the properties keep the order in which they were added: "event" leads the
    // line, followed by "unit" where there is one.
    object->setProperty ("event", name);

    if (unit != nullptr)
        object->setProperty ("unit", unitObject (*unit));

    return object;
}

juce::String JsonReport::toLine (juce::DynamicObject& object)
{
    juce::StringArray fields;

    // The name goes through JUCE's writer too, which puts it in quotes and escapes it.
    for (const auto& property : object.getProperties())
        fields.add (juce::JSON::toString (property.name.toString()) + ": " + valueText (property.value));

    return "{" + fields.joinIntoString (", ") + "}";
}

void JsonReport::emit (const juce::DynamicObject::Ptr& object)
{
    // std::endl flushes, so a program reading through a pipe gets each event as it happens and not
    // when a buffer fills.
    out << toLine (*object) << std::endl;
}

juce::var JsonReport::unitObject (const FoundUnit& quellon)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("location", juce::String (quellon.location));
    object->setProperty ("path", juce::String (quellon.path));
    object->setProperty ("serialNumber", juce::String (quellon.serialNumber));
    object->setProperty ("accessible", quellon.canBeOpened);
    // The returned var takes its own reference to the object, which therefore outlives the local
    // pointer.
    return object.get();
}

juce::DynamicObject::Ptr JsonReport::deviceEvent (const FoundUnit& quellon)
{
    auto object = event ("device", &quellon);
    object->setProperty ("mode", quellon.inBootloader ? "bootloader" : "application");
    // A plain number here, whereas firmwareRelease is the text made by UpdateReport::releaseText.
    object->setProperty ("release", (int) quellon.releaseNumber);
    object->setProperty ("product", juce::String (quellon.productName));
    return object;
}

void JsonReport::setOutcomeFields (juce::DynamicObject& object, const UnitOutcome& outcome) const
{
    // Kept in a variable because the loop over the record's fields below checks names against it.
    const auto unit = unitObject (outcome.unit);
    object.setProperty ("unit", unit);
    object.setProperty ("exitCode", (int) outcome.code);
    object.setProperty ("result", resultName (outcome.code, action));
    setStartFields (object, outcome.start);
    object.setProperty ("message", outcome.message);
    object.setProperty ("seconds", toTenths (outcome.seconds));

    // The attempt's record, as --record keeps it: the unit's own fields stay in its unit
    // object, and a name the outcome already gave takes the record's value, which is the same.
    if (outcome.record.has_value())
        for (const auto& field : outcome.record->fields())
            if (! unit.hasProperty (field.name))
                object.setProperty (field.name, field.value);
}

void JsonReport::listed (const std::vector<FoundUnit>& quellons)
{
    // One device event for each unit; an empty list writes nothing.
    for (const auto& quellon : quellons)
        emit (deviceEvent (quellon));
}

void JsonReport::waitingForQuellon (double seconds)
{
    auto object = event ("waiting");
    object->setProperty ("seconds", seconds);
    emit (object);
}

void JsonReport::watching()
{
    emit (event ("watching"));
}

void JsonReport::unitStarted (const FoundUnit& unit)
{
    emit (deviceEvent (unit));
}

void JsonReport::stepStarted (const FoundUnit& unit, UpdateStep step)
{
    auto object = event ("step", &unit);
    object->setProperty ("step", name (step));
    emit (object);
}

void JsonReport::progressChanged (const FoundUnit& unit, const ProgrammingProgress& progress, double secondsLeft)
{
    // One event per whole percent and unit is plenty for anything that draws a bar.
    const auto percent = (int) (juce::jlimit (0.0, 1.0, progress.fraction) * 100.0);
    // A place not seen before starts at -1, which no percent equals, so the first call for it is
    // reported even at 0 %. The reference points into the map, and assigning to it below updates
    // the entry.
    auto& lastPercent = lastPercents.try_emplace (UnitIdentity::placeOf (unit), -1).first->second;

    // The percent is cut, not rounded: a fraction of 0.426 gives 42, and 100 appears only once the
    // fraction reaches 1. The test is for equality, so a unit that starts over and falls from 100
    // to 0 is reported again.
    if (percent == lastPercent)
        return;

    lastPercent = percent;
    auto object = event ("progress", &unit);
    object->setProperty ("percent", percent);
    object->setProperty ("framesDone", progress.framesConfirmed);
    object->setProperty ("framesTotal", progress.framesTotal);

    // A negative time means there is no estimate, and the field is left out.
    if (secondsLeft >= 0.0)
        object->setProperty ("secondsLeft", toTenths (secondsLeft));

    emit (object);
}

void JsonReport::unitEnded (const UnitOutcome& outcome, const UnitTally& tally)
{
    if (scope == RunScope::oneUnit)
        return; // the result event says it all

    auto object = event ("unitResult");
    setOutcomeFields (*object, outcome);
    object->setProperty ("updatedSoFar", tally.updated);
    object->setProperty ("notUpdatedSoFar", tally.notUpdated);
    emit (object);
}

void JsonReport::recordNotKept (const FoundUnit& unit, const juce::String& file, const juce::String& reason)
{
    auto object = event ("recordNotKept", &unit);
    object->setProperty ("file", file);
    object->setProperty ("reason", reason);
    emit (object);

    // The same news in words for whoever reads the error stream, with the unit named by its place.
    WordTemplate::Values values;
    values.where = UnitIdentity::placeOf (unit);
    values.file = file;
    values.reason = reason;
    err << WordTemplate::fill (RecordWords::notKept, values) << std::endl;
}

void JsonReport::stopping (const std::vector<FoundUnit>& unitsAtWork)
{
    // Several units at work share one event: each tells its own end in its unitResult.
    const bool oneUnitAtWork = scope == RunScope::oneUnit && unitsAtWork.size() == 1;
    emit (event ("stopping", oneUnitAtWork ? &unitsAtWork.front() : nullptr));
}

juce::String JsonReport::resultName (ExitCode code, CommandLineOptions::Action action)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when an exit code is added. The empty string after the switch is reached only by a
    // value outside the enumeration.
    switch (code)
    {
        case ExitCode::updated:
            // A listing that went well ends with the same exit code as an update, so only the
            // action tells the two apart.
            return action == CommandLineOptions::Action::list ? "listed" : "updated";
        case ExitCode::updateFailed:
            return "updateFailed";
        case ExitCode::usage:
            return "usage";
        case ExitCode::noQuellon:
            return "noQuellon";
        case ExitCode::severalQuellons:
            return "severalQuellons";
        case ExitCode::busyWithAnotherUpdater:
            return "busyWithAnotherUpdater";
        case ExitCode::systemProblem:
            return "systemProblem";
        case ExitCode::programmedNotStarted:
            return "programmedNotStarted";
        case ExitCode::recordIncomplete:
            return "recordIncomplete";
        case ExitCode::interrupted:
            return "interrupted";
    }

    return {};
}

void JsonReport::finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds)
{
    auto object = event ("result");
    object->setProperty ("exitCode", (int) code);
    object->setProperty ("result", resultName (code, action));

    // One unit's run is its unit's: the start of its firmware is the run's.
    if (scope == RunScope::oneUnit && outcomes.size() == 1)
        setStartFields (*object, outcomes.front().start);

    object->setProperty ("message", message);
    object->setProperty ("seconds", toTenths (seconds));

    if (scope == RunScope::severalUnits)
    {
        juce::Array<juce::var> units;

        for (const auto& outcome : outcomes)
        {
            juce::DynamicObject::Ptr entry (new juce::DynamicObject());
            setOutcomeFields (*entry, outcome);
            // The array's var shares ownership of the entry, which stays alive after the local
            // pointer goes at the end of each turn.
            units.add (entry.get());
        }

        object->setProperty ("units", units);

        // Worked out from the same outcomes and the whole run's seconds, so the totals agree with
        // the entries above.
        const auto figures = RunFigures::of (outcomes, seconds);
        object->setProperty ("updated", figures.updated);
        object->setProperty ("notUpdated", figures.notUpdated);
        object->setProperty ("medianSeconds", toTenths (figures.medianSeconds));
        object->setProperty ("unitsPerHour", toTenths (figures.unitsPerHour));
    }

    emit (object);

    // The JSON result is already out by now. Each unit that was not updated gets its own line on
    // the error stream, and the message of the run as a whole comes last.
    if (scope == RunScope::severalUnits)
        for (const auto& outcome : outcomes)
            if (outcome.code != ExitCode::updated)
                err << "quellon-update: " << UnitIdentity::placeOf (outcome.unit) << ": " << outcome.message << std::endl;

    if (code != ExitCode::updated)
        err << "quellon-update: " << message << std::endl;
}
