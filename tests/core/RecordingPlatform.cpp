/*
 * Passes each call on and logs it in calls: lock and open after the inner call, whose result
 * decides whether there is anything to note, release and close unconditionally before it.
 */
#include "RecordingPlatform.h"

LockResult RecordingPlatform::lock (const std::string& key)
{
    auto result = inner.lock (key);

    if (std::holds_alternative<LockResults::Taken> (result))
        calls.push_back ("lock " + key);

    return result;
}

void RecordingPlatform::release (const std::string& key)
{
    calls.push_back ("release " + key);
    inner.release (key);
}

bool RecordingPlatform::open (const std::string& path)
{
    const bool opened = inner.open (path);

    if (opened)
        calls.push_back ("open");

    return opened;
}

void RecordingPlatform::close()
{
    calls.push_back ("close");
    inner.close();
}
