#include "FakeInhibitorServices.h"
#include "core/QuellonUsbIds.h"
#include "engine/SessionRunner.h"
#include "engine/WakeLock.h"
#include "sim/QuellonSim.h"
#include "sim/platform/SimSessionPlatform.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using FakeServices = FakeInhibitorServices::Services;
using Answer = FakeInhibitorServices::Answer;

// The tests hand WakeLock only the reason, so this name has to come from WakeLock itself and must
// match it exactly.
const juce::String applicationName ("VT Quellon Updater");
// Not plain ASCII, so that the text has to cross D-Bus as UTF-8 intact.
const juce::String reason (juce::CharPointer_UTF8 ("Programming the VT Quellon \xe2\x80\x93 do not unplug"));

// A wait for what the fake notices on its own thread; it is seen in a few milliseconds.
constexpr auto generousWait = std::chrono::seconds (20);

// Polls on the calling thread, so the condition may do work of its own, as the session test's does
// when it takes events. It can overrun the limit by one sleep and one call of the condition.
bool becomesTrueWithin (std::chrono::milliseconds limit, const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + limit;

    while (! condition())
    {
        // Looked at only after the condition has failed, so a condition that already holds
        // succeeds even with a limit of zero.
        if (Clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

bool sleepInhibitionReleased (const FakeInhibitorServices& services)
{
    const auto inhibitions = services.getSleepInhibitions();
    // The size is tested first because front() on an empty list is undefined. Two inhibitions also
    // give false, so a wait on this fails if the lock asked logind twice.
    return inhibitions.size() == 1 && inhibitions.front().released;
}

// Long enough for the fake to notice an inhibitor that was closed too early.
void giveTheFakeTimeToNotice()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
}
} // namespace

struct WakeLockOnPrivateBuses : public ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so without the variable no
        // fake gets to claim the services' names on the user's real buses. An unset variable reads
        // as the empty default, which is not "1".
        ASSERT_EQ (juce::SystemStats::getEnvironmentVariable ("QUELLON_PRIVATE_BUSES", {}), "1")
            << "these tests take logind's and the screen saver's names: run them through tests/engine/run_under_private_buses.sh";
    }
};

TEST_F (WakeLockOnPrivateBuses, HoldsSleepAndTheScreenSaverOffWithItsNameAndReason)
{
    FakeInhibitorServices services ({});
    ASSERT_TRUE (services.isServing());

    const WakeLock lock (reason.toStdString());
    // Without this pause, the check below that nothing was released could pass merely because the
    // fake had not yet seen a close.
    giveTheFakeTimeToNotice();

    EXPECT_TRUE (lock.isHeld());

    const auto sleepInhibitions = services.getSleepInhibitions();
    ASSERT_EQ (sleepInhibitions.size(), 1u);
    // logind takes a colon-separated list here: one inhibitor covers both suspending and the idle
    // action. The "block" mode forbids them outright, where "delay" would only postpone sleep.
    EXPECT_EQ (sleepInhibitions[0].what, "sleep:idle");
    EXPECT_EQ (sleepInhibitions[0].who, applicationName);
    EXPECT_EQ (sleepInhibitions[0].why, reason);
    EXPECT_EQ (sleepInhibitions[0].mode, "block");
    EXPECT_FALSE (sleepInhibitions[0].released);

    const auto screenSaverInhibitions = services.getScreenSaverInhibitions();
    ASSERT_EQ (screenSaverInhibitions.size(), 1u);
    EXPECT_EQ (screenSaverInhibitions[0].applicationName, applicationName);
    EXPECT_EQ (screenSaverInhibitions[0].reason, reason);
    EXPECT_TRUE (services.getUnInhibitedCookies().empty());
}

TEST_F (WakeLockOnPrivateBuses, ReleasesBothWhenDestroyed)
{
    FakeInhibitorServices services ({});
    ASSERT_TRUE (services.isServing());

    {
        const WakeLock lock (reason.toStdString());
        ASSERT_TRUE (lock.isHeld());
    }

    EXPECT_TRUE (becomesTrueWithin (generousWait, [&]
                                    { return sleepInhibitionReleased (services); }));

    const auto screenSaverInhibitions = services.getScreenSaverInhibitions();
    ASSERT_EQ (screenSaverInhibitions.size(), 1u);
    // Comparing with a list of one checks two things: the cookie handed back is the one the fake
    // gave out, and it is handed back once.
    EXPECT_EQ (services.getUnInhibitedCookies(), std::vector<juce::uint32> { screenSaverInhibitions[0].cookie });
}

