#pragma once

#include "cli/UnitRecord.h"

/** A unit at 3-1.4 that was gone while programming, as --record kept it. */
UnitRecord failedRecord();
