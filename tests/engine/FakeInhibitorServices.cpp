/*
 * Plays both D-Bus services on one thread and lists the well-formed inhibit requests for the test
 * to read. The constructor connects and claims the names, and starts the thread only if all of
 * that worked. Each round of run() serves the system bus, then the session bus, then looks for
 * pipes the caller has closed. answer() picks a handler, which records first and replies
 * afterwards. The lists are shared with the test's thread under one lock.
 */
#include "FakeInhibitorServices.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
const char* const logindName = "org.freedesktop.login1";
const char* const screenSaverName = "org.freedesktop.ScreenSaver";

DBusConnection* connectTo (DBusBusType bus)
{
    // A private connection is shared with no other libdbus user in this process, so the fake may
    // close it itself.
    auto* connection = dbus_bus_get_private (bus, nullptr);

    // libdbus would end the whole test program when the bus goes away.
    if (connection != nullptr)
        dbus_connection_set_exit_on_disconnect (connection, FALSE);

    return connection;
}

// Without queueing, a name that somebody else holds is refused at once, and this returns false, as
// it does for a null connection.
bool own (DBusConnection* connection, const char* name)
{
    return connection != nullptr
           && dbus_bus_request_name (connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

void disconnect (DBusConnection* connection)
{
    if (connection == nullptr)
        return;

    dbus_connection_close (connection);
    dbus_connection_unref (connection);
}

// Takes over the caller's reference, so the message must not be used afterwards. Null, which
// libdbus returns when out of memory, is skipped.
void send (DBusConnection* connection, DBusMessage* message)
{
    if (message == nullptr)
        return;

    dbus_connection_send (connection, message, nullptr);
    dbus_connection_flush (connection);
    dbus_message_unref (message);
}

void replyWithError (DBusConnection* connection, DBusMessage* request, const char* errorName)
{
    send (connection, dbus_message_new_error (request, errorName, "refused by the test"));
}

// The time-out of 0 makes this a look, not a wait. The kernel reports POLLHUP on a read end once
// no write end is open, whether or not events asks for it.
bool isClosedForWriting (int readEnd)
{
    pollfd watched { readEnd, POLLIN, 0 };
    return poll (&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}
} // namespace

FakeInhibitorServices::FakeInhibitorServices (Services servicesToOffer)
    : juce::Thread ("Fake inhibitor services"),
      services (servicesToOffer)
{
    systemBus = connectTo (DBUS_BUS_SYSTEM);
    sessionBus = connectTo (DBUS_BUS_SESSION);
    // Both buses must be reachable even if only one service is offered. The result is settled
    // before the thread starts and stays as it is, so isServing() needs no lock.
    serving = systemBus != nullptr && sessionBus != nullptr
              && (! services.logind || own (systemBus, logindName))
              && (! services.screenSaver || own (sessionBus, screenSaverName));

    if (serving)
        startThread();
}

FakeInhibitorServices::~FakeInhibitorServices()
{
    // The thread uses the connections and the read ends, so it has to stop before they are closed.
    stopThread (2000);
    disconnect (systemBus);
    disconnect (sessionBus);

    for (auto readEnd : inhibitorReadEnds)
        if (readEnd >= 0)
            ::close (readEnd);
}

std::vector<FakeInhibitorServices::SleepInhibition> FakeInhibitorServices::getSleepInhibitions() const
{
    const juce::ScopedLock sl (lock);
    return sleepInhibitions;
}

std::vector<FakeInhibitorServices::ScreenSaverInhibition> FakeInhibitorServices::getScreenSaverInhibitions() const
{
    const juce::ScopedLock sl (lock);
    return screenSaverInhibitions;
}

std::vector<juce::uint32> FakeInhibitorServices::getUnInhibitedCookies() const
{
    const juce::ScopedLock sl (lock);
    return unInhibitedCookies;
}

void FakeInhibitorServices::run()
{
    while (! threadShouldExit())
    {
        serve (systemBus);
        serve (sessionBus);
        noteClosedInhibitors();
    }
}

void FakeInhibitorServices::serve (DBusConnection* connection)
{
    // Waits up to 10 ms for traffic, so an idle round over both buses takes about 20 ms. That is
    // how soon a closed inhibitor or a request to stop is noticed.
    dbus_connection_read_write (connection, 10);

    while (auto* request = dbus_connection_pop_message (connection))
    {
        answer (connection, request);
        dbus_message_unref (request);
    }
}

void FakeInhibitorServices::answer (DBusConnection* connection, DBusMessage* request)
{
    if (dbus_message_get_type (request) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return; // the bus's own signals, such as NameAcquired

    // Path, interface and member must all match; other calls get an error, which spares the caller
    // its reply time-out.
    if (dbus_message_has_path (request, "/org/freedesktop/login1") && dbus_message_is_method_call (request, "org.freedesktop.login1.Manager", "Inhibit"))
        answerLogindInhibit (connection, request);
    else if (dbus_message_has_path (request, "/org/freedesktop/ScreenSaver") && dbus_message_is_method_call (request, screenSaverName, "Inhibit"))
        answerScreenSaverInhibit (connection, request);
    else if (dbus_message_has_path (request, "/org/freedesktop/ScreenSaver") && dbus_message_is_method_call (request, screenSaverName, "UnInhibit"))
        answerScreenSaverUnInhibit (connection, request);
    else
        replyWithError (connection, request, DBUS_ERROR_UNKNOWN_METHOD);
}

void FakeInhibitorServices::answerLogindInhibit (DBusConnection* connection, DBusMessage* request)
{
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;

    if (! dbus_message_get_args (request, nullptr, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID))
        return replyWithError (connection, request, DBUS_ERROR_INVALID_ARGS);

    int pipeEnds[2] = { -1, -1 };
    // A pipe is made only when granting; otherwise both ends stay -1. O_CLOEXEC keeps a program
    // started meanwhile from inheriting the write end, which would hide the release.
    const bool grants = services.answer == Answer::grant && pipe2 (pipeEnds, O_CLOEXEC) == 0;

    {
        // Recorded before the reply, so a caller that has its answer finds the request listed.
        // Both lists grow together, even by a read end of -1, because noteClosedInhibitors() pairs
        // them by index.
        const juce::ScopedLock sl (lock);
        sleepInhibitions.push_back ({ juce::String::fromUTF8 (what), juce::String::fromUTF8 (who), juce::String::fromUTF8 (why), juce::String::fromUTF8 (mode) });
        inhibitorReadEnds.push_back (pipeEnds[0]);
    }

    if (services.answer == Answer::refuse)
        return replyWithError (connection, request, DBUS_ERROR_ACCESS_DENIED);

    if (! grants)
        return;

    // The reply carries its own copy of the write end: from here on only the caller holds one.
    auto* reply = dbus_message_new_method_return (request);
    dbus_message_append_args (reply, DBUS_TYPE_UNIX_FD, &pipeEnds[1], DBUS_TYPE_INVALID);
    ::close (pipeEnds[1]);
    send (connection, reply);
}

void FakeInhibitorServices::answerScreenSaverInhibit (DBusConnection* connection, DBusMessage* request)
{
    const char *applicationName = nullptr, *reason = nullptr;

    if (! dbus_message_get_args (request, nullptr, DBUS_TYPE_STRING, &applicationName, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID))
        return replyWithError (connection, request, DBUS_ERROR_INVALID_ARGS);

    dbus_uint32_t cookie = 0;

    {
        const juce::ScopedLock sl (lock);
        // The first granted cookie is 4242, the next 4243. A refused or ignored request is listed
        // with 0 and uses up no number.
        cookie = services.answer == Answer::grant ? nextCookie++ : 0;
        screenSaverInhibitions.push_back ({ juce::String::fromUTF8 (applicationName), juce::String::fromUTF8 (reason), cookie });
    }

    if (services.answer == Answer::refuse)
        return replyWithError (connection, request, DBUS_ERROR_ACCESS_DENIED);

    if (services.answer == Answer::ignore)
        return;

    auto* reply = dbus_message_new_method_return (request);
    dbus_message_append_args (reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    send (connection, reply);
}

// Notes the cookie without checking that it was handed out, and confirms the call whatever
// services.answer says.
void FakeInhibitorServices::answerScreenSaverUnInhibit (DBusConnection* connection, DBusMessage* request)
{
    dbus_uint32_t cookie = 0;

    if (! dbus_message_get_args (request, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID))
        return replyWithError (connection, request, DBUS_ERROR_INVALID_ARGS);

    {
        const juce::ScopedLock sl (lock);
        unInhibitedCookies.push_back (cookie);
    }

    send (connection, dbus_message_new_method_return (request));
}

void FakeInhibitorServices::noteClosedInhibitors()
{
    const juce::ScopedLock sl (lock);

    for (size_t i = 0; i < inhibitorReadEnds.size(); ++i)
    {
        if (inhibitorReadEnds[i] >= 0 && isClosedForWriting (inhibitorReadEnds[i]))
        {
            ::close (inhibitorReadEnds[i]);
            // The slot stays so that the indexes still match, and -1 keeps the descriptor from
            // being closed again here or in the destructor.
            inhibitorReadEnds[i] = -1;
            sleepInhibitions[i].released = true;
        }
    }
}
