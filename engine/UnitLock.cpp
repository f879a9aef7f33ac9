#include "engine/UnitLock.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#ifdef _WIN32
#include "engine/SystemReasons.h"
#include "engine/WideText.h"

#include <windows.h>

#include <shlobj.h>
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#endif

namespace
{
namespace fs = std::filesystem;

// FNV-1a: stable across versions and builds, so that every updater on the machine, whichever
// version, names a unit's lock file the same way.
std::uint64_t stableHash (const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (const auto byte : text)
        hash = (hash ^ (unsigned char) byte) * 0x100000001b3ull;

    return hash;
}

bool isReadable (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A readable hint of the key for whoever looks into the folder; the hash keeps names apart.
std::string readablePart (const std::string& key)
{
    constexpr size_t longest = 32;
    std::string readable;

    for (const auto c : key)
        if (isReadable (c))
            readable += c;

    return readable.size() > longest ? readable.substr (readable.size() - longest) : readable;
}

std::string hexOf (std::uint64_t value)
{
    char digits[17] = {};
    std::snprintf (digits, sizeof (digits), "%016llx", (unsigned long long) value);
    return digits;
}

#ifdef _WIN32
// The machine's shared application data (C:\ProgramData), else the current drive's root.
fs::path commonApplicationData()
{
    WCHAR path[MAX_PATH + 256] = {};
    return SHGetSpecialFolderPathW (nullptr, path, CSIDL_COMMON_APPDATA, FALSE) ? fs::path (path) : fs::path (L"\\");
}

std::string systemMessage (DWORD error)
{
    return SystemReasons::windowsErrorText (error);
}

LockResults::CannotLock refusal (const fs::path& folder, DWORD error)
{
    return { WideText::toUtf8 (folder.wstring()), systemMessage (error) };
}

/** Reading is all LockFileEx needs, and another user's file can always be opened for it; the
    right to delete it is asked for where it is granted, so that its holder can remove it. A link
    planted under the name is opened itself, never followed (OPEN_REPARSE_POINT), and a folder
    there opens too (BACKUP_SEMANTICS), so that either is told apart. */
HANDLE openForLocking (const fs::path& path)
{
    const auto open = [&path] (DWORD access)
    {
        return CreateFileW (path.c_str(),
                            access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr,
                            OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
    };

    // A file marked for removal refuses new opens until its last handle goes, a moment later.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        auto* handle = open (GENERIC_READ | DELETE);

        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
            handle = open (GENERIC_READ);

        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
            return handle;

        Sleep (5);
    }

    return INVALID_HANDLE_VALUE;
}

bool isBeingRemoved (HANDLE handle)
{
    FILE_STANDARD_INFO standard {};
    return GetFileInformationByHandleEx (handle, FileStandardInfo, &standard, sizeof (standard)) && standard.DeletePending;
}

/** What stands under the lock file's name instead of a lock file, naming it. */
LockResults::CannotLock fileRefusal (const fs::path& folder, const fs::path& file, const std::string& what)
{
    return { WideText::toUtf8 (folder.wstring()), WideText::toUtf8 (file.wstring()) + what };
}
#else
/** An open lock file; or why the folder cannot hold one (the system's error number: the next
    folder may); or why what stands under the file's name is no lock file (worded, naming it:
    no other folder is tried then). */
struct OpenedFile
{
    int descriptor = -1;
    int folderError = 0;
    std::string refusal;
};

// The names are known to everyone, in a folder anyone may write: a link planted there is
// refused, not followed; a pipe cannot block the open, nor a terminal become ours.
constexpr int carefully = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string kindOf (mode_t mode)
{
    if (S_ISLNK (mode))
        return "a symbolic link";

    if (S_ISDIR (mode))
        return "a folder";

    if (S_ISFIFO (mode))
        return "a named pipe";

    if (S_ISSOCK (mode))
        return "a socket";

    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";

    return "not a regular file";
}

OpenedFile fileRefused (const fs::path& file, const std::string& what)
{
    return { -1, 0, file.string() + " " + what };
}

OpenedFile notALockFile (const fs::path& file, mode_t mode)
{
    return fileRefused (file, "is " + kindOf (mode) + ", not a lock file");
}

/** Why a name that is there could not be opened: what stands there when that is no regular
    file (lstat follows nothing), else the system's own words. */
OpenedFile unopenable (const fs::path& file, int error)
{
    struct stat status
    {
    };

    if (::lstat (file.c_str(), &status) == 0 && ! S_ISREG (status.st_mode))
        return notALockFile (file, status.st_mode);

    return { -1, 0, file.string() + ": " + std::generic_category().message (error) };
}

/** A name that is there, opened without creating anything. Another user's file that we may not
    write, or one on a read-only file system, is opened for reading: flock works on that too. */
int openExisting (const char* path)
{
    const auto descriptor = ::open (path, O_RDWR | carefully);

    if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        return ::open (path, O_RDONLY | carefully);

    return descriptor;
}

/** The lock file, made with O_EXCL so that this process knows whether it made it. A file that
    was there already is kept only when it is a regular file of no other name, and made
    shareable only when this process's user owns it: anything else is left as it was. */
OpenedFile openForLocking (const fs::path& file)
{
    const auto* path = file.c_str();

    // A name removed between the two opens (somebody cleared the folder) is tried again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (const auto made = ::open (path, O_RDWR | O_CREAT | O_EXCL | carefully, 0666); made >= 0)
        {
            // The umask took bits off: other users' updaters must be able to open it for writing too.
            ::fchmod (made, 0666);
            return { made, 0, {} };
        }

        if (errno != EEXIST)
            return { -1, errno, {} }; // the folder cannot hold it: missing, not a folder, not writable...

        const auto descriptor = openExisting (path);

        if (descriptor < 0)
        {
            if (errno == ENOENT)
                continue;

            return unopenable (file, errno);
        }

        struct stat status
        {
        };
        const auto statError = ::fstat (descriptor, &status) == 0 ? 0 : errno;

        if (statError == 0 && S_ISREG (status.st_mode) && status.st_nlink == 1)
        {
            if (status.st_uid == ::geteuid() && (status.st_mode & 07777) != 0666)
                ::fchmod (descriptor, 0666);

            return { descriptor, 0, {} };
        }

        ::close (descriptor);

        if (statError != 0)
            return { -1, 0, file.string() + ": " + std::generic_category().message (statError) };

        if (! S_ISREG (status.st_mode))
            return notALockFile (file, status.st_mode);

        if (status.st_nlink > 1)
            return fileRefused (file, "has other names (hard links), so it is not a lock file of its own");

        // No name left: removed since it was opened, and a lock on it would keep nobody off.
    }

    return fileRefused (file, "kept disappearing as it was opened");
}

/** The name still stands for this open file: nobody has removed it, or made another since. */
bool stillNamed (int descriptor, const fs::path& name)
{
    struct stat held
    {
    };
    struct stat named
    {
    };

    return ::fstat (descriptor, &held) == 0 && ::lstat (name.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

/** A folder that could not hold the lock file, and the system's error number. */
struct FolderRefusal
{
    fs::path folder;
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

    return { refusal->folder.string(), std::generic_category().message (refusal->error) };
}
#endif
} // namespace

std::string UnitLock::fileNameFor (const std::string& unitKey)
{
    return "vt-quellon-updater-" + readablePart (unitKey) + "-" + hexOf (stableHash (unitKey)) + ".lock";
}

#ifdef _WIN32

std::vector<fs::path> UnitLock::machineFolders()
{
    return { commonApplicationData() / "Vantorel" / "VT Quellon Updater" / "locks" };
}

UnitLock::Attempt UnitLock::tryAcquireIn (const std::vector<fs::path>& folders, const std::string& unitKey)
{
    return tryAcquireIn (folders, unitKey, 0);
}

UnitLock::Attempt UnitLock::tryAcquireIn (const std::vector<fs::path>& folders, const std::string& unitKey, int removedUnderUs)
{
    std::optional<LockResults::CannotLock> firstRefusal;

    for (const auto& folder : folders)
    {
        std::error_code ignored; // when it cannot be made, opening the file below says why
        fs::create_directories (folder, ignored);
        const auto path = folder / fileNameFor (unitKey);

        auto* handle = openForLocking (path);

        if (handle == INVALID_HANDLE_VALUE)
        {
            if (! firstRefusal.has_value())
                firstRefusal = refusal (folder, GetLastError());

            continue; // this folder cannot hold the lock file: the next one may
        }

        BY_HANDLE_FILE_INFORMATION information {};

        if (! GetFileInformationByHandle (handle, &information))
        {
            const auto error = GetLastError();
            CloseHandle (handle);
            return fileRefusal (folder, path, ": " + systemMessage (error));
        }

        if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        {
            CloseHandle (handle);
            const bool link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            return fileRefusal (folder, path, link ? " is a link (a reparse point), not a lock file" : " is a folder, not a lock file");
        }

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

        // The holder before us marked it for removal between our open and our lock: it is about
        // to go, and a lock on it would keep nobody off. Its name is free again in a moment.
        if (isBeingRemoved (handle))
        {
            CloseHandle (handle);

            if (++removedUnderUs < 3)
                return tryAcquireIn (folders, unitKey, removedUnderUs);

            return LockResults::HeldByAnother {};
        }

        return std::unique_ptr<UnitLock> (new UnitLock (handle, path));
    }

    return firstRefusal.value_or (LockResults::CannotLock { {}, systemMessage (ERROR_PATH_NOT_FOUND) });
}

UnitLock::~UnitLock()
{
    // Marked for removal while still locked (where this user may delete it): it goes with the
    // last handle, and whoever opened it meanwhile finds it so marked once locked.
    FILE_DISPOSITION_INFO removal { TRUE };
    SetFileInformationByHandle (file, FileDispositionInfo, &removal, sizeof (removal));
    CloseHandle (file); // closing the handle releases its lock
}

#else

// /run/lock is open to every user (mode 1777) on Debian and most others.
// The temporary folder last, $TMPDIR else /tmp.
std::vector<fs::path> UnitLock::machineFolders()
{
    const auto* temporary = std::getenv ("TMPDIR");
    return { "/run/lock", "/var/lock", temporary != nullptr ? temporary : "/tmp" };
}

UnitLock::Attempt UnitLock::tryAcquireIn (const std::vector<fs::path>& folders, const std::string& unitKey)
{
    std::optional<FolderRefusal> refused;

    for (const auto& folder : folders)
    {
        const auto path = folder / fileNameFor (unitKey);
        auto opened = openForLocking (path);

        // The holder before us may have removed the file between our open and our lock.
        for (int attempt = 0; attempt < 3 && opened.descriptor >= 0; ++attempt)
        {
            // flock, not fcntl: its lock belongs to this open file, so two UnitLocks in one
            // process exclude each other too.
            if (::flock (opened.descriptor, LOCK_EX | LOCK_NB) != 0)
                break;

            if (stillNamed (opened.descriptor, path))
                return std::unique_ptr<UnitLock> (new UnitLock (opened.descriptor, path));

            ::close (opened.descriptor);
            opened = openForLocking (path);
        }

        if (! opened.refusal.empty())
            return LockResults::CannotLock { folder.string(), opened.refusal };

        auto error = opened.folderError;

        if (opened.descriptor >= 0)
        {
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
    // Removed while still locked, and only while the name is still this file's: whoever opened
    // it meanwhile finds it gone once locked, and tries again. Another user's file in a sticky
    // folder stays, which is fine.
    if (stillNamed (file, name))
        ::unlink (name.c_str());

    ::close (file); // closing the only descriptor of the open file releases the lock
}

#endif
