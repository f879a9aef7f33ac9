#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** One updater per Quellon, machine-wide: an exclusive lock on a unit, held while this object
    lives and dropped by the operating system when the process ends, however it ends. Two
    UnitLocks on the same key exclude each other in one process as across processes and users. */
class UnitLock
{
public:
    /** Tries once, without waiting; null when somebody else holds the unit. */
    static std::unique_ptr<UnitLock> tryAcquire (const juce::String& unitKey);
    ~UnitLock();

    UnitLock (const UnitLock&) = delete;
    UnitLock& operator= (const UnitLock&) = delete;

private:
#if JUCE_WINDOWS
    using Handle = void*;
#else
    using Handle = int;
#endif

    explicit UnitLock (Handle lockedFile) : file (lockedFile)
    {
    }

    Handle file;
};
