#pragma once

#include <juce_core/juce_core.h>

/**
    Which HID device a client is to open: the first one enumerated with these ids
    that also passes the optional filters.

    The window asks for "the Quellon in this mode"; the command line can ask for
    one Quellon among several, and follows it through its restart into the
    bootloader, where it comes back under a new path.
*/
struct DeviceTarget
{
    DeviceTarget (int vendorIdToFind, int productIdToFind) : vendorId (vendorIdToFind), productId (productIdToFind) {}

    int vendorId;
    int productId;
    juce::String path; // when not empty: only the device at this path
    juce::String serialNumber; // when not empty: only a device reporting this serial number
    juce::StringArray pathsToSkip; // devices that are somebody else's (present before ours restarted)
};
