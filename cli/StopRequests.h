#pragma once

/**
    Whether the run has been asked to stop, and how often. An interrupt always counts. A
    hang-up counts only until the unit starts being written to: from then on the owner who
    went away is better served by an update that runs to its end than by a Quellon left
    half-programmed, so later hang-ups are let pass.
*/
class StopRequests
{
public:
    /** From now on, hang-ups no longer ask the run to stop. */
    void unitWillBeWritten();

    /** Requests so far: a count that only grows. */
    int count() const;

private:
    int hangUpsBeforeWriting = -1; // -1: nothing written yet, every hang-up counts
};
