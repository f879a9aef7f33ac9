#pragma once

/** What the process's allocator holds freed, given back to the system. */
class FreedMemory
{
public:
    /** Each session runs on a thread of its own, and glibc gives threads arenas of their own
        (up to eight per core), each keeping what its sessions freed: a bench that updates units
        for hours would hold about a session's peak for every arena. Called once a session's
        runner is gone; nothing where the allocator has no such call. */
    static void giveBack();
};
