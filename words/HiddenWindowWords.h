#pragma once

/** Why quellon-update on Windows ends before it begins: the hidden window its timers need could
    not be made. {reason}: the call that failed and Windows' error (callFailed). */
namespace HiddenWindowWords
{
constexpr const char* cannotCreate = "Windows could not create the hidden window this program takes its timers and messages through ({reason}); "
                                     "without it nothing would ever be updated. "
                                     "Under Wine this happens when Wine's desktop process (explorer.exe) has not started in time: "
                                     "start a window program in the same Wine prefix first (for example 'wine notepad'), keep it open, "
                                     "and run quellon-update again. On Windows, run it in a signed-in desktop session.";
/** {call}: the call; {error}: Windows' error number. */
constexpr const char* callFailed = "{call} failed, Windows error {error}";
} // namespace HiddenWindowWords
