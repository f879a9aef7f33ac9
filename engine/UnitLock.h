#pragma once

#include "engine/FileHandle.h"

#include "core/LockResult.h"

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

/** One updater per Quellon, machine-wide: an exclusive lock on a unit, held while this object
    lives and dropped by the operating system when the process ends, however it ends. Two
    UnitLocks on the same key exclude each other in one process as across processes and users.

    The holder that lets a lock go removes its file, so that a day of units leaves nothing
    behind; a process killed leaves its file, which the next holder removes. Removing is safe
    because every holder checks, once locked, that the file it holds is still the one under
    that name: one that locked a file just removed tries again. */
class UnitLock
{
public:
    /** The lock, or why there is none: somebody else holds the unit, or this computer lets no
        lock file be made (the folder and the reason, for the front ends to word). */
    using Attempt = std::variant<std::unique_ptr<UnitLock>, LockResults::HeldByAnother, LockResults::CannotLock>;

    /** The name of a unit's lock file, the same for every updater, whichever its version. */
    static std::string fileNameFor (const std::string& unitKey);

    /** The lock folders every updater on this machine uses, in the order they are tried. */
    static std::vector<std::filesystem::path> machineFolders();

    /** Tries once, without waiting, in the first of these folders that can hold the lock file.
        Whatever else stands under the lock file's name there (a link, a pipe, a folder) is
        neither followed nor changed, and refuses the lock: the folders after it are not tried,
        as an updater that locked elsewhere would not keep off one that found that name. */
    static Attempt tryAcquireIn (const std::vector<std::filesystem::path>& folders, const std::string& unitKey);

    ~UnitLock();

    UnitLock (const UnitLock&) = delete;
    UnitLock& operator= (const UnitLock&) = delete;

private:
    using Handle = FileHandle;

#ifdef _WIN32
    /** The same, after the file was found removed under us that many times. */
    static Attempt tryAcquireIn (const std::vector<std::filesystem::path>& folders, const std::string& unitKey, int removedUnderUs);
#endif

    UnitLock (Handle lockedFile, std::filesystem::path itsName) : file (lockedFile), name (std::move (itsName))
    {
    }

    Handle file;
    std::filesystem::path name;
};