TEST_F (WakeLockOnPrivateBuses, HoldsTheScreenSaverAloneWithoutLogind)
{
    FakeServices offered;
    offered.logind = false;
    FakeInhibitorServices services (offered);
    ASSERT_TRUE (services.isServing());

    {
        const WakeLock lock (reason.toStdString());
        EXPECT_TRUE (lock.isHeld());
        // Looked at while the lock is alive; the cookie count after the scope then belongs to the
        // destructor.
        EXPECT_EQ (services.getScreenSaverInhibitions().size(), 1u);
    }

    EXPECT_EQ (services.getUnInhibitedCookies().size(), 1u);
}

TEST_F (WakeLockOnPrivateBuses, HoldsSleepAloneWithoutAScreenSaver)
{
    FakeServices offered;
    offered.screenSaver = false;
    FakeInhibitorServices services (offered);
    ASSERT_TRUE (services.isServing());

    {
        const WakeLock lock (reason.toStdString());
        giveTheFakeTimeToNotice();
        EXPECT_TRUE (lock.isHeld());
        ASSERT_EQ (services.getSleepInhibitions().size(), 1u);
        EXPECT_FALSE (services.getSleepInhibitions()[0].released);
    }

    EXPECT_TRUE (becomesTrueWithin (generousWait, [&]
                                    { return sleepInhibitionReleased (services); }));
}

TEST_F (WakeLockOnPrivateBuses, HoldsNothingWhenBothRefuse)
{
    FakeServices offered;
    offered.answer = Answer::refuse;
    FakeInhibitorServices services (offered);
    ASSERT_TRUE (services.isServing());

    const WakeLock lock (reason.toStdString());

    EXPECT_FALSE (lock.isHeld());
    // The fake records requests it refuses too. One entry in each list shows that logind's refusal
    // did not keep the lock from asking the screen saver.
    EXPECT_EQ (services.getSleepInhibitions().size(), 1u);
    EXPECT_EQ (services.getScreenSaverInhibitions().size(), 1u);
}

TEST_F (WakeLockOnPrivateBuses, GivesUpOnServicesThatNeverAnswer)
{
    FakeServices offered;
    offered.answer = Answer::ignore;
    FakeInhibitorServices services (offered);
    ASSERT_TRUE (services.isServing());

    // Neither call is answered: each one's time-out lets the lock go on, to the second service
    // and then out of its constructor. Without it, the first call would wait forever.
    std::optional<WakeLock> lock;
    lock.emplace (reason.toStdString());

    EXPECT_FALSE (lock->isHeld());
    EXPECT_EQ (services.getSleepInhibitions().size(), 1u);
    EXPECT_EQ (services.getScreenSaverInhibitions().size(), 1u);

    // Destroyed by hand so that the destructor's effect can be checked. No cookie ever arrived, so
    // there is none to give back.
    lock.reset();
    EXPECT_TRUE (services.getUnInhibitedCookies().empty());
}

