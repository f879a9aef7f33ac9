#pragma once

#include "core/SessionLocks.h"
#include "core/SessionPlatform.h"

#include <string>
#include <vector>

/**
    A SessionPlatform and SessionLocks that pass every call on to others and note, in one list
    and in order, each call that changes what is held: "open" (when it opened), "close",
    "lock <key>" (when taken) and "release <key>".
*/
class RecordingPlatform final : public SessionPlatform, public SessionLocks
{
public:
    RecordingPlatform (SessionPlatform& platformToRecord, SessionLocks& locksToRecord) : inner (platformToRecord), innerLocks (locksToRecord) {}

    std::vector<FoundUnit> scan() override { return inner.scan(); }
    std::vector<FoundUnit> scanOpening() override { return inner.scanOpening(); }
    std::optional<std::string> hidSupportProblem() override { return inner.hidSupportProblem(); }
    OpenResult open (const std::string& path) override;
    void close() override;
    void discardInput() override { inner.discardInput(); }
    WriteResult write (const OutputReport& report) override { return inner.write (report); }
    ReadResult read (Time maxWait) override { return inner.read (maxWait); }

    LockResult take (const std::string& key) override;
    void release (const std::string& key) override;

    const std::vector<std::string>& getCalls() const noexcept { return calls; }

private:
    SessionPlatform& inner;
    SessionLocks& innerLocks;
    std::vector<std::string> calls;
};
