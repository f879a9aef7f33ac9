/*
 * Picks the words for a failed session, as templates with places such as {where}, {reason} and
 * {resume} still to be filled. Nearly every failure is looked up in one table, indexed directly by
 * its kind, so the order of the rows is part of the code and is checked while compiling. Two
 * failures need more than their kind to be told apart, by the step reached or by the system's own
 * reason, and have rows outside the table that are tried first. All of it is constant data:
 * nothing is built at run time and no state is kept between calls.
 */
#include "words/FailureWordsTable.h"

#include <iterator>
#include <juce_core/juce_core.h> // which system this is: the permission advice differs

namespace
{
// Shared by four rows, two in the table and the two that stand alone, so that they give the same
// advice. It names quellon-update and therefore fits only the command line's columns; the window's
// texts name a button instead. It has no places to fill.
constexpr const char* runAgain = "Unplug it, plug it in again, and run quellon-update again.";

// In the order of FailureKind. The window's words are the product's own, spelling and all.
constexpr FailureWordsTable::Row failureRows[] = {
    { FailureKind::notFound, nullptr, "The Quellon at {where} went away before it could be updated.", nullptr, nullptr },
#if JUCE_LINUX
    // The one step from the README: without the udev rule the device belongs to root.
    { FailureKind::accessDenied,
      "The Quellon is connected, but Linux does not\n"
      "let the updater use it. Run this once in a\n"
      "terminal, in the updater's folder:\n\n"
      "sudo packaging/linux/install-udev-rule.sh\n\n"
      "Then click \"{button}\".",
      "A Quellon is connected at {where}, but this user may not open it.",
      "Install the udev rule once (sudo packaging/linux/install-udev-rule.sh in the updater's source folder; "
      "the vt-quellon-updater package installs it by itself), then run quellon-update again.",
      nullptr },
#else
    // Windows lets every user open a HID device unless the computer's administrator says otherwise.
    { FailureKind::accessDenied,
      "The Quellon is connected, but this computer\n"
      "does not let you use it. Ask the computer's\n"
      "administrator, or sign in as a user who may,\n"
      "then click \"{button}\".",
      "A Quellon is connected at {where}, but this user may not open it.",
      "Ask the computer's administrator to let this user use USB devices, or run quellon-update as a user who may.",
      nullptr },
#endif
    { FailureKind::busy,
      "Another updater is working on this Quellon\n"
      "(a second window, or quellon-update).\n"
      "Wait until it has finished,\n"
      "then click \"RETRY\".",
      "Another updater (a window or another quellon-update) is working on the Quellon at {where}; nothing was changed.",
      "Wait until it has finished, then run quellon-update again.",
      "It is left alone until it is unplugged." },
    { FailureKind::switchRefused, nullptr, "The Quellon did not take the request to restart into its bootloader.", runAgain, nullptr },
    { FailureKind::notAnswering, "There was no response from device", "The Quellon stopped answering.", "{resume}", nullptr },
    { FailureKind::gone,
      nullptr,
      "The Quellon was disconnected during the update.",
      "Connect it again and run quellon-update: it will be programmed from the start.",
      nullptr },
    { FailureKind::imageProblem,
      "Not a valid hex file.",
      "The firmware image this program carries could not be sent (Not a valid hex file.).",
      "{resume}",
      nullptr },
    { FailureKind::interrupted, nullptr, "Interrupted.", "{resume}", nullptr },
    { FailureKind::cannotLock,
      "This computer does not let the updater\n"
      "lock the Quellon: its lock folder\n"
      "{folder}\n"
      "cannot be used ({reason}).\n\n"
      "Ask the computer's administrator to make\n"
      "that folder writable for you,\n"
      "then click \"RETRY\".",
      "This computer does not let the updater lock the Quellon, so nothing could keep another updater off it: "
      "its lock folder {folder} cannot be used ({reason}).",
      "Make that folder writable for this user, or ask the computer's administrator to, then run quellon-update again. {resume}",
      "Make that folder writable for this user, or ask the computer's administrator to, then unplug the Quellon and plug it in again." },
    { FailureKind::severalBootloaders,
      "More than one Quellon waits in its\n"
      "bootloader, and nothing tells which one\n"
      "is being updated. Leave connected only\n"
      "the Quellon you are updating,\n"
      "then click \"{button}\".",
      "More than one Quellon waits in its bootloader, and nothing tells which of them is the one being updated, so none of them was programmed.",
      "Leave connected only the Quellon being updated, then run quellon-update again: it will be programmed from the start.",
      "Leave connected only the Quellon being updated, then unplug it and plug it in again." },
    { FailureKind::inUse,
      "The Quellon is connected, but another program\n"
      "is using it. Close that program,\n"
      "then click \"{button}\".",
      "A Quellon is connected at {where}, but another program is using it; nothing was changed.",
      "Close that program and run quellon-update again.",
      "Close that program: the Quellon is left alone until it is unplugged." },
    { FailureKind::notReady,
      "The Quellon is connected, but the computer\n"
      "is still setting it up. Wait a moment,\n"
      "then click \"{button}\".",
      "A Quellon is connected at {where}, but the system was still setting it up (as Windows does the first time it is plugged in) when the updater stopped waiting.",
      "Wait until the system has finished setting it up, then run quellon-update again.",
      nullptr },
    { FailureKind::openFailed,
      "The Quellon is connected, but the computer\n"
      "could not open it:\n"
      "{reason}\n\n"
      "Unplug it, plug it in again,\n"
      "then click \"{button}\".",
      "A Quellon is connected at {where}, but the system could not open it ({reason}).",
      runAgain,
      nullptr },
    { FailureKind::writesTimedOut,
      "The Quellon did not take what the updater\n"
      "sent it in time. Plug it straight into the\n"
      "computer, not through a hub,\n"
      "then click \"{button}\".",
      "The Quellon stopped taking what was sent to it: the system's writes to it timed out.",
      "Plug it straight into the computer rather than through a hub. {resume}",
      nullptr },
    { FailureKind::writesFailed,
      "The computer could not send the update\n"
      "to the Quellon:\n"
      "{reason}\n\n"
      "Check its cable, then click \"{button}\".",
      "The Quellon stopped answering: the system could not write to it ({reason}).",
      "Check its cable, plugged straight into the computer rather than through a hub. {resume}",
      nullptr },
    { FailureKind::readsFailed,
      "The computer could not read what\n"
      "the Quellon answered:\n"
      "{reason}\n\n"
      "Check its cable, then click \"{button}\".",
      "The system could not read what the Quellon answered ({reason}).",
      "Check its cable, plugged straight into the computer rather than through a hub. {resume}",
      nullptr },
};

// Stands outside the table because its kind, notFound, already has a row there and the table holds
// one row for each kind. Unlike that row it does not use {where}, and it does tell the user what
// to do next. The window has no words of its own here, so it keeps the text of the state it shows.
constexpr FailureWordsTable::Row bootloaderNeverCameRow { FailureKind::notFound, nullptr, "The Quellon did not come back in its bootloader.", runAgain, nullptr };

// The table's switchRefused sentence with the system's {reason} added. Only a failure that carries
// a system reason may be given this row, or that place would have nothing to fill it; the lookup
// checks for one first.
constexpr FailureWordsTable::Row switchWriteFailedRow { FailureKind::switchRefused,
                                                        nullptr,
                                                        "The Quellon did not take the request to restart into its bootloader: the system could not write to it ({reason}).",
                                                        runAgain,
                                                        nullptr };

// Proves that a kind's number is also the index of its row, which the lookup relies on. It is
// constexpr so that the compiler can run it over the table; nothing calls it at run time.
constexpr bool eachFailureRowInItsPlace()
{
    // A row that is swapped, left out or repeated shifts a kind away from its index and is found
    // here. With busy placed second, for example, i is 1 while the kind is 2, and the result is
    // false.
    for (size_t i = 0; i < std::size (failureRows); ++i)
        if ((size_t) failureRows[i].kind != i)
            return false;

    // The loop sees only the rows that exist, so rows left out at the end show up only in the
    // count: readsFailed is 15, which asks for 16 rows. It is named here as the last kind; a kind
    // appended after it has to take its place in this line, together with a new row.
    return std::size (failureRows) == (size_t) FailureKind::readsFailed + 1;
}

// A kind inserted into the enumeration without its row stops the build here, before a wrong text
// can be shown. The accessDenied row has two versions chosen by platform, and each build checks
// the table it really compiles.
static_assert (eachFailureRowInItsPlace(), "a row for each kind of failure, in the order of FailureKind");
} // namespace

// The special cases come before the table, since their kinds have general rows there that would
// otherwise be returned. The row returned is a constant that lives as long as the program, so
// callers may keep the reference and own nothing.
const FailureWordsTable::Row& FailureWordsTable::rowFor (const SessionFailure& failure)
{
    // Both conditions matter. A notFound at another step means the unit went away before its
    // update and gets the table's row, which says where it was; only one lost while waiting for
    // the bootloader is said not to have come back.
    if (failure.kind == FailureKind::notFound && failure.step == UpdateStep::waitingForBootloader)
        return bootloaderNeverCameRow;

    // Without a system reason the refusal falls through to the table's shorter sentence, which has
    // no {reason} to fill.
    if (failure.kind == FailureKind::switchRefused && failure.systemReason.has_value())
        return switchWriteFailedRow;

    // No range check is made: the kind must be one of the named values, from notFound at 0 to
    // readsFailed at 15. A busy failure, for instance, has the value 2 and takes the third row.
    return failureRows[(size_t) failure.kind];
}
