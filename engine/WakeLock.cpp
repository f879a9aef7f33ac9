#include "engine/WakeLock.h"

#ifdef __linux__
#include <chrono>
#include <cstdlib>
#include <dbus/dbus.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

WakeLock::WakeLock (const std::string& reason)
{
    acquire (reason);
}

WakeLock::~WakeLock()
{
    release();
}

#ifdef __linux__

namespace
{
const char* const applicationName = "VT Quellon Updater";

// libdbus waits 25 s for an answer by default; a wedged service must not hold up an update that long.
constexpr std::chrono::milliseconds callTimeout (1000);

using Message = std::unique_ptr<DBusMessage, decltype (&dbus_message_unref)>;

Message newMethodCall (const char* service, const char* object, const char* interface, const char* method)
{
    return Message (dbus_message_new_method_call (service, object, interface, method), &dbus_message_unref);
}

// A reply, or null when the call failed, was refused or timed out.
Message callWithin (DBusConnection* connection, DBusMessage* request)
{
    DBusError error;
    dbus_error_init (&error);
    auto* reply = dbus_connection_send_with_reply_and_block (connection, request, (int) callTimeout.count(), &error);
    dbus_error_free (&error);
    return Message (reply, &dbus_message_unref);
}

// libdbus aborts the program on a string that is not valid UTF-8.
const char* validUtf8OrEmpty (const std::string& text)
{
    return dbus_validate_utf8 (text.c_str(), nullptr) ? text.c_str() : "";
}

/** The variable's value; empty when it is unset. */
std::string environmentVariable (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? value : "";
}

std::string systemBusAddress()
{
    const auto address = environmentVariable ("DBUS_SYSTEM_BUS_ADDRESS");
    return ! address.empty() ? address : "unix:path=/var/run/dbus/system_bus_socket";
}

// No autolaunch: a session bus started just for us would have no screen saver on it.
std::string sessionBusAddress()
{
    const auto address = environmentVariable ("DBUS_SESSION_BUS_ADDRESS");

    if (! address.empty())
        return address;

    const std::filesystem::path runtimeDirectory = environmentVariable ("XDG_RUNTIME_DIR");

    if (! runtimeDirectory.is_absolute())
        return {};

    std::error_code error;
    const auto userBusSocket = (runtimeDirectory / "bus").lexically_normal();
    auto* escapedPath = std::filesystem::exists (userBusSocket, error) ? dbus_address_escape_value (userBusSocket.c_str()) : nullptr;

    if (escapedPath == nullptr)
        return {};

    const auto userBusAddress = "unix:path=" + std::string (escapedPath);
    dbus_free (escapedPath);
    return userBusAddress;
}

// libdbus flushes a call before it starts the call's clock, and nothing can be flushed
// before the connection is authenticated: against a bus that accepts but never answers,
// its blocking calls (dbus_bus_get_private's included) would wait forever.
bool authenticateWithin (DBusConnection* connection, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;

    while (! dbus_connection_get_is_authenticated (connection))
    {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());

        if (remaining.count() <= 0 || ! dbus_connection_get_is_connected (connection))
            return false;

        dbus_connection_read_write (connection, (int) remaining.count());
    }

    return true;
}

