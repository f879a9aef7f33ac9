#pragma once

/** What quellon-update says of its --record file: {file} is its name, {reason} the system's words. */
namespace RecordWords
{
/** Refused before any unit is touched. */
constexpr const char* cannotAppend = "--record: {file} cannot be appended to ({reason}).";
/** A record that could not be written mid-run: the update goes on. */
constexpr const char* notKept = "The record of the Quellon at {where} could not be written to {file} ({reason}); its update goes on, and the run ends with status 8.";
/** The run's last word when every unit was updated but a record is missing. */
constexpr const char* runIncomplete = "The --record file lacks a record said above (status 8).";
} // namespace RecordWords
