/*
 * Passes calls on to the wrapped platform and locks, noting a lock or an open only once it has
 * succeeded, but a release or a close just before it is carried out.
 */
#include "RecordingPlatform.h"

LockResult RecordingPlatform::take (const std::string& key)
{
    auto result = innerLocks.take (key);

    // A refused lock needs no release, so listing it would upset a count of locks held.
    if (std::holds_alternative<LockResults::Taken> (result))
        calls.push_back ("lock " + key);

    return result;
}

void RecordingPlatform::release (const std::string& key)
{
    calls.push_back ("release " + key);
    innerLocks.release (key);
}

OpenResult RecordingPlatform::open (const std::string& path)
{
    auto result = inner.open (path);

    if (std::holds_alternative<OpenResults::Opened> (result))
        calls.push_back ("open");

    return result;
}

void RecordingPlatform::close()
{
    calls.push_back ("close");
    inner.close();
}
