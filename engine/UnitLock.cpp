#include "engine/UnitLock.h"

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include "engine/WideText.h"

#include <windows.h>

#include <shlobj.h>
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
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

std::string fileNameFor (const std::string& unitKey)
{
    return "vt-quellon-updater-" + readablePart (unitKey) + "-" + hexOf (stableHash (unitKey)) + ".lock";
}

#ifdef _WIN32
// The machine's shared application data (C:\ProgramData), else the current drive's root.
fs::path commonApplicationData()
{
    WCHAR path[MAX_PATH + 256] = {};
    return SHGetSpecialFolderPathW (nullptr, path, CSIDL_COMMON_APPDATA, FALSE) ? fs::path (path) : fs::path (L"\\");
}

fs::path lockFolder()
{
    return commonApplicationData() / "Vantorel" / "VT Quellon Updater" / "locks";
}

std::string trimmed (const std::string& text)
{
    const auto blanks = " \t\r\n";
    const auto first = text.find_first_not_of (blanks);
    return first == std::string::npos ? std::string() : text.substr (first, text.find_last_not_of (blanks) - first + 1);
}

std::string systemMessage (DWORD error)
{
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr,
                                        error,
                                        0,
                                        reinterpret_cast<LPWSTR> (&text),
                                        0,
                                        nullptr);
    const auto message = length > 0 ? trimmed (WideText::toUtf8 (std::wstring_view (text, length))) : "error " + std::to_string (error);
    LocalFree (text);
    return message;
}

LockResults::CannotLock refusal (const fs::path& folder, DWORD error)
{
    return { WideText::toUtf8 (folder.wstring()), systemMessage (error) };
}
#else
// /run/lock is open to every user (mode 1777) on Debian and most others.
// The temporary folder last, $TMPDIR else /tmp.
std::vector<fs::path> lockFolders()
{
    const auto* temporary = std::getenv ("TMPDIR");
    return { "/run/lock", "/var/lock", temporary != nullptr ? temporary : "/tmp" };
}

/** An open lock file, or the system's error number for why there is none. */
struct OpenedFile
{
    int descriptor = -1;
    int error = 0;
};

OpenedFile openForLocking (const fs::path& file)
{
    const auto* path = file.c_str();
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

#ifdef _WIN32

UnitLock::Attempt UnitLock::tryAcquire (const std::string& unitKey)
{
    const auto folder = lockFolder();
    std::error_code ignored; // when it cannot be made, opening the file below says why
    fs::create_directories (folder, ignored);
    const auto path = folder / fileNameFor (unitKey);

    // Reading is all LockFileEx needs, and another user's file can always be opened for it.
    auto* handle = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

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

UnitLock::Attempt UnitLock::tryAcquire (const std::string& unitKey)
{
    return tryAcquireIn (lockFolders(), unitKey);
}

UnitLock::Attempt UnitLock::tryAcquireIn (const std::vector<fs::path>& folders, const std::string& unitKey)
{
    std::optional<FolderRefusal> refused;

    for (const auto& folder : folders)
    {
        const auto opened = openForLocking (folder / fileNameFor (unitKey));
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