/** Points both bus addresses somewhere else for one test, and back afterwards. */
struct WakeLockWithoutBuses : public ::testing::Test
{
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("wake-lock-test", {}, false);
        ASSERT_TRUE (folder.createDirectory());
    }

    // GoogleTest runs this even after a failed assertion in SetUp or the test, so the changed
    // addresses do not leak into later tests in the process.
    void TearDown() override
    {
        restore ("DBUS_SYSTEM_BUS_ADDRESS", savedSystemBus);
        restore ("DBUS_SESSION_BUS_ADDRESS", savedSessionBus);

        if (silentSocket >= 0)
            ::close (silentSocket);

        folder.deleteRecursively();
    }

    // Has to be called before the lock is built, since the lock looks for its buses in its
    // constructor.
    void pointBothBusesAt (const juce::File& socketFile)
    {
        const auto address = "unix:path=" + socketFile.getFullPathName();
        ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.toRawUTF8(), 1);
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);
    }

    // Connections are accepted into its backlog, and never read or answered.
    bool listenWithoutAnswering (const juce::File& socketFile)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The path must fit sun_path, 108 bytes on Linux with its terminator: copyToUTF8 cuts off
        // the rest, and the socket would then not be where pointBothBusesAt says.
        socketFile.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));

        // Non-blocking for the sake of connectionsWaiting, whose last accept4 must return at once
        // when the backlog is empty. The descriptor is kept in the member even if bind or listen
        // fails, so TearDown still closes it.
        silentSocket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        return silentSocket >= 0
               && ::bind (silentSocket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
               && ::listen (silentSocket, 8) == 0;
    }

    static std::optional<std::string> saved (const char* name)
    {
        // The text is copied because a later setenv may invalidate the pointer from getenv. An
        // unset variable becomes nullopt, distinct from one set to an empty string, so restore can
        // unset it again.
        const char* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    /** The connections made to the silent socket so far, taken from its backlog. */
    int connectionsWaiting()
    {
        int count = 0;

        // Accepting empties the backlog, so a second call counts only newer connections. With two
        // queued, accept4 succeeds twice, fails on the third try and leaves count at 2. A client
        // that has already given up is still counted.
        for (int connection; (connection = ::accept4 (silentSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; ++count)
            ::close (connection);

        return count;
    }

    // Initialised as the fixture is constructed, before any test body can redirect the addresses.
    const std::optional<std::string> savedSystemBus = saved ("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> savedSessionBus = saved ("DBUS_SESSION_BUS_ADDRESS");
    juce::File folder;
    int silentSocket = -1;
};

TEST_F (WakeLockWithoutBuses, HoldsNothingWhenNoBusIsThere)
{
    pointBothBusesAt (folder.getChildFile ("no-bus-here"));

    std::optional<WakeLock> lock;
    lock.emplace (reason.toStdString());

    EXPECT_FALSE (lock->isHeld());
}

TEST_F (WakeLockWithoutBuses, GivesUpOnABusThatNeverAnswers)
{
    const auto socketFile = folder.getChildFile ("silent-bus");
    ASSERT_TRUE (listenWithoutAnswering (socketFile));
    pointBothBusesAt (socketFile);

    // The first bus never authenticates the connection; its time-out is what lets the lock
    // go on to the second, which connects to the same silent socket.
    std::optional<WakeLock> lock;
    lock.emplace (reason.toStdString());

    EXPECT_FALSE (lock->isHeld());
    // One connection for the system bus and one for the session bus: a lock that gave up after the
    // first would leave 1.
    EXPECT_EQ (connectionsWaiting(), 2);
}

namespace
{
/** Notes how far a session has come, as a front end would be told. */
struct ProgressWatcher
{
    // Has to be called repeatedly, as each call sees only the events taken then. The frame count
    // is that of the latest progress event, while ended stays true once set.
    void takeFrom (SessionRunner& runner)
    {
        for (const auto& event : runner.takeEvents())
        {
            if (const auto* made = std::get_if<ProgressMade> (&event))
                framesConfirmed = made->progress.framesConfirmed;

            ended = ended || std::holds_alternative<SessionFinished> (event) || std::holds_alternative<SessionFailure> (event);
        }
    }

    int framesConfirmed = 0;
    bool ended = false;
};
} // namespace

// What the engine does with the lock: a session holds the machine awake while it programs
// the device, for the reason its program gave, and lets go as soon as it is done with it.
TEST_F (WakeLockOnPrivateBuses, IsHeldByASessionWhileItProgramsTheDevice)
{
    FakeInhibitorServices services ({});
    ASSERT_TRUE (services.isServing());

    QuellonSim::Config config;
    config.devices[0].startInBootloader = true;
    config.eraseMs = 10;
    QuellonSim::reset (config);

    ProgressWatcher watcher;
    auto client = std::make_unique<SessionRunner> (SimSessionPlatform::factory (reason.toStdString())(), UnitChoice {}, nullptr);

    becomesTrueWithin (generousWait, [&]
                       {
                           watcher.takeFrom (*client);
                           return watcher.framesConfirmed >= 100 || watcher.ended; });

    ASSERT_GE (watcher.framesConfirmed, 100);
    ASSERT_EQ (services.getSleepInhibitions().size(), 1u);
    EXPECT_FALSE (services.getSleepInhibitions().front().released);
    EXPECT_EQ (services.getSleepInhibitions().front().why, reason); // the program's words, as its main gave them
    ASSERT_EQ (services.getScreenSaverInhibitions().size(), 1u);
    EXPECT_TRUE (services.getUnInhibitedCookies().empty());

    client.reset(); // as closing the window does, mid-update
    EXPECT_TRUE (becomesTrueWithin (generousWait, [&]
                                    { return sleepInhibitionReleased (services); }));
    EXPECT_EQ (services.getUnInhibitedCookies(), (std::vector<juce::uint32> { services.getScreenSaverInhibitions().front().cookie }));
}
