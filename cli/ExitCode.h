#pragma once

/** What quellon-update's exit status tells a script. Kept stable: scripts rely on it. */
enum class ExitCode
{
    updated = 0,
    updateFailed = 1, // the device stopped answering, vanished, the system could not open, write or read it, or the image could not be sent
    usage = 2,
    noQuellon = 3, // none found (or none this user may open, or the system is still setting it up)
    severalQuellons = 4, // several connected and no --device (nothing was touched), or several bootloaders and none known as the unit
    busyWithAnotherUpdater = 5, // another window or quellon-update, or another program, is working on it: nothing was touched
    systemProblem = 6, // this computer does not let the updater work (lock folder, USB HID support): nothing was touched
    programmedNotStarted = 7, // the image is programmed, but the unit did not start it: it must be switched off and on
    recordIncomplete = 8, // every unit as the other codes would say, but a record could not be written to --record's file
    interrupted = 130 // SIGINT, SIGTERM, Ctrl-C or Ctrl-Break
};
