#pragma once

#include "cli/ExitCode.h"
#include "cli/UnitWatch.h"
#include "core/SessionEvent.h"
#include <juce_core/juce_core.h>

/** What a failed session means to whoever runs quellon-update: an exit status and the words
    that say what happened and what to do. */
namespace FailureWords
{
ExitCode codeFor (const SessionFailure& failure);

/** where: the unit's path or location, as the owner chose it. */
juce::String messageFor (const SessionFailure& failure, const juce::String& where);

/** The same under --watch, which is the quellon-update to run: what happened, and whether the
    unit will be updated again when it is back or waits to be unplugged. */
juce::String watchMessageFor (const SessionFailure& failure, const juce::String& where, const UnitWatch::Verdict& verdict);

/** What a stop leaves: nothing changed, or a unit waiting in its bootloader to be programmed. */
juce::String resumeAdvice (bool unitChanged);

/** The system's USB HID support could not start: hidapi's reason, and what to do. */
juce::String hidSupportProblem (const std::string& reason);
} // namespace FailureWords
