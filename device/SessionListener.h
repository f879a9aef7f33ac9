#pragma once

#include "device/SessionEvent.h"

class SessionRunner;

/**
    What a running session tells the front end that started it: the window, or the command
    line, which turn these events into their own words, buttons and exit codes.

    Every call comes on the message thread. The failure and the finish are each the last call
    a session makes; the listener may delete the runner inside either.
*/
class SessionListener
{
public:
    virtual ~SessionListener() = default;

    virtual void sessionFoundUnit (SessionRunner&, const FoundQuellon&) {}
    virtual void sessionStepStarted (SessionRunner&, UpdateStep) {}
    virtual void sessionProgressed (SessionRunner&, const ProgrammingProgress&) {}
    virtual void sessionFinished (SessionRunner&) = 0;
    virtual void sessionFailed (SessionRunner&, const SessionFailure&) = 0;
};
