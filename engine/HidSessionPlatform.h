#pragma once

#include "core/SessionPlatform.h"

#include <memory>
#include <string>

class HidDevice;

/**
    The bus as the programs see it: the HID devices through hidapi. Its sessions lock in the
    machine's lock folders, as every updater on the machine must.
*/
class HidSessionPlatform : public SessionPlatform
{
public:
    /** keepAwakeReason: what the desktop shows as the reason it is kept awake (the program's
        words: the engine holds none). */
    explicit HidSessionPlatform (std::string keepAwakeReason);
    ~HidSessionPlatform() override;

    /** What a program gives its front end: each platform made keeps the machine awake for that reason. */
    static SessionPlatformFactory factory (std::string keepAwakeReason);

    HidSessionPlatform (const HidSessionPlatform&) = delete;
    HidSessionPlatform& operator= (const HidSessionPlatform&) = delete;

    std::vector<FoundUnit> scan() override;
    std::vector<FoundUnit> scanOpening() override;
    std::optional<std::string> hidSupportProblem() override;
    OpenResult open (const std::string& path) override;
    void close() override;
    void discardInput() override;
    WriteResult write (const OutputReport& report) override;
    ReadResult read (Time maxWait) override;

private:
    std::unique_ptr<HidDevice> device;
};
