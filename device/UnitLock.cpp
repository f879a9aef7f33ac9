#include "device/UnitLock.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
#else
// /run/lock is open to every user (mode 1777) on Debian and most others.
juce::Array<juce::File> lockFolders()
{
    return { juce::File ("/run/lock"), juce::File ("/var/lock"), juce::File::getSpecialLocation (juce::File::tempDirectory) };
}

int openForLocking (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto descriptor = ::open (path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);

    if (descriptor >= 0)
    {
        // The umask took bits off: another user must be able to open it for writing too. When
        // somebody else owns it, this fails and changes nothing, which is fine.
        ::fchmod (descriptor, 0666);
        return descriptor;
    }

    // Another user's file that we may not write (or may not open with O_CREAT in a sticky
    // folder, fs.protected_regular): flock works on a descriptor opened for reading as well.
    return ::open (path, O_RDONLY | O_CLOEXEC);
}
#endif
} // namespace

#if JUCE_WINDOWS

std::unique_ptr<UnitLock> UnitLock::tryAcquire (const juce::String& unitKey)
{
    const auto folder = lockFolder();
    folder.createDirectory();
    const auto path = folder.getChildFile (fileNameFor (unitKey)).getFullPathName();

    // Reading is all LockFileEx needs, and another user's file can always be opened for it.
    auto* handle = CreateFileW (path.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;

    OVERLAPPED whole {};

    if (! LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    {
        CloseHandle (handle);
        return nullptr;
    }

    return std::unique_ptr<UnitLock> (new UnitLock (handle));
}

UnitLock::~UnitLock()
{
    CloseHandle (file); // closing the handle releases its lock
}

#else

std::unique_ptr<UnitLock> UnitLock::tryAcquire (const juce::String& unitKey)
{
    for (const auto& folder : lockFolders())
    {
        if (! folder.isDirectory())
            continue;

        const auto descriptor = openForLocking (folder.getChildFile (fileNameFor (unitKey)));

        if (descriptor < 0)
            continue;

        // flock, not fcntl: its lock belongs to this open file, so two UnitLocks in one
        // process exclude each other too. Lock files are never deleted: a file removed while
        // somebody opens it would let two holders lock two different files.
        if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<UnitLock> (new UnitLock (descriptor));

        ::close (descriptor);
        return nullptr;
    }

    return nullptr;
}

UnitLock::~UnitLock()
{
    ::close (file); // closing the only descriptor of the open file releases the lock
}

#endif
