#include "LockHolder.h"

#include <cfgmgr32.h>
#include <sddl.h>
#include <setupapi.h>

#include <stdio.h>

static int StartsWith(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix)
        if ((*text | 0x20) != (*prefix | 0x20))
            return 0;
    return 1;
}

static char *InterfacePart(char *text)
{
    for (; *text != '\0'; ++text)
        if (StartsWith(text, "&MI_"))
            return text;
    return NULL;
}

/* The device instance ID of the USB device above the interface: the first
 * device above its HID collection that is neither a HID collection nor one
 * interface of a composite device; where the system tells no device above
 * (Wine), the collection's own without its "&MI_nn"; "" when there is none. */
static void TimerIdOf(const char *path, char *id, size_t size)
{
    static const GUID hidClass = {
        0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    id[0] = '\0';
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
        int above = 0;
        for (int up = 0; up < 4 && id[0] == '\0'; ++up) {
            DEVINST parent = 0;
            char text[MAX_DEVICE_ID_LEN + 1] = {0};
            if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS ||
                CM_Get_Device_IDA(parent, text, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
                break;
            node = parent;
            above = 1;
            if (!StartsWith(text, "HID\\") && InterfacePart(text) == NULL && strlen(text) < size)
                strcpy(id, text);
        }
        char own[MAX_DEVICE_ID_LEN + 1] = {0};
        if (!above && CM_Get_Device_IDA(device.DevInst, own, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS) {
            char *part = InterfacePart(own);
            if (part != NULL && strlen(part) >= 6)
                memmove(part, part + 6, strlen(part + 6) + 1);
            if (strlen(own) < size)
                strcpy(id, own);
        }
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
}

void LockNameOf(const char *path, const char *space, char *name, size_t size)
{
    char key[640];
    TimerIdOf(path, key, sizeof key);
    if (key[0] == '\0')
        snprintf(key, sizeof key, "%s", path);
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
