#pragma once

#include "cli/ExitCode.h"
#include "core/SessionEvent.h"
#include <juce_core/juce_core.h>

/** What an update that programmed its unit means to whoever runs quellon-update: an exit
    status, and the words for how the start of the new firmware was seen. */
namespace FinishWords
{
/** Started: up to date. Not started: programmed, but only the owner can start it now. */
ExitCode codeFor (const FirmwareStart& start);

/** A single run's last word, or one unit's of several; underWatch: --watch's own. */
juce::String messageFor (const FirmwareStart& start, bool underWatch);

/** Said after a single run's last word when its unit was seen back in its firmware; empty
    when it was not. */
juce::String backInFirmware (const FirmwareStart& start);

/** The unit's result in the bench's summary, in a word or two. */
juce::String resultWords (const FirmwareStart& start);
} // namespace FinishWords
