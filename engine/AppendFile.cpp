#include "engine/AppendFile.h"

#include <optional>

#ifdef _WIN32
#include "engine/SystemReasons.h"

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#endif

namespace
{
namespace fs = std::filesystem;

#ifdef _WIN32
std::string systemMessage (DWORD error)
{
    auto words = SystemReasons::windowsErrorText (error);

    while (! words.empty() && words.back() == '.')
        words.pop_back(); // it goes into a sentence of ours

    return words;
}
#else
std::string systemMessage (int error)
{
    return std::generic_category().message (error);
}

/** A folder where other users may make or rename files: a name there may be theirs. */
bool othersMayWriteIn (const fs::path& folder)
{
    struct stat status
    {
    };

    return ::stat (folder.empty() ? "." : folder.c_str(), &status) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}
#endif
} // namespace

#ifdef _WIN32

AppendFile::Opening AppendFile::open (const fs::path& path)
{
    // A link planted under the name is opened itself, never followed, and refused below.
    auto* handle = CreateFileW (path.c_str(),
                                FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr,
                                OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return Refusal { systemMessage (GetLastError()) };

    BY_HANDLE_FILE_INFORMATION information {};

    if (! GetFileInformationByHandle (handle, &information) || GetFileType (handle) != FILE_TYPE_DISK
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    {
        CloseHandle (handle);
        return Refusal { "not a regular file" };
    }

    return std::unique_ptr<AppendFile> (new AppendFile (handle));
}

AppendFile::~AppendFile()
{
    CloseHandle (file);
}

std::string AppendFile::lead (const std::string& header) const
{
    LARGE_INTEGER size {};

    if (! GetFileSizeEx (file, &size) || size.QuadPart == 0)
        return header;

    OVERLAPPED at {};
    at.Offset = (DWORD) ((size.QuadPart - 1) & 0xffffffff);
    at.OffsetHigh = (DWORD) ((size.QuadPart - 1) >> 32);
    char last = 0;
    DWORD read = 0;
    return ! ReadFile (file, &last, 1, &read, &at) || read != 1 || last == '\n' ? std::string() : std::string ("\n");
}

std::optional<std::string> AppendFile::append (const std::string& lines, const std::string& header)
{
    // Copies take turns, so that one never sees another's record half written and takes it for
    // a torn line; the one write keeps records whole even beside a writer that takes no turn.
    OVERLAPPED whole {};
    const bool turn = LockFileEx (file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    const auto text = lead (header) + lines;
    DWORD written = 0;
    const bool wrote = WriteFile (file, text.data(), (DWORD) text.size(), &written, nullptr);
    const auto writeError = GetLastError();

    if (turn)
        UnlockFileEx (file, 0, MAXDWORD, MAXDWORD, &whole);

    if (! wrote)
        return systemMessage (writeError);

    if (written != (DWORD) text.size())
        return systemMessage (ERROR_DISK_FULL);

    if (! FlushFileBuffers (file))
        return systemMessage (GetLastError());

    return std::nullopt;
}

#else

AppendFile::Opening AppendFile::open (const fs::path& path)
{
    // Where others may write in the folder, a link under the name is refused, not followed.
    const bool sharedFolder = othersMayWriteIn (path.parent_path());
    // Read too, where it may be, to tell whether its last line was torn.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (sharedFolder ? O_NOFOLLOW : 0);
    auto descriptor = ::open (path.c_str(), O_RDWR | flags, 0644);

    if (descriptor < 0 && errno == EACCES)
        descriptor = ::open (path.c_str(), O_WRONLY | flags, 0644);

    if (descriptor < 0)
        return Refusal { errno == ELOOP && sharedFolder ? "a link, in a folder other users may write" : systemMessage (errno) };

    struct stat status
    {
    };

    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return Refusal { "not a regular file" };
    }

    if (sharedFolder && status.st_uid != ::geteuid())
    {
        ::close (descriptor);
        return Refusal { "another user's file, in a folder other users may write" };
    }

    return std::unique_ptr<AppendFile> (new AppendFile (descriptor));
}

AppendFile::~AppendFile()
{
    ::close (file);
}

std::string AppendFile::lead (const std::string& header) const
{
    struct stat status
    {
    };

    if (::fstat (file, &status) != 0 || status.st_size == 0)
        return header;

    // A file this user may only write to cannot be read: its last line is taken as whole.
    char last = 0;
    return ::pread (file, &last, 1, status.st_size - 1) != 1 || last == '\n' ? std::string() : std::string ("\n");
}

std::optional<std::string> AppendFile::append (const std::string& lines, const std::string& header)
{
    // Copies take turns, so that one never sees another's record half written and takes it for
    // a torn line; the one write keeps records whole even beside a writer that takes no turn.
    ::flock (file, LOCK_EX);
    const auto text = lead (header) + lines;
    const auto written = ::write (file, text.data(), text.size());
    const auto writeError = errno;
    ::flock (file, LOCK_UN);
    errno = writeError;

    if (written < 0)
        return systemMessage (errno);

    // A short write leaves a torn line, which the next record ends first.
    if ((size_t) written != text.size())
        return systemMessage (ENOSPC);

    if (::fdatasync (file) != 0)
        return systemMessage (errno);

    return std::nullopt;
}

#endif
