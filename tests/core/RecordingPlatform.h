#pragma once

#include "core/SessionPlatform.h"

#include <string>
#include <vector>

/**
    A SessionPlatform that passes every call on to another and notes, in order, each call that
    changes what is held: "open" (when it opened), "close", "lock <key>" (when taken) and "release <key>".
*/
class RecordingPlatform final : public SessionPlatform
{
public:
    explicit RecordingPlatform (SessionPlatform& platformToRecord) : inner (platformToRecord) {}

    Time now() override { return inner.now(); }
    std::vector<FoundUnit> scan() override { return inner.scan(); }
    std::vector<FoundUnit> scanOpening() override { return inner.scanOpening(); }
    std::optional<std::string> hidSupportProblem() override { return inner.hidSupportProblem(); }
    LockResult lock (const std::string& key) override;
    void release (const std::string& key) override;
    OpenResult open (const std::string& path) override;
    void close() override;
    void discardInput() override { inner.discardInput(); }
    WriteResult write (const uint8_t* report, size_t length) override { return inner.write (report, length); }
    ReadResult read (Time maxWait) override { return inner.read (maxWait); }

    const std::vector<std::string>& getCalls() const noexcept { return calls; }

private:
    SessionPlatform& inner;
    std::vector<std::string> calls;
};
