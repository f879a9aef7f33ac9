#pragma once

#include "core/SessionEvent.h"
#include "core/SessionRequest.h"

#include <deque>

/** What a session has to say, on two queues: requests for I/O, which the one running it
    carries out and answers in order, and events for its owner, which need no answer. */
struct SessionOutbox
{
    std::deque<SessionRequest> requests;
    std::deque<SessionEvent> events;
};
