/*
 * Writes a run over several units as JSON, one object per line on out, for a program to read. Most
 * callbacks start an object with event(), add their properties and hand it to emit(); finished()
 * then repeats the failures as plain text on err. Only lastPercents is remembered between calls,
 * and nothing locks it, so calls must come one at a time.
 */
#include "cli/JsonBenchReport.h"

#include "cli/JsonReport.h"
#include "device/UnitIdentity.h"

#include <ostream>

namespace
{
// Keeps a number, not text: 12.34 becomes 123.4, is rounded to 123 and gives 12.3.
double toTenths (double seconds)
{
    return juce::roundToInt (seconds * 10.0) / 10.0;
}
} // namespace

JsonBenchReport::JsonBenchReport (std::ostream& outStream, std::ostream& errStream)
    : out (outStream),
      err (errStream)
{
}

juce::DynamicObject::Ptr JsonBenchReport::event (const char* name, const FoundQuellon* unit)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("event", name);

    if (unit != nullptr)
        object->setProperty ("unit", JsonReport::unitObject (*unit));

    return object;
}

// The returned var holds a counted reference of its own, so the object outlives the local Ptr and
// can be stored in the array of finished().
juce::var JsonBenchReport::outcomeObject (const UnitOutcome& outcome)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("unit", JsonReport::unitObject (outcome.unit));
    object->setProperty ("exitCode", (int) outcome.code);
    object->setProperty ("result", JsonReport::resultName (outcome.code, CommandLineOptions::Action::updateSeveral));
    object->setProperty ("message", outcome.message);
    object->setProperty ("seconds", toTenths (outcome.seconds));
    return object.get();
}

// std::endl also flushes, so a reader at the other end of a pipe gets each event as it happens.
void JsonBenchReport::emit (const juce::DynamicObject::Ptr& object)
{
    out << JsonReport::toLine (*object) << std::endl;
}

void JsonBenchReport::waitingForQuellon (double seconds)
{
    auto object = event ("waiting");
    object->setProperty ("seconds", seconds);
    emit (object);
}

void JsonBenchReport::watching()
{
    emit (event ("watching"));
}

void JsonBenchReport::unitStarted (const FoundQuellon& unit)
{
    emit (JsonReport::deviceEvent (unit));
}

void JsonBenchReport::stepStarted (const FoundQuellon& unit, UpdateStep step)
{
    auto object = event ("step", &unit);
    object->setProperty ("step", UpdateReport::name (step));
    emit (object);
}

void JsonBenchReport::progressChanged (const FoundQuellon& unit, const ProgrammingProgress& progress, double secondsLeft)
{
    // One event per whole percent and unit is plenty for anything that draws bars.
    const auto percent = (int) (juce::jlimit (0.0, 1.0, progress.fraction) * 100.0);
    // A new place starts at -1, which equals no percent from 0 to 100, so 0 % is reported too. The
    // reference lets the assignment below update the map. After 0.423, a step to 0.428 is still 42
    // and writes nothing.
    auto& lastPercent = lastPercents.try_emplace (UnitIdentity::placeOf (unit), -1).first->second;

    if (percent == lastPercent)
        return;

    lastPercent = percent;
    auto object = event ("progress", &unit);
    object->setProperty ("percent", percent);
    object->setProperty ("framesDone", progress.framesConfirmed);
    object->setProperty ("framesTotal", progress.framesTotal);

    // A negative secondsLeft is left out, so a reader must treat this property as optional.
    if (secondsLeft >= 0.0)
        object->setProperty ("secondsLeft", toTenths (secondsLeft));

    emit (object);
}

void JsonBenchReport::unitEnded (const UnitOutcome& outcome, const UnitTally& tally)
{
    auto object = event ("unitResult", &outcome.unit);
    object->setProperty ("exitCode", (int) outcome.code);
    object->setProperty ("result", JsonReport::resultName (outcome.code, CommandLineOptions::Action::updateSeveral));
    object->setProperty ("message", outcome.message);
    object->setProperty ("seconds", toTenths (outcome.seconds));
    object->setProperty ("updatedSoFar", tally.updated);
    object->setProperty ("notUpdatedSoFar", tally.notUpdated);
    emit (object);
}

void JsonBenchReport::stopping()
{
    emit (event ("stopping"));
}

void JsonBenchReport::finished (ExitCode code, const juce::String& message, const std::vector<UnitOutcome>& outcomes, double seconds)
{
    juce::Array<juce::var> units;

    for (const auto& outcome : outcomes)
        units.add (outcomeObject (outcome));

    auto object = event ("result");
    object->setProperty ("exitCode", (int) code);
    object->setProperty ("result", JsonReport::resultName (code, CommandLineOptions::Action::updateSeveral));
    object->setProperty ("message", message);
    object->setProperty ("seconds", toTenths (seconds));
    object->setProperty ("units", units);
    emit (object);

    // Plain text goes to err, so that out carries nothing but JSON lines. The units come first,
    // the message for the whole run last.
    for (const auto& outcome : outcomes)
        if (outcome.code != ExitCode::updated)
            err << "quellon-update: " << UnitIdentity::placeOf (outcome.unit) << ": " << outcome.message << std::endl;

    if (code != ExitCode::updated)
        err << "quellon-update: " << message << std::endl;
}
