#include "app/VTQuellonUpdaterApplication.h"

START_JUCE_APPLICATION (VTQuellonUpdaterApplication)
