#include "LockHolder.h"

#include <cfgmgr32.h>
#include <sddl.h>
#include <setupapi.h>

#include <stdio.h>

/* The interface's serial text through hid.dll, UTF-8; "" when none. */
static void SerialOf(const char *path, char *serial, size_t size)
{
    serial[0] = '\0';
    HMODULE hid = LoadLibraryA("hid.dll");
    if (hid == NULL)
        return;
    typedef BOOLEAN(__stdcall * Query)(HANDLE, PVOID, ULONG);
    const Query query = (Query)(void *)GetProcAddress(hid, "HidD_GetSerialNumberString");
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    wchar_t text[128] = {0};
    if (query != NULL && handle != INVALID_HANDLE_VALUE && query(handle, text, sizeof text - sizeof(wchar_t)) &&
        WideCharToMultiByte(CP_UTF8, 0, text, -1, serial, (int)size, NULL, NULL) == 0)
        serial[0] = '\0';
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    FreeLibrary(hid);
}

/* The first location path of the interface's device or of one of the four
 * above it, UTF-8, without a composite device's "#USBMI(n)"; "" when none. */
static void PortOf(const char *path, char *port, size_t size)
{
    static const GUID hidClass = {
        0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    port[0] = '\0';
    HDEVINFO set = SetupDiGetClassDevsA(&hidClass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, NULL, &hidClass, i, &data); ++i) {
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
            char bytes[1024];
        } buffer;
        buffer.detail.cbSize = sizeof buffer.detail;
        SP_DEVINFO_DATA device;
        memset(&device, 0, sizeof device);
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, &buffer.detail, sizeof buffer, NULL, &device) ||
            lstrcmpiA(buffer.detail.DevicePath, path) != 0)
            continue;
        DEVINST node = device.DevInst;
        for (int up = 0; up < 4; ++up) {
            wchar_t paths[512] = {0};
            ULONG bytes = sizeof paths - 2 * sizeof(wchar_t);
            ULONG type = 0;
            if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, &type, paths, &bytes, 0) ==
                    CR_SUCCESS &&
                paths[0] != L'\0') {
                if (WideCharToMultiByte(CP_UTF8, 0, paths, -1, port, (int)size, NULL, NULL) == 0)
                    port[0] = '\0';
                break;
            }
            DEVINST parent = 0;
            if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
                break;
            node = parent;
        }
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    char *one = strstr(port, "#USBMI(");
    if (one != NULL)
        *one = '\0';
}

void LockNameOf(const char *path, const char *space, char *name, size_t size)
{
    char serial[3 * 126 + 1];
    char port[128];
    char key[640];
    SerialOf(path, serial, sizeof serial);
    PortOf(path, port, sizeof port);
    const char *identity = NULL;
    for (const char *c = path; identity == NULL && *c != '\0'; ++c)
        if ((c[0] | 0x20) == 'v' && (c[1] | 0x20) == 'i' && (c[2] | 0x20) == 'd' && c[3] == '_')
            identity = c;
    if (serial[0] == '\0' && port[0] == '\0')
        snprintf(key, sizeof key, "%s", path);
    else
        snprintf(key, sizeof key, "timer|%.17s|%s|%s", identity != NULL ? identity : "", serial, port);
    unsigned long long hash = 0xCBF29CE484222325ull;
    for (const char *c = key; *c != '\0'; ++c) {
        const unsigned char folded = (unsigned char)(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        hash = (hash ^ folded) * 0x100000001B3ull;
    }
    snprintf(name, size, "%s\\OstridTimer-%08lx%08lx", space, (unsigned long)(hash >> 32),
             (unsigned long)(hash & 0xFFFFFFFFu));
}

/* The object of the name, owned by the calling thread where it is a mutex. */
static HANDLE CreateObject(const Holder *holder)
{
    /* 0x120001: SYNCHRONIZE, MUTEX_MODIFY_STATE and READ_CONTROL. */
    const char *security = holder->kind == kHoldCommand        ? "D:(A;;0x120001;;;WD)"
                           : holder->kind == kSquatRefusingAll ? "D:"
                                                               : NULL;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    if (security != NULL && !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                security, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, NULL))
        return NULL;
    HANDLE object = holder->kind == kSquatEvent ? CreateEventA(&attributes, TRUE, FALSE, holder->name)
                                                : CreateMutexA(&attributes, TRUE, holder->name);
    /* Another's object of the name is no hold of this holder's. */
    if (object != NULL && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(object);
        object = NULL;
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    LocalFree(attributes.lpSecurityDescriptor);
    return object;
}

static DWORD WINAPI Hold(void *context)
{
    Holder *holder = (Holder *)context;
    holder->object = CreateObject(holder);
    holder->error = holder->object == NULL ? GetLastError() : 0;
    SetEvent(holder->held);
    if (holder->object == NULL)
        return 1;
    WaitForSingleObject(holder->letGo, holder->releaseAfterMs);
    /* One that abandons it ends owning it and leaves its handle open until
     * StopHolder: the mutex lives on, and whoever waits on it, or opens it
     * later, meets it abandoned rather than a fresh one. */
    if (holder->abandon)
        return 0;
    if (holder->kind != kSquatEvent)
        ReleaseMutex(holder->object);
    CloseHandle(holder->object);
    holder->object = NULL;
    return 0;
}

int StartHolder(Holder *holder)
{
    holder->held = CreateEventA(NULL, TRUE, FALSE, NULL);
    holder->letGo = CreateEventA(NULL, TRUE, FALSE, NULL);
    holder->object = NULL;
    holder->error = 0;
    holder->thread = CreateThread(NULL, 0, Hold, holder, 0, NULL);
    WaitForSingleObject(holder->held, INFINITE);
    return holder->error == 0;
}

void StopHolder(Holder *holder)
{
    SetEvent(holder->letGo);
    WaitForSingleObject(holder->thread, INFINITE);
    CloseHandle(holder->thread);
    if (holder->object != NULL)
        CloseHandle(holder->object);
    holder->object = NULL;
    CloseHandle(holder->held);
    CloseHandle(holder->letGo);
}
