// The monitor's watch on Windows: the system's device notifications for the
// HID interface class set an event, the handle an event loop waits on.
// Wine 8's cfgmgr32 has no CM_Register_Notification, so the notifications
// come the way every Windows and Wine deliver them: as WM_DEVICECHANGE to a
// message-only window registered with RegisterDeviceNotificationW, on a
// thread of the watch's own. user32 is loaded only while a watch runs, so
// that the library imports nothing beyond SetupAPI, ADVAPI32 and the kernel,
// and a program that never opens a monitor never loads it.
#include "Watch.h"

#include <windows.h>

#include <dbt.h>

#include <cstdio>

namespace ostrid::monitor {

namespace {

// GUID_DEVINTERFACE_HID, as the backend spells it.
const GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// 32-bit user32 has no SetWindowLongPtrW: the header maps it to SetWindowLongW.
#if defined(_WIN64)
constexpr char kSetWindowLong[] = "SetWindowLongPtrW";
#else
constexpr char kSetWindowLong[] = "SetWindowLongW";
#endif

// The few user32 functions the watch's thread calls.
struct User32 {
    HMODULE module = nullptr;
    decltype(&CreateWindowExW) createWindow = nullptr;
    decltype(&DestroyWindow) destroyWindow = nullptr;
    decltype(&SetWindowLongPtrW) setWindowLong = nullptr;
    decltype(&DefWindowProcW) defWindowProc = nullptr;
    decltype(&RegisterDeviceNotificationW) registerNotification = nullptr;
    decltype(&UnregisterDeviceNotification) unregisterNotification = nullptr;
    decltype(&GetMessageW) getMessage = nullptr;
    decltype(&DispatchMessageW) dispatchMessage = nullptr;
    decltype(&PostThreadMessageW) postThreadMessage = nullptr;

    // From the system folder only, never a DLL of that name beside the program.
    bool Load()
    {
        module = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr)
            return false;
        return Get(createWindow, "CreateWindowExW") && Get(destroyWindow, "DestroyWindow") &&
               Get(setWindowLong, kSetWindowLong) && Get(defWindowProc, "DefWindowProcW") &&
               Get(registerNotification, "RegisterDeviceNotificationW") &&
               Get(unregisterNotification, "UnregisterDeviceNotification") &&
               Get(getMessage, "GetMessageW") && Get(dispatchMessage, "DispatchMessageW") &&
               Get(postThreadMessage, "PostThreadMessageW");
    }
    template <typename Function> bool Get(Function &into, const char *name)
    {
        into = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
        return into != nullptr;
    }
};

std::string SystemText(const char *what, DWORD error)
{
    wchar_t wide[256] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, wide, sizeof wide / sizeof wide[0], nullptr);
    while (length > 0 && (wide[length - 1] == L'\n' || wide[length - 1] == L'\r' || wide[length - 1] == L' '))
        wide[--length] = L'\0';
    char text[512] = {};
    if (length == 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr) == 0)
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(error));
    return std::string(what) + ": " + text;
}

class WindowsWatch final : public Watch {
  public:
    ~WindowsWatch() override
    {
        if (thread_ != nullptr) {
            // Ends the thread's message loop; it unregisters and destroys
            // its window itself, as only the window's thread may.
            while (!user32_.postThreadMessage(threadId_, WM_QUIT, 0, 0) &&
                   WaitForSingleObject(thread_, 10) == WAIT_TIMEOUT) {
            }
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        if (ready_ != nullptr)
            CloseHandle(ready_);
        if (changed_ != nullptr)
            CloseHandle(changed_);
        if (user32_.module != nullptr)
            FreeLibrary(user32_.module);
    }

    bool Open()
    {
        if (!user32_.Load())
            return Refused("loading user32.dll", GetLastError());
        // Manual reset: it stays signalled until the monitor takes the change.
        changed_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (changed_ == nullptr || ready_ == nullptr)
            return Refused("creating an event", GetLastError());
        thread_ = CreateThread(nullptr, 0, &WindowsWatch::Run, this, 0, &threadId_);
        if (thread_ == nullptr)
            return Refused("starting the watch's thread", GetLastError());
        HANDLE waits[2] = {ready_, thread_};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // The thread ends at once when it could not register: error_ says why.
        return started_;
    }

    std::intptr_t Handle() const override { return reinterpret_cast<std::intptr_t>(changed_); }

    Woke Wait(int timeoutMs) override
    {
        const DWORD waited =
            WaitForSingleObject(changed_, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        if (waited == WAIT_TIMEOUT)
            return Woke::Nothing;
        if (waited != WAIT_OBJECT_0) {
            Refused("waiting for changes", GetLastError());
            return Woke::Failed;
        }
        // Reset before the listing: a change during it signals again.
        ResetEvent(changed_);
        return Woke::Relist;
    }

    // An interface is announced once it is complete: nothing to look at again.
    void Listed() override {}

  private:
    bool Refused(const char *what, DWORD error)
    {
        error_ = SystemText(what, error);
        return false;
    }

    static LRESULT CALLBACK Window(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        WindowsWatch *watch = tWatch;
        if (message == WM_DEVICECHANGE && watch != nullptr &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            SetEvent(watch->changed_);
            return TRUE;
        }
        return watch != nullptr ? watch->user32_.defWindowProc(window, message, wParam, lParam) : 0;
    }

    static DWORD WINAPI Run(void *context)
    {
        auto *watch = static_cast<WindowsWatch *>(context);
        watch->Loop();
        return 0;
    }

    void Loop()
    {
        // A window of the predefined static class, with this procedure put in
        // its place: no window class of the process's own to register.
        HWND window =
            user32_.createWindow(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (window == nullptr) {
            Refused("creating the watch's window", GetLastError());
            SetEvent(ready_);
            return;
        }
        tWatch = this;
        user32_.setWindowLong(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowsWatch::Window));

        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kHidInterfaceClass;
        HDEVNOTIFY notification = user32_.registerNotification(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (notification == nullptr) {
            Refused("registering for device notifications", GetLastError());
            user32_.destroyWindow(window);
            SetEvent(ready_);
            return;
        }
        started_ = true;
        SetEvent(ready_);

        // Sent messages, WM_DEVICECHANGE among them, are delivered while this
        // waits; a posted WM_QUIT ends it.
        MSG message;
        while (user32_.getMessage(&message, nullptr, 0, 0) > 0)
            user32_.dispatchMessage(&message);
        user32_.unregisterNotification(notification);
        user32_.destroyWindow(window);
    }

    // The watch whose window the procedure serves on this thread: each watch
    // has a thread of its own, and the procedure could not ask the window
    // without user32, which it reaches only through the watch.
    static thread_local WindowsWatch *tWatch;

    User32 user32_;
    HANDLE changed_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    bool started_ = false;
};

thread_local WindowsWatch *WindowsWatch::tWatch = nullptr;

} // namespace

std::unique_ptr<Watch> OpenWatch(std::string &error)
{
    auto watch = std::make_unique<WindowsWatch>();
    if (!watch->Open()) {
        error = watch->Error();
        return nullptr;
    }
    return watch;
}

} // namespace ostrid::monitor
