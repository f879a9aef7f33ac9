#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

/**
    One run of a program in a process of its own, with the environment it is given
    (and no DISPLAY), its standard output and error collected as it runs.
*/
class DemoProcess
{
public:
    using Environment = std::map<std::string, std::string>;

    /** With terminalColumns above 0, standard output is a terminal that many columns wide. */
    DemoProcess (const std::string& program, const std::vector<std::string>& arguments, const Environment& environment, int terminalColumns = 0);
    ~DemoProcess();

    /** Collects output until the condition holds on what has been written so far, or the time is up. */
    bool waitForOutput (const std::function<bool (const std::string& out)>& condition, std::chrono::milliseconds timeout);

    /** Collects output until the process ends; its exit status, 124 if it did not end in time. */
    int waitForExit (std::chrono::milliseconds timeout);

    void sendSignal (int signal);

    /** Stops reading: what the program writes from now on goes nowhere, as after a hang-up. */
    void closeOutput();

    const std::string& out() const noexcept { return stdoutText; }
    const std::string& err() const noexcept { return stderrText; }

private:
    /** A terminal for standard output: the parent's end in stdoutPipe, the program's end returned. */
    int openTerminal (int columns);

    /** Reads whatever is waiting on either pipe, waiting at most timeout for something. */
    void collect (std::chrono::milliseconds timeout);

    int pid = -1;
    int stdoutPipe = -1, stderrPipe = -1;
    std::string stdoutText, stderrText;
    int exitStatus = -1;
};
