/* HoldWindow.exe <seconds> <ready file>: keeps Wine's desktop process up, for the tests.

   Under Wine the first window of a prefix starts its desktop process (explorer.exe), and a
   program that wants a window while that is still starting gets none: on an emulated CPU it
   starts too slowly for the programs under test. This one tries to make an ordinary
   top-level window once a second for up to <seconds>; once it has one it writes <ready file>
   (a Windows path, e.g. Z:\tmp\ready) for a script to wait on, and then only dispatches its
   messages until it is killed. It ends with status 1 if no window came within <seconds>,
   2 when its arguments are wrong. */

#include <windows.h>

#include <shellapi.h>

static const WCHAR className[] = L"QuellonTestHoldWindow";

static HWND makeWindow (HINSTANCE instance, DWORD seconds)
{
    const ULONGLONG deadline = GetTickCount64() + (ULONGLONG) seconds * 1000;

    for (;;)
    {
        HWND window = CreateWindowExW (0, className, L"HoldWindow", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, NULL, NULL, instance, NULL);
        if (window != NULL || GetTickCount64() >= deadline)
            return window;
        Sleep (1000);
    }
}

static BOOL writeReadyFile (LPCWSTR path)
{
    static const char text[] = "ready\r\n";
    DWORD written = 0;
    BOOL done;
    HANDLE file = CreateFileW (path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);

    if (file == INVALID_HANDLE_VALUE)
        return FALSE;

    done = WriteFile (file, text, sizeof (text) - 1, &written, NULL) && written == sizeof (text) - 1;
    return CloseHandle (file) && done;
}

int WINAPI WinMain (HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    WNDCLASSEXW windowClass;
    DWORD seconds;
    MSG message;

    (void) previous;
    (void) commandLine;
    (void) show;

    if (arguments == NULL || count != 3 || (seconds = wcstoul (arguments[1], NULL, 10)) == 0)
        return 2;

    ZeroMemory (&windowClass, sizeof (windowClass));
    windowClass.cbSize = sizeof (windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    if (RegisterClassExW (&windowClass) == 0)
        return 1;

    if (makeWindow (instance, seconds) == NULL)
        return 1;

    if (! writeReadyFile (arguments[2]))
        return 2;

    while (GetMessageW (&message, NULL, 0, 0) > 0)
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }

    return 0;
}
