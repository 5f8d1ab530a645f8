/* Stands in for Ostrid_Timer.exe: a window with the main window's title,
 * which is what the installer's tests wait for. */
#include <windows.h>

/* Closing the window ends the program: the default handling of WM_CLOSE destroys it, and
   WM_DESTROY then posts the quit message that stops WinMain's loop. Without that case the process
   would live on with no window. */
static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"OstridStandIn";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"OstridStandIn", L"Ostrid USB Controlled Timer v1.01", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, NULL, NULL, instance, NULL);
    ShowWindow(window, show);
    MSG message;
    /* GetMessageW returns 0 for the quit message and -1 on an error; both end the loop. */
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
