#pragma once

/** What quellon-update says as a run ends, and of a unit it never got to: {firmware} is the
    version it carries, {resume} what a stop left the unit in; {serial} a serial number asked
    for, {units} a count of Quellons (oneQuellon or quellons), {notUpdated} a number. */
namespace RunWords
{
/** --list, stopped before anything was found. */
constexpr const char* listInterrupted = "Interrupted; nothing was touched.";
constexpr const char* noneFound = "No Quellon found.";
/** Stopped before any unit was chosen. */
constexpr const char* interruptedBeforeAnything = "Interrupted before anything was done.";
/** --watch ended before any unit was plugged in. */
constexpr const char* nonePluggedIn = "No Quellon was plugged in.";
constexpr const char* serialNotConnected = "No Quellon with serial number {serial} is connected (quellon-update --list shows them).";
/** A session stopped at once by a second Ctrl-C. */
constexpr const char* stopped = "Stopped. {resume}";

constexpr const char* oneQuellon = "1 Quellon";
constexpr const char* quellons = "{count} Quellons";
/** Several units, every one updated. */
constexpr const char* allUpToDate = "{units} up to date: firmware {firmware} is programmed and started.";
constexpr const char* someNotUpdated = "{units} updated, {notUpdated} not: see each one above for what to do.";
} // namespace RunWords
