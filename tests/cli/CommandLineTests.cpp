// quellon-update, run as a person or a script would: the demo program (the real command line
// linked with the simulated Quellon) in a process of its own, with no display.

#include "DemoProcess.h"
#include "sim/QuellonSim.h"

#include <BinaryData.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Run
{
    int exitCode = -1;
    std::string out, err;
    double seconds = 0.0;
};

/** A folder of its own for each case: the simulated flash dumps and state land there. */
class Scratch
{
public:
    Scratch()
        : folder (fs::temp_directory_path() / ("quellon-cli-" + std::to_string (::getpid()) + "-" + std::to_string (counter++)))
    {
        fs::remove_all (folder);
        fs::create_directories (folder);
    }

    ~Scratch() { fs::remove_all (folder); }

    std::string dump (int device = 0) const { return (folder / (device == 0 ? "flash.dump" : "flash.dump." + std::to_string (device))).string(); }
    std::string state() const { return (folder / "sim.state").string(); }

    /** The simulated devices write their flash here at exit, and keep their state across runs. */
    DemoProcess::Environment simulation (DemoProcess::Environment settings = {}) const
    {
        settings["QUELLON_SIM_DUMP"] = dump();
        settings["QUELLON_SIM_STATE"] = state();
        settings.emplace ("QUELLON_SIM_ERASE_MS", "200");
        return settings;
    }

private:
    static inline int counter = 0;
    fs::path folder;
};

Run run (const std::vector<std::string>& arguments, const DemoProcess::Environment& environment, std::chrono::milliseconds timeout = 90s)
{
    DemoProcess process (QUELLON_UPDATE_DEMO, arguments, environment);
    Run result;
    result.exitCode = process.waitForExit (timeout);
    result.out = process.out();
    result.err = process.err();
    result.seconds = process.secondsRunning();
    return result;
}

std::string readFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

const std::string& imageDump()
{
    static const auto dump = QuellonSim::formatDump (QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize)));
    return dump;
}

bool contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

/** The "Programming: N %" lines of a plain run, in order. */
std::vector<int> progressPercents (const std::string& out)
{
    std::vector<int> percents;
    std::istringstream lines (out);

    for (std::string line; std::getline (lines, line);)
        if (line.rfind ("Programming: ", 0) == 0)
            percents.push_back (std::stoi (line.substr (13)));

    return percents;
}

std::vector<juce::var> jsonLines (const std::string& out)
{
    std::vector<juce::var> objects;
    std::istringstream lines (out);

    for (std::string line; std::getline (lines, line);)
    {
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (line.c_str()), parsed).wasOk()) << line;
        objects.push_back (parsed);
    }

    return objects;
}

struct CommandLineCase
{
    const char* name;
    std::function<void (const Scratch&)> check;
};

void expectUpdated (const Run& result, const Scratch& scratch, int device = 0)
{
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (contains (result.out, "The Quellon is up to date")) << result.out;
    EXPECT_TRUE (readFile (scratch.dump (device)) == imageDump()) << "device " << device << "'s flash is not the image";
}

