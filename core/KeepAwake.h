#pragma once

/** Keeps the machine awake while a device is open: one that dozes off in the middle of an
    update could leave the unit half-written. The executor says when a device opens and
    closes; the programs' one holds the system's wake lock meanwhile, virtual time needs none. */
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;

    virtual void deviceOpened() = 0;
    virtual void deviceClosed() = 0;
};
