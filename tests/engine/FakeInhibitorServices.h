#pragma once

#include <juce_core/juce_core.h>
#include <vector>

struct DBusConnection;
struct DBusMessage;

/**
    Stands in for logind on the system bus and for the desktop's screen saver on the
    session bus: owns their names, answers Inhibit and UnInhibit on a thread of its own,
    and records what it was asked.

    logind's inhibitor is the write end of a pipe; the fake keeps the read end and notes
    the inhibition as released once every copy of the write end has been closed.
*/
class FakeInhibitorServices : private juce::Thread
{
public:
    enum class Answer
    {
        grant,
        refuse,
        ignore
    };

    struct Services
    {
        bool logind = true;
        bool screenSaver = true;
        Answer answer = Answer::grant;
    };

    struct SleepInhibition
    {
        juce::String what, who, why, mode;
        bool released = false;
    };

    struct ScreenSaverInhibition
    {
        juce::String applicationName, reason;
        juce::uint32 cookie = 0;
    };

    /** Connects to the buses named by DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS. */
    explicit FakeInhibitorServices (Services services);
    ~FakeInhibitorServices() override;

    /** True when it is connected and owns every name it was asked to. */
    bool isServing() const noexcept { return serving; }

    std::vector<SleepInhibition> getSleepInhibitions() const;
    std::vector<ScreenSaverInhibition> getScreenSaverInhibitions() const;
    std::vector<juce::uint32> getUnInhibitedCookies() const;

private:
    void run() override;
    void serve (DBusConnection* connection);
    void answer (DBusConnection* connection, DBusMessage* request);
    void answerLogindInhibit (DBusConnection* connection, DBusMessage* request);
    void answerScreenSaverInhibit (DBusConnection* connection, DBusMessage* request);
    void answerScreenSaverUnInhibit (DBusConnection* connection, DBusMessage* request);
    void noteClosedInhibitors();

    const Services services;
    DBusConnection* systemBus = nullptr;
    DBusConnection* sessionBus = nullptr;
    bool serving = false;

    juce::CriticalSection lock;
    std::vector<SleepInhibition> sleepInhibitions;
    std::vector<int> inhibitorReadEnds; // one for each sleep inhibition, -1 when none is open
    std::vector<ScreenSaverInhibition> screenSaverInhibitions;
    std::vector<juce::uint32> unInhibitedCookies;
    juce::uint32 nextCookie = 4242;

    JUCE_DECLARE_NON_COPYABLE (FakeInhibitorServices)
};
