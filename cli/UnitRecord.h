#pragma once

#include "core/FoundUnit.h"
#include "core/SessionEvent.h"
#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>

/**
    One unit attempt as --record keeps it: when, which unit, what came of it, with what. Its
    fields are named as the JSON output names them, and written as one line of JSON, or as one
    row of CSV (RFC 4180, UTF-8) for a spreadsheet.
*/
struct UnitRecord
{
    using Clock = std::chrono::system_clock;

    Clock::time_point started, ended;
    FoundUnit unit; // as it was first found
    juce::String result; // the result's JSON name
    std::optional<juce::String> failure; // the failure's JSON name; none when updated
    std::optional<juce::String> step; // the step reached, by its JSON name
    int framesConfirmed = 0, framesTotal = 0;
    double seconds = 0.0;
    juce::String firmware, imageSha256, updater, computer;

    /** Every field by its name, in the order the record writes them; void where there is none. */
    juce::NamedValueSet fields() const;

    /** The record as one line of JSON, its newline included. */
    juce::String jsonLine() const;
    /** The CSV file's first row, and the record as one row; each ends in CRLF. */
    static juce::String csvHeader();
    juce::String csvRow() const;

    /** A kind of failure as the record names it, in the JSON output's style. */
    static juce::String failureName (FailureKind kind);

    /** ISO 8601 in UTC with milliseconds: 2027-01-04T16:51:09.123Z. */
    static juce::String isoTime (Clock::time_point time);
};
