#include "words/FinishWordsTable.h"

namespace
{
// The first line a script reads of a run that went well is kept as it has always been.
constexpr FinishWordsTable::Row startedRow {
    nullptr,
    "The Quellon is up to date: firmware {firmware} is programmed and started.",
    nullptr,
    "The Quellon came back running its firmware (release {release}).",
    "updated"
};

// Only the owner's hands can start it now: the same advice in every front end.
constexpr FinishWordsTable::Row notStartedRow {
    "It did not restart by itself: switch\n"
    "the Quellon off and on to start\n"
    "the new firmware.",
    "Firmware {firmware} is programmed, but the Quellon did not restart: switch it off and on to start the new firmware.",
    "Firmware {firmware} is programmed, but the Quellon did not restart: switch it off and on to start the new firmware. "
    "It is left alone while it stays plugged in.",
    nullptr,
    "not started"
};

struct RowOf
{
    const FinishWordsTable::Row& operator() (const FirmwareStarts::Started&) const { return startedRow; }
    const FinishWordsTable::Row& operator() (const FirmwareStarts::NotStarted&) const { return notStartedRow; }
};
} // namespace

const FinishWordsTable::Row& FinishWordsTable::rowFor (const FirmwareStart& start)
{
    return std::visit (RowOf {}, start);
}
