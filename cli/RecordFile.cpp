/*
 * Opens an append-only file and fixes its format once, from the name's extension; each record kept
 * afterwards goes through that choice.
 */
#include "cli/RecordFile.h"

#include <filesystem>

std::variant<std::unique_ptr<RecordFile>, RecordFile::Refusal> RecordFile::open (const std::string& name)
{
    // On Windows a plain std::string would be read in the system's code page, garbling a UTF-8
    // name.
    const auto path = std::filesystem::u8path (name);
    auto opening = AppendFile::open (path);

    if (const auto* refusal = std::get_if<AppendFile::Refusal> (&opening))
        return Refusal { refusal->reason };

    // Lower-cased, so that "Bench.CSV" is CSV too.
    const auto extension = juce::String (path.extension().u8string()).toLowerCase();
    auto& file = std::get<std::unique_ptr<AppendFile>> (opening);
    return std::unique_ptr<RecordFile> (new RecordFile (std::move (file), name, extension == ".csv"));
}

std::optional<std::string> RecordFile::keep (const UnitRecord& record)
{
    if (csv)
        return file->append (record.csvRow().toStdString(), UnitRecord::csvHeader().toStdString());

    return file->append (record.jsonLine().toStdString());
}
