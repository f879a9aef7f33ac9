/*
 * Draws a random conveyor from a seed, and turns a conveyor into a line of text and back. Writing
 * and reading share the story names in nameOf, so a story must be spelled there once for both ways
 * to agree. Reading goes word by word: a word is tried as a setting first, then as a unit, and the
 * first that is neither ends the reading with an error.
 */
#include "ConveyorSchedule.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <random>
#include <sstream>

namespace
{
// An empty part between two separators is kept, but one after the last is not: "plain:" gives only
// "plain", which readUnit then refuses for want of a gap.
std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream (text);

    for (std::string part; std::getline (stream, part, separator);)
        parts.push_back (part);

    return parts;
}

std::optional<int> number (const std::string& text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);

    // The whole text must be digits read to the end: "5x" stops early, an empty text or one too
    // large for an int sets the error, and "-5" parses but is refused as negative.
    if (error != std::errc() || stop != end || value < 0)
        return std::nullopt;

    return value;
}

const char* nameOf (ConveyorSchedule::Story story)
{
    switch (story)
    {
        case ConveyorSchedule::Story::plain:
            return "plain";
        case ConveyorSchedule::Story::noSerial:
            return "noserial";
        case ConveyorSchedule::Story::pulled:
            return "pulled";
        case ConveyorSchedule::Story::silent:
            return "silent";
        case ConveyorSchedule::Story::stuck:
            return "stuck";
        case ConveyorSchedule::Story::reseated:
            break;
    }

    return "reseated";
}

/** A unit's word read back; nothing when it is not one. */
std::optional<ConveyorSchedule::Unit> readUnit (const std::string& word)
{
    using Story = ConveyorSchedule::Story;
    const auto parts = split (word, ':');
    ConveyorSchedule::Unit unit;
    std::vector<int> values;

    for (size_t index = 1; index < parts.size(); ++index)
    {
        // The patience is a word, not a number, so it stays out of the values: "silent:1:early:50"
        // leaves 1 and 50.
        if (parts[0] == "silent" && index == 2)
        {
            if (parts[2] != "early" && parts[2] != "full")
                return std::nullopt;

            unit.takenAwayEarly = parts[2] == "early";
            continue;
        }

        const auto value = number (parts[index]);

        if (! value)
            return std::nullopt;

        values.push_back (*value);
    }

    for (const auto story : { Story::plain, Story::noSerial, Story::pulled, Story::silent, Story::stuck, Story::reseated })
        if (parts[0] == nameOf (story))
            unit.story = story;

    const bool oneValue = unit.story == Story::plain || unit.story == Story::noSerial;
    const size_t expected = unit.story == Story::pulled ? 3 : oneValue ? 1
                                                                       : 2;

    // An unknown name has left the story at plain, so comparing the name again is what refuses it.
    // The count check makes the indexing below safe to do.
    if (parts[0] != nameOf (unit.story) || values.size() != expected)
        return std::nullopt;

    unit.gapMs = values.back();

    if (unit.story == Story::pulled || unit.story == Story::silent || unit.story == Story::stuck)
        unit.commands = values[0];

    if (unit.story == Story::pulled)
        unit.backAfterMs = values[1];

    if (unit.story == Story::reseated)
        unit.backAfterMs = values[0];

    return unit;
}
} // namespace

ConveyorSchedule ConveyorSchedule::draw (uint64_t seed)
{
    std::mt19937_64 random (seed);
    // How the standard distributions map random numbers is up to the library, so a seed may draw
    // another conveyor elsewhere. Each call also advances the generator: adding or reordering one
    // changes what follows.
    const auto between = [&random] (int least, int most)
    { return std::uniform_int_distribution<int> (least, most) (random); };

    ConveyorSchedule schedule;
    schedule.ports = between (1, 3);
    schedule.imageLines = between (2, 6);

    for (int count = between (2, 10); count > 0; --count)
    {
        Unit unit;
        const auto draw = between (0, 99);
        const std::pair<int, Story> shares[] = { { 35, Story::plain }, { 50, Story::noSerial }, { 65, Story::pulled }, { 78, Story::silent }, { 88, Story::stuck }, { 100, Story::reseated } };
        // Each share is an exclusive upper bound: 64 draws pulled, 65 silent. The last bound must
        // stay above 99, or the search could end past the array.
        unit.story = std::find_if (std::begin (shares), std::end (shares), [draw] (const auto& share)
                                   { return draw < share.first; })
                         ->second;
        unit.gapMs = between (0, 3) == 0 ? 0 : between (0, 3000);

        if (unit.story == Story::pulled)
        {
            unit.commands = between (0, schedule.imageLines);
            unit.backAfterMs = between (0, 3) == 0 ? between (0, 300) : between (300, 3500);
        }

        if (unit.story == Story::silent || unit.story == Story::stuck)
            unit.commands = between (0, schedule.imageLines + 3);

        if (unit.story == Story::silent)
            unit.takenAwayEarly = between (0, 1) == 0;

        // Half the units are off for up to 3500 ms, half for at least 4500; nothing is drawn in
        // between.
        if (unit.story == Story::reseated)
            unit.backAfterMs = between (0, 1) == 0 ? between (0, 3500) : between (4500, 8000);

        schedule.units.push_back (unit);
    }

    return schedule;
}

std::string ConveyorSchedule::toText() const
{
    std::string text = "ports=" + std::to_string (ports) + " lines=" + std::to_string (imageLines);

    for (const auto& unit : units)
    {
        text += std::string (" ") + nameOf (unit.story);

        if (unit.story == Story::pulled)
            text += ":" + std::to_string (unit.commands) + ":" + std::to_string (unit.backAfterMs);

        if (unit.story == Story::silent)
            text += ":" + std::to_string (unit.commands) + (unit.takenAwayEarly ? ":early" : ":full");

        if (unit.story == Story::stuck)
            text += ":" + std::to_string (unit.commands);

        if (unit.story == Story::reseated)
            text += ":" + std::to_string (unit.backAfterMs);

        // The gap comes last for every story, where readUnit takes it from.
        text += ":" + std::to_string (unit.gapMs);
    }

    return text;
}

std::optional<ConveyorSchedule> ConveyorSchedule::fromText (const std::string& text, std::string& error)
{
    ConveyorSchedule schedule;
    std::istringstream words (text);

    for (std::string word; words >> word;)
    {
        const auto equals = word.find ('=');
        // A missing or malformed number becomes 0, which both settings refuse; "ports=0" then
        // falls through to readUnit, which knows no such story.
        const int value = equals != std::string::npos ? number (word.substr (equals + 1)).value_or (0) : 0;

        if (word.rfind ("ports=", 0) == 0 && value >= 1)
            schedule.ports = value;
        else if (word.rfind ("lines=", 0) == 0 && value >= 1)
            schedule.imageLines = value;
        else if (const auto unit = readUnit (word))
            schedule.units.push_back (*unit);
        else
            return (error = "\"" + word + "\" is no setting and no unit", std::nullopt);
    }

    // Settings alone make no conveyor, while units alone do: ports and lines then keep their
    // defaults.
    if (schedule.units.empty())
        return (error = "no unit", std::nullopt);

    return schedule;
}
