#pragma once

/** The screens the window moves through, numbered as the window has always numbered them: the
    window decides which one it shows, and the window's words have a row for each. */
enum class WindowScreen
{
    blank,
    welcome,
    connectingFirmware,
    finished,
    bootloaderInstructions,
    connectingBootloader,
    connectionProblem
};
