/*
 * Supplies the two texts for a USB HID start-up failure, one for each front end; the command
 * line's advice is picked at compile time by platform. Both are templates: {reason} must keep that
 * exact spelling, since WordTemplate::fill looks its value up by name.
 */
#include "words/HidSupportWords.h"

#include <juce_core/juce_core.h> // which system this is: the advice differs

// Adjacent literals join with nothing between them, so each line of the panel needs its own \n.
const char* const HidSupportWords::window = "This computer's USB HID support\n"
                                            "could not be started:\n"
                                            "{reason}\n\n"
                                            "The updater cannot look for the Quellon.\n"
                                            "Ask the computer's administrator to check it,\n"
                                            "then start the updater again.";

#if JUCE_LINUX
// JUCE_LINUX comes from juce_core; left undefined it would count as 0 and the other advice would
// be built without an error.
const char* const HidSupportWords::commandLine = "The system's USB HID support could not be started ({reason}), so no Quellon can be found or opened, "
                                                 "whether one is connected or not; nothing was touched. "
                                                 "Ask the computer's administrator to check that HID devices (hidraw) work on it, then run quellon-update again.";
#else
// Wine offers no HID support of its own: the advice names it.
const char* const HidSupportWords::commandLine = "The system's USB HID support could not be started ({reason}), so no Quellon can be found or opened, "
                                                 "whether one is connected or not; nothing was touched. "
                                                 "Run the updater on Windows itself (not under a layer such as Wine), or ask the computer's administrator "
                                                 "to check that HID devices work on it, then run quellon-update again.";
#endif
