#include "device/UnitLock.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#endif

namespace
{
// FNV-1a: stable across versions and builds, so that every updater on the machine, whichever
// version, names a unit's lock file the same way.
juce::uint64 stableHash (const juce::String& text)
{
    juce::uint64 hash = 0xcbf29ce484222325ull;

    for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
        hash = (hash ^ (juce::uint8) *byte) * 0x100000001b3ull;

    return hash;
}

// A readable hint of the key for whoever looks into the folder; the hash keeps names apart.
juce::String readablePart (const juce::String& key)
{
    auto readable = key.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-");
    return readable.substring (juce::jmax (0, readable.length() - 32));
}

juce::String fileNameFor (const juce::String& unitKey)
{
    return "vt-quellon-updater-" + readablePart (unitKey) + "-" + juce::String::toHexString ((juce::int64) stableHash (unitKey)).paddedLeft ('0', 16) + ".lock";
}

#if JUCE_WINDOWS
juce::File lockFolder()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
        .getChildFile ("Vantorel")
        .getChildFile ("VT Quellon Updater")
        .getChildFile ("locks");
}

juce::String systemMessage (DWORD error)
{
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr,
                                        error,
                                        0,
                                        reinterpret_cast<LPWSTR> (&text),
                                        0,
                                        nullptr);
    const auto message = length > 0 ? juce::String (text, (size_t) length).trim() : "error " + juce::String ((juce::uint64) error);
    LocalFree (text);
    return message;
}

LockResults::CannotLock refusal (const juce::File& folder, DWORD error)
{
    return { folder.getFullPathName().toStdString(), systemMessage (error).toStdString() };
}
#else
// /run/lock is open to every user (mode 1777) on Debian and most others.
juce::Array<juce::File> lockFolders()
{
    return { juce::File ("/run/lock"), juce::File ("/var/lock"), juce::File::getSpecialLocation (juce::File::tempDirectory) };
}

/** An open lock file, or the system's error number for why there is none. */
struct OpenedFile
{
    int descriptor = -1;
    int error = 0;
};

OpenedFile openForLocking (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto descriptor = ::open (path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);

    if (descriptor >= 0)
    {
        // The umask took bits off: another user must be able to open it for writing too. When
        // somebody else owns it, this fails and changes nothing, which is fine.
        ::fchmod (descriptor, 0666);
        return { descriptor, 0 };
    }

    // Another user's file that we may not write (or may not open with O_CREAT in a sticky
    // folder, fs.protected_regular): flock works on a descriptor opened for reading as well.
    // When that fails too, why the file could not be made is the reason worth telling.
    const auto creationError = errno;
    const auto forReading = ::open (path, O_RDONLY | O_CLOEXEC);
    return { forReading, forReading >= 0 ? 0 : creationError };
}

/** A folder that could not hold the lock file, and the system's error number. */
struct FolderRefusal
{
    juce::File folder;
    int error = 0;
};

/** Of the folders refused, the one to name is the first that exists: a folder missing on this
    system is nobody's to fix. */
bool tellsMore (const FolderRefusal& refusal, const std::optional<FolderRefusal>& kept)
{
    return ! kept.has_value() || (kept->error == ENOENT && refusal.error != ENOENT);
}

LockResults::CannotLock describe (const std::optional<FolderRefusal>& refusal)
{
    if (! refusal.has_value())
        return { {}, std::generic_category().message (ENOENT) };

    return { refusal->folder.getFullPathName().toStdString(), std::generic_category().message (refusal->error) };
}
#endif
} // namespace

#if JUCE_WINDOWS

UnitLock::Attempt UnitLock::tryAcquire (const juce::String& unitKey)
{
    const auto folder = lockFolder();
    folder.createDirectory(); // when it cannot be made, opening the file below says why
    const auto path = folder.getChildFile (fileNameFor (unitKey)).getFullPathName();

    // Reading is all LockFileEx needs, and another user's file can always be opened for it.
    auto* handle = CreateFileW (path.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return refusal (folder, GetLastError());

    OVERLAPPED whole {};

    if (! LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    {
        const auto error = GetLastError();
        CloseHandle (handle);

        // Another holder is the one refusal a lock that fails at once gives; any other is the system's.
        if (error == ERROR_LOCK_VIOLATION)
            return LockResults::HeldByAnother {};

        return refusal (folder, error);
    }

    return std::unique_ptr<UnitLock> (new UnitLock (handle));
}

UnitLock::~UnitLock()
{
    CloseHandle (file); // closing the handle releases its lock
}

#else

UnitLock::Attempt UnitLock::tryAcquire (const juce::String& unitKey)
{
    return tryAcquireIn (lockFolders(), unitKey);
}

UnitLock::Attempt UnitLock::tryAcquireIn (const juce::Array<juce::File>& folders, const juce::String& unitKey)
{
    std::optional<FolderRefusal> refused;

    for (const auto& folder : folders)
    {
        const auto opened = openForLocking (folder.getChildFile (fileNameFor (unitKey)));
        auto error = opened.error;

        if (opened.descriptor >= 0)
        {
            // flock, not fcntl: its lock belongs to this open file, so two UnitLocks in one
            // process exclude each other too. Lock files are never deleted: a file removed while
            // somebody opens it would let two holders lock two different files.
            if (::flock (opened.descriptor, LOCK_EX | LOCK_NB) == 0)
                return std::unique_ptr<UnitLock> (new UnitLock (opened.descriptor));

            error = errno;
            ::close (opened.descriptor);

            if (error == EWOULDBLOCK)
                return LockResults::HeldByAnother {};
        }

        // This folder cannot hold the lock file (missing, not writable, read-only, no room for
        // locks): the next one may.
        if (const FolderRefusal refusal { folder, error }; tellsMore (refusal, refused))
            refused = refusal;
    }

    return describe (refused);
}

UnitLock::~UnitLock()
{
    ::close (file); // closing the only descriptor of the open file releases the lock
}

#endif
