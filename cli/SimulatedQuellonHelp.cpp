/*
 * Builds the demo's help subject, filling the firmware version into the text of its purpose.
 */
#include "cli/SimulatedQuellonHelp.h"

#include "words/DemoHelpWords.h"
#include "words/PlainTemplate.h"

#include <QuellonVersion.h>

HelpSubject SimulatedQuellonHelp::subject()
{
    return { "quellon-update-demo", PlainTemplate::fill (DemoHelpWords::purpose, { { "firmware", QuellonVersion::firmware } }), DemoHelpWords::settings };
}
