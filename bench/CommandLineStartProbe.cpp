// What `quellon-update --list --json` does at start-up, on the standard library alone: the
// real platform, its HID support check, one scan opening each unit, and the same JSON lines,
// with a standard thread parked on a condition variable where the program runs JUCE's message
// loop. CommandLineStartBench launches it beside quellon-update, to tell what the command line
// would gain without JUCE.
//
// Its JSON is written by nlohmann::json when the build finds it, as a port would; otherwise by
// a few lines of escaping. Both exist because the package (nlohmann-json3-dev) is not among
// what the scripts install, and the benchmarks must build wherever the programs do.
#include "engine/HidSessionPlatform.h"
#include "words/WakeWords.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if QUELLON_PROBE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace
{
/** A number as the command line writes it: at most three decimals, no trailing zeros. */
std::string numberText (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3f", value);
    std::string written (text);
    written.erase (written.find_last_not_of ('0') + 1);

    if (written.back() == '.')
        written.pop_back();

    return written;
}

#if QUELLON_PROBE_NLOHMANN_JSON
using JsonObject = nlohmann::ordered_json;

template <typename Value>
void setField (JsonObject& object, const char* key, const Value& value)
{
    object[key] = value;
}

/** One line, with the command line's spacing and numbers. */
std::string lineOf (const JsonObject& object)
{
    std::string line;

    for (const auto& [key, value] : object.items())
    {
        line += line.empty() ? "{" : ", ";
        line += JsonObject (key).dump() + ": ";
        line += value.is_object() ? lineOf (value) : value.is_number_float() ? numberText (value.get<double>())
                                                                             : value.dump();
    }

    return line + "}";
}
#else
/** The fields in order, each value already written as JSON. */
using JsonObject = std::vector<std::pair<std::string, std::string>>;

std::string lineOf (const JsonObject& object)
{
    std::string line;

    for (const auto& [key, value] : object)
        line += (line.empty() ? "{\"" : ", \"") + key + "\": " + value;

    return line + "}";
}

std::string valueText (const char* text)
{
    std::string quoted = "\"";

    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == '"' || *c == '\\')
            quoted += std::string ("\\") + *c;
        else if ((unsigned char) *c < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) *c);
            quoted += escaped;
        }
        else
            quoted += *c;
    }

    return quoted + "\"";
}

std::string valueText (const std::string& text) { return valueText (text.c_str()); }
std::string valueText (bool value) { return value ? "true" : "false"; }
std::string valueText (int value) { return std::to_string (value); }
std::string valueText (double value) { return numberText (value); }
std::string valueText (const JsonObject& object) { return lineOf (object); }

template <typename Value>
void setField (JsonObject& object, const char* key, const Value& value)
{
    object.emplace_back (key, valueText (value));
}
#endif

JsonObject unitObject (const FoundUnit& quellon)
{
    JsonObject object;
    setField (object, "location", quellon.location);
    setField (object, "path", quellon.path);
    setField (object, "serialNumber", quellon.serialNumber);
    setField (object, "accessible", quellon.canBeOpened);
    return object;
}

JsonObject deviceEvent (const FoundUnit& quellon)
{
    JsonObject object;
    setField (object, "event", "device");
    setField (object, "unit", unitObject (quellon));
    setField (object, "mode", quellon.inBootloader ? "bootloader" : "application");
    setField (object, "release", quellon.releaseNumber);
    setField (object, "product", quellon.productName);
    return object;
}

JsonObject resultEvent (int exitCode, const char* result, const std::string& message, double seconds)
{
    JsonObject object;
    setField (object, "event", "result");
    setField (object, "exitCode", exitCode);
    setField (object, "result", result);
    setField (object, "message", message);
    setField (object, "seconds", std::round (seconds * 10.0) / 10.0);
    return object;
}

/** A thread that waits for work until told to stop, as a message loop on the standard library would. */
class IdleLoop
{
public:
    IdleLoop() : thread ([this]
                         { waitUntilStopped(); }) {}

    ~IdleLoop()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    IdleLoop (const IdleLoop&) = delete;
    IdleLoop& operator= (const IdleLoop&) = delete;

private:
    void waitUntilStopped()
    {
        std::unique_lock<std::mutex> lock (mutex);
        wake.wait (lock, [this]
                   { return stopping; });
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

double secondsSince (std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
}

/** The closing result event, and a failure's message on standard error too, as the command line writes them. */
int finish (int exitCode, const char* result, const std::string& message, double seconds)
{
    std::cout << lineOf (resultEvent (exitCode, result, message, seconds)) << std::endl;

    if (exitCode != 0)
        std::cerr << "quellon-update: " << message << std::endl;

    return exitCode;
}

int list()
{
    const auto started = std::chrono::steady_clock::now();
    const auto platform = std::make_unique<HidSessionPlatform> (WakeWords::updating);

    if (const auto problem = platform->hidSupportProblem())
        return finish (6, "systemProblem", "The system's USB HID support could not be started (" + *problem + ").", secondsSince (started));

    const auto found = platform->scanOpening();

    for (const auto& quellon : found)
        std::cout << lineOf (deviceEvent (quellon)) << std::endl;

    if (found.empty())
        return finish (3, "noQuellon", "No Quellon found.", secondsSince (started));

    return finish (0, "listed", "", secondsSince (started));
}
} // namespace

int main()
{
    const IdleLoop messageLoop;
    return list();
}
