#pragma once

#include "cli/UnitRecord.h"
#include "engine/AppendFile.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

/** --record's file: each unit attempt appended as it ends, as one line of JSON, or as a CSV
    row under its header when the file's name ends in .csv. */
class RecordFile
{
public:
    /** Why the file cannot be appended to, in the system's words. */
    struct Refusal
    {
        std::string reason;
    };

    /** name: UTF-8, as the command line gave it. Opened before any unit is touched. */
    static std::variant<std::unique_ptr<RecordFile>, Refusal> open (const std::string& name);

    /** Appends the record, on the disk when this returns; the system's reason when it is not. */
    std::optional<std::string> keep (const UnitRecord& record);

    const std::string& getName() const noexcept { return name; }

private:
    RecordFile (std::unique_ptr<AppendFile> appendFile, std::string fileName, bool asCsv)
        : file (std::move (appendFile)), name (std::move (fileName)), csv (asCsv)
    {
    }

    std::unique_ptr<AppendFile> file;
    std::string name;
    bool csv;
};
