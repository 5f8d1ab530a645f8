/*
 * Takes a fresh snapshot of the present HID interfaces on each search and looks for the text in
 * every path it can read; the wait repeats that search every 20 ms.
 */
#include "HidInterfaces.h"

#include <setupapi.h>

#include <stdio.h>
#include <string.h>

int HidInterfacePresent(const char *text, int print)
{
    static const GUID hidClass = {
        0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    HDEVINFO set = SetupDiGetClassDevsA(&hidClass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    int found = 0;
    SP_DEVICE_INTERFACE_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, NULL, &hidClass, i, &data); ++i) {
        /* The path runs on past the structure's declared end, so the union lends it room. cbSize
           still takes the fixed structure's size, and a longer path is skipped. */
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
            char bytes[1024];
        } buffer;
        buffer.detail.cbSize = sizeof buffer.detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, &buffer.detail, sizeof buffer, NULL, NULL))
            continue;
        if (print)
            printf("HID interface present: %s\n", buffer.detail.DevicePath);
        found |= strstr(buffer.detail.DevicePath, text) != NULL;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

long WaitForHidInterface(const char *text, int present, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        /* Read before the search, so even a timeout of 0 searches once. Unsigned subtraction
           survives the tick counter's wrap: 0x10 - 0xFFFFFFF0 is 32. */
        const DWORD waited = GetTickCount() - start;
        if (!HidInterfacePresent(text, 0) == !present)
            return (long)waited;
        if (waited >= timeoutMs)
            return -1;
        Sleep(20);
    }
}
