#pragma once

#include "cli/CommandLineOptions.h"

/** What quellon-update-demo's --help says about itself: that it updates simulated Quellons,
    and how to set them up. Compiled into the demo only. */
struct SimulatedQuellonHelp
{
    static HelpSubject subject();
};
