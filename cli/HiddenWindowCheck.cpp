#include "cli/HiddenWindowCheck.h"

#if defined(_WIN32)
#include "words/HiddenWindowWords.h"
#include "words/PlainTemplate.h"

#include <windows.h>

namespace
{
juce::String failure (const char* what, DWORD error)
{
    // Wine leaves the error at 0 when it has no desktop: the words after the number say why.
    const auto reason = PlainTemplate::fill (HiddenWindowWords::callFailed, { { "call", what }, { "error", std::to_string (error) } });
    return PlainTemplate::fill (HiddenWindowWords::cannotCreate, { { "reason", reason } });
}
} // namespace

juce::String HiddenWindowCheck::problem()
{
    const auto instance = GetModuleHandleW (nullptr);
    const wchar_t* const className = L"QuellonUpdateHiddenWindowCheck";

    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof (windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;

    if (RegisterClassExW (&windowClass) == 0)
        return failure ("RegisterClassEx", GetLastError());

    // As JUCE makes its own: no style, no size, no parent (a top-level window, not a
    // message-only one), never shown.
    SetLastError (0);
    const auto window = CreateWindowW (className, L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    const auto error = GetLastError();

    if (window != nullptr)
        DestroyWindow (window);

    UnregisterClassW (className, instance);
    return window != nullptr ? juce::String() : failure ("CreateWindow", error);
}
#else
juce::String HiddenWindowCheck::problem()
{
    return {};
}
#endif