const CommandLineCase cases[] = {
    { "UpdatesTheOneQuellon",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation());
          expectUpdated (result, scratch);
          EXPECT_TRUE (contains (result.out, "Switching to the bootloader\nChecking the device\nErasing\nProgramming\n"));
          EXPECT_EQ (progressPercents (result.out), (std::vector<int> { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }));
          EXPECT_TRUE (contains (result.out, "Programming: 100 % (13386/13386 frames)\nStarting the new firmware\n"));
          EXPECT_TRUE (result.err.empty()) << result.err;
      } },

    { "ProgramsAQuellonLeftInItsBootloader",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation ({ { "QUELLON_SIM_START_IN_BOOTLOADER", "1" } }));
          expectUpdated (result, scratch);
          EXPECT_FALSE (contains (result.out, "Switching")) << result.out;
      } },

    { "NoQuellon",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation ({ { "QUELLON_SIM_NO_DEVICE", "1" } }));
          EXPECT_EQ (result.exitCode, 3);
          EXPECT_LT (result.seconds, 2.0);
          EXPECT_TRUE (contains (result.err, "No Quellon found")) << result.err;
      } },

    { "QuellonThisUserMayNotOpen",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation ({ { "QUELLON_SIM_ACCESS_DENIED", "1" } }));
          EXPECT_EQ (result.exitCode, 3);
          EXPECT_TRUE (contains (result.err, "may not open it")) << result.err;
          EXPECT_TRUE (contains (result.err, "sudo packaging/linux/install-udev-rule.sh")) << result.err;
      } },

    { "TwoQuellonsAndNoChoiceTouchesNeither",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation ({ { "QUELLON_SIM_DEVICES", "2" } }));
          EXPECT_EQ (result.exitCode, 4);
          EXPECT_TRUE (contains (result.out, "quellon-sim:hidraw0") && contains (result.out, "quellon-sim:hidraw1")) << result.out;
          EXPECT_TRUE (contains (result.err, "--device")) << result.err;
          EXPECT_TRUE (readFile (scratch.dump (0)).empty());
          EXPECT_TRUE (readFile (scratch.dump (1)).empty());
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 application")) << readFile (scratch.state());
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 1 application")) << readFile (scratch.state());
      } },

    { "DeviceChoosesTheSecond",
      [] (const Scratch& scratch)
      {
          const auto result = run ({ "--device", "quellon-sim:hidraw1" }, scratch.simulation ({ { "QUELLON_SIM_DEVICES", "2" } }));
          expectUpdated (result, scratch, 1);
          EXPECT_TRUE (readFile (scratch.dump (0)).empty());
          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 application")) << readFile (scratch.state());
      } },

    { "WaitsForAQuellonToBePluggedIn",
      [] (const Scratch& scratch)
      {
          const auto result = run ({ "--wait", "10" }, scratch.simulation ({ { "QUELLON_SIM_APPEAR_AFTER_MS", "2000" } }));
          expectUpdated (result, scratch);
          EXPECT_TRUE (contains (result.out, "Waiting up to 10 s")) << result.out;
      } },

    { "UnpluggedWhileProgramming",
      [] (const Scratch& scratch)
      {
          const auto result = run ({}, scratch.simulation ({ { "QUELLON_SIM_UNPLUG_AFTER", "500" } }));
          EXPECT_EQ (result.exitCode, 1);
          EXPECT_TRUE (contains (result.err, "disconnected during the update")) << result.err;
      } },

    { "ListsEveryQuellon",
      [] (const Scratch& scratch)
      {
          const auto environment = scratch.simulation ({ { "QUELLON_SIM_DEVICES", "2" } });
          const auto plain = run ({ "--list" }, environment);
          EXPECT_EQ (plain.exitCode, 0);
          EXPECT_EQ (plain.out, "application  quellon-sim:hidraw0  serial QSIM1000  \"Quellon\"\n"
                                "application  quellon-sim:hidraw1  serial QSIM1001  \"Quellon\"\n");

          const auto json = run ({ "--list", "--json" }, environment);
          EXPECT_EQ (json.exitCode, 0);
          const auto objects = jsonLines (json.out);
          ASSERT_EQ (objects.size(), 3u); // two devices, then the result
          EXPECT_EQ (objects[1]["event"].toString(), "device");
          EXPECT_EQ (objects[1]["mode"].toString(), "application");
          EXPECT_EQ (objects[1]["path"].toString(), "quellon-sim:hidraw1");
          EXPECT_EQ (objects[1]["serialNumber"].toString(), "QSIM1001");
          EXPECT_EQ (objects[1]["product"].toString(), "Quellon");
          EXPECT_TRUE ((bool) objects[1]["accessible"]);
          EXPECT_EQ ((int) objects[2]["exitCode"], 0);

          EXPECT_EQ (run ({ "--list" }, scratch.simulation ({ { "QUELLON_SIM_NO_DEVICE", "1" } })).exitCode, 3);
      } },

    { "JsonEventsCarryTheDocumentedFields",
      [] (const Scratch& scratch)
      {
          const auto result = run ({ "--json" }, scratch.simulation());
          expectUpdated (result, scratch);

          juce::StringArray events, steps;
          int lastPercent = -1;

          for (const auto& object : jsonLines (result.out))
          {
              events.addIfNotAlreadyThere (object["event"].toString());

              if (object["event"] == "step")
                  steps.add (object["step"].toString());

              if (object["event"] == "progress")
              {
                  EXPECT_GT ((int) object["percent"], lastPercent);
                  lastPercent = object["percent"];
                  EXPECT_EQ ((int) object["framesTotal"], 13386);
                  EXPECT_TRUE (object.hasProperty ("framesDone"));
              }

              if (object["event"] == "result")
              {
                  EXPECT_EQ ((int) object["exitCode"], 0);
                  EXPECT_EQ (object["result"].toString(), "updated");
                  EXPECT_GT ((double) object["seconds"], 5.0);
                  EXPECT_TRUE (object["message"].toString().isNotEmpty());
              }
          }

          EXPECT_EQ (events, (juce::StringArray { "device", "status", "step", "progress", "result" }));
          EXPECT_EQ (steps, (juce::StringArray { "enteringBootloader", "checking", "erasing", "programming", "startingFirmware" }));
          EXPECT_EQ (lastPercent, 100);
      } },

    { "InterruptedWhileProgrammingThenResumed",
      [] (const Scratch& scratch)
      {
          {
              DemoProcess first (QUELLON_UPDATE_DEMO, {}, scratch.simulation());
              ASSERT_TRUE (first.waitForOutput ([] (const std::string& out)
                                                { return contains (out, "Programming: 20 %"); },
                                                60s));
              first.sendSignal (SIGINT);
              EXPECT_EQ (first.waitForExit (20s), 130);
              EXPECT_TRUE (contains (first.err(), "run quellon-update again")) << first.err();
          }

          EXPECT_TRUE (contains (readFile (scratch.state()), "device 0 bootloader")) << readFile (scratch.state());
          EXPECT_FALSE (readFile (scratch.dump()) == imageDump());

          expectUpdated (run ({}, scratch.simulation()), scratch);
      } },

    { "MakesNoSenseOfUnknownArguments",
      [] (const Scratch& scratch)
      {
          for (const auto& arguments : std::vector<std::vector<std::string>> { { "--frobnicate" }, { "update" }, { "--wait", "soon" }, { "--wait", "-1" }, { "--wait", "nan" }, { "--device" }, { "--device", "\xff\xfe" }, { "--list", "--device", "x" } })
          {
              const auto result = run (arguments, scratch.simulation());
              EXPECT_EQ (result.exitCode, 2) << arguments[0];
              EXPECT_TRUE (contains (result.err, "--help")) << result.err;
              EXPECT_TRUE (result.out.empty()) << result.out;
          }

          EXPECT_TRUE (readFile (scratch.dump()).empty());
      } },
};

void PrintTo (const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public testing::TestWithParam<CommandLineCase>
{
};
} // namespace

TEST_P (CommandLine, RunsAsDocumented)
{
    Scratch scratch;
    GetParam().check (scratch);
}

INSTANTIATE_TEST_SUITE_P (DemoRuns, CommandLine, testing::ValuesIn (cases), [] (const auto& info)
                          { return std::string (info.param.name); });
