#pragma once

#include "engine/FileHandle.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

/**
    A file that several processes append records to at once, such as a bench's record of every
    unit: each record goes out in one append (O_APPEND, FILE_APPEND_DATA), so that none is ever
    split or interleaved with another's, and is on the disk before append() returns.

    A record always starts on a line of its own: a last line torn by a power cut is ended first.
    In a folder other users may write (/tmp), the name is not followed when it is a link, and a
    file there that this user does not own is not written to.
*/
class AppendFile
{
public:
    /** Why the file cannot be appended to, in the system's words where it gave any. */
    struct Refusal
    {
        std::string reason;
    };

    using Opening = std::variant<std::unique_ptr<AppendFile>, Refusal>;

    /** Opens the file for appending, making it (mode 0644 less the umask) when it is not there.
        Anything but a regular file (a folder, a pipe, a device) is refused. */
    static Opening open (const std::filesystem::path& path);

    ~AppendFile();

    AppendFile (const AppendFile&) = delete;
    AppendFile& operator= (const AppendFile&) = delete;

    /** Appends the lines (each ending in a newline) in one write, then waits for the disk;
        nothing when they are there, otherwise the system's reason. A file still empty gets the
        header first, once, however many copies append at once. */
    std::optional<std::string> append (const std::string& lines, const std::string& header = {});

private:
    using Handle = FileHandle;

    explicit AppendFile (Handle openFile) : file (openFile)
    {
    }

    /** What goes before the lines: the header in an empty file, a newline after a torn line. */
    std::string lead (const std::string& header) const;

    Handle file;
};
