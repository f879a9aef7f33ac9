#include "cli/JsonReport.h"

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
    if (value.isDouble() && std::isfinite ((double) value))
        return numberText (value);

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

double toTenths (double seconds)
{
    return juce::roundToInt (seconds * 10.0) / 10.0;
}
} // namespace

JsonReport::JsonReport (std::ostream& outStream, std::ostream& errStream, CommandLineOptions::Action actionOfRun)
    : out (outStream),
      err (errStream),
      action (actionOfRun)
{
}

juce::DynamicObject::Ptr JsonReport::event (const char* name)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("event", name);
    return object;
}

juce::String JsonReport::toLine (juce::DynamicObject& object)
{
    juce::StringArray fields;

    for (const auto& property : object.getProperties())
        fields.add (juce::JSON::toString (property.name.toString()) + ": " + valueText (property.value));

    return "{" + fields.joinIntoString (", ") + "}";
}

void JsonReport::emit (const juce::DynamicObject::Ptr& object)
{
    out << toLine (*object) << std::endl;
}

juce::var JsonReport::unitObject (const FoundQuellon& quellon)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("location", quellon.location);
    object->setProperty ("path", quellon.path);
    object->setProperty ("serialNumber", quellon.serialNumber);
    object->setProperty ("accessible", quellon.canBeOpened);
    return object.get();
}

juce::DynamicObject::Ptr JsonReport::deviceEvent (const FoundQuellon& quellon)
{
    auto object = event ("device");
    object->setProperty ("unit", unitObject (quellon));
    object->setProperty ("mode", quellon.inBootloader ? "bootloader" : "application");
    object->setProperty ("path", quellon.path);
    object->setProperty ("location", quellon.location);
    object->setProperty ("serialNumber", quellon.serialNumber);
    object->setProperty ("release", (int) quellon.releaseNumber);
    object->setProperty ("product", quellon.productName);
    object->setProperty ("accessible", quellon.canBeOpened);
    return object;
}

juce::DynamicObject::Ptr JsonReport::unitEvent (const char* name) const
{
    auto object = event (name);

    if (unit.has_value())
        object->setProperty ("unit", unitObject (*unit));

    return object;
}

void JsonReport::listed (const std::vector<FoundQuellon>& quellons)
{
    for (const auto& quellon : quellons)
        emit (deviceEvent (quellon));
}

void JsonReport::waitingForQuellon (double seconds)
{
    auto object = event ("waiting");
    object->setProperty ("seconds", seconds);
    emit (object);
}

void JsonReport::deviceFound (const FoundQuellon& quellon)
{
    unit = quellon;
    emit (deviceEvent (quellon));
}

void JsonReport::stepStarted (UpdateStep step)
{
    auto object = unitEvent ("step");
    object->setProperty ("step", name (step));
    emit (object);
}

void JsonReport::progressChanged (const ProgrammingProgress& progress, double secondsLeft)
{
    // One event per whole percent is plenty for anything that draws a bar.
    const auto percent = (int) (juce::jlimit (0.0, 1.0, progress.fraction) * 100.0);

    if (percent == lastPercent)
        return;

    lastPercent = percent;
    auto object = unitEvent ("progress");
    object->setProperty ("percent", percent);
    object->setProperty ("framesDone", progress.framesConfirmed);
    object->setProperty ("framesTotal", progress.framesTotal);

    if (secondsLeft >= 0.0)
        object->setProperty ("secondsLeft", toTenths (secondsLeft));

    emit (object);
}

void JsonReport::stopping()
{
    emit (unitEvent ("stopping"));
}

juce::String JsonReport::resultName (ExitCode code, CommandLineOptions::Action action)
{
    switch (code)
    {
        case ExitCode::updated:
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
        case ExitCode::interrupted:
            return "interrupted";
    }

    return {};
}

void JsonReport::finished (ExitCode code, const juce::String& message, double seconds)
{
    auto object = event ("result");
    object->setProperty ("exitCode", (int) code);
    object->setProperty ("result", resultName (code, action));
    object->setProperty ("message", message);
    object->setProperty ("seconds", toTenths (seconds));
    emit (object);

    if (code != ExitCode::updated)
        err << "quellon-update: " << message << std::endl;
}