// The bus answers nothing else before Hello, which dbus_bus_register would send
// with libdbus's long default time-out.
bool registerOnBus (DBusConnection* connection)
{
    auto hello = newMethodCall (DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");

    if (hello == nullptr)
        return false;

    auto reply = callWithin (connection, hello.get());
    const char* uniqueName = nullptr;

    return reply != nullptr
           && dbus_message_get_args (reply.get(), nullptr, DBUS_TYPE_STRING, &uniqueName, DBUS_TYPE_INVALID)
           && dbus_bus_set_unique_name (connection, uniqueName);
}

void closeConnection (DBusConnection* connection)
{
    dbus_connection_close (connection);
    dbus_connection_unref (connection);
}

// A private connection, so that closing it never cuts off anyone else in the process.
DBusConnection* connectToBus (const std::string& address)
{
    if (address.empty())
        return nullptr;

    auto* connection = dbus_connection_open_private (address.c_str(), nullptr);

    if (connection == nullptr)
        return nullptr;

    if (authenticateWithin (connection, callTimeout) && registerOnBus (connection))
        return connection;

    closeConnection (connection);
    return nullptr;
}

// The descriptor that keeps the inhibition in force, or -1.
int askLogindToBlockSleep (DBusConnection* systemBus, const std::string& reason)
{
    auto request = newMethodCall ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit");
    const char* what = "sleep:idle";
    const char* who = applicationName;
    const char* why = validUtf8OrEmpty (reason);
    const char* mode = "block";

    if (request == nullptr
        || ! dbus_message_append_args (request.get(), DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID))
        return -1;

    auto reply = callWithin (systemBus, request.get());
    int inhibitor = -1;

    if (reply == nullptr || ! dbus_message_get_args (reply.get(), nullptr, DBUS_TYPE_UNIX_FD, &inhibitor, DBUS_TYPE_INVALID))
        return -1;

    return inhibitor;
}

int inhibitSleep (const std::string& reason)
{
    auto* systemBus = connectToBus (systemBusAddress());

    if (systemBus == nullptr)
        return -1;

    const auto inhibitor = askLogindToBlockSleep (systemBus, reason);
    // The inhibition belongs to the descriptor, not to the connection.
    closeConnection (systemBus);
    return inhibitor;
}

std::optional<std::uint32_t> askScreenSaverToWait (DBusConnection* sessionBus, const std::string& reason)
{
    auto request = newMethodCall ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit");
    const char* application = applicationName;
    const char* why = validUtf8OrEmpty (reason);

    if (request == nullptr
        || ! dbus_message_append_args (request.get(), DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID))
        return std::nullopt;

    auto reply = callWithin (sessionBus, request.get());
    dbus_uint32_t cookie = 0;

    if (reply == nullptr || ! dbus_message_get_args (reply.get(), nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID))
        return std::nullopt;

    return cookie;
}

// The connection that holds the inhibition, with its cookie; null when nothing is held.
DBusConnection* inhibitScreenSaver (const std::string& reason, std::uint32_t& cookie)
{
    auto* sessionBus = connectToBus (sessionBusAddress());

    if (sessionBus == nullptr)
        return nullptr;

    if (const auto grantedCookie = askScreenSaverToWait (sessionBus, reason))
    {
        cookie = *grantedCookie;
        return sessionBus;
    }

    // A screen saver that answers after the time-out forgets the inhibition when the connection goes.
    closeConnection (sessionBus);
    return nullptr;
}

void releaseScreenSaver (DBusConnection* sessionBus, std::uint32_t cookie)
{
    auto request = newMethodCall ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit");
    dbus_uint32_t cookieArgument = cookie;

    // Waiting for the answer makes sure the screen saver has it before the connection goes.
    if (request != nullptr && dbus_message_append_args (request.get(), DBUS_TYPE_UINT32, &cookieArgument, DBUS_TYPE_INVALID))
        callWithin (sessionBus, request.get());

    closeConnection (sessionBus);
}
} // namespace

void WakeLock::acquire (const std::string& reason)
{
    sleepInhibitor = inhibitSleep (reason);
    screenSaverBus = inhibitScreenSaver (reason, screenSaverCookie);
}

void WakeLock::release()
{
    if (screenSaverBus != nullptr)
        releaseScreenSaver (screenSaverBus, screenSaverCookie);

    if (sleepInhibitor >= 0)
        ::close (sleepInhibitor);

    screenSaverBus = nullptr;
    sleepInhibitor = -1;
}

bool WakeLock::isHeld() const noexcept
{
    return sleepInhibitor >= 0 || screenSaverBus != nullptr;
}

#elif defined(_WIN32)

void WakeLock::acquire (const std::string&)
{
    executionStateSet = SetThreadExecutionState (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) != 0;
}

void WakeLock::release()
{
    if (executionStateSet)
        SetThreadExecutionState (ES_CONTINUOUS);

    executionStateSet = false;
}

bool WakeLock::isHeld() const noexcept
{
    return executionStateSet;
}

#else

void WakeLock::acquire (const std::string&)
{
}

void WakeLock::release() {}

bool WakeLock::isHeld() const noexcept
{
    return false;
}

#endif
