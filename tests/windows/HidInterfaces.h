/* The HID interfaces present, as a Windows program sees them through SetupAPI:
 * the tests' own view, independent of the library's search. */
#ifndef OSTRID_HID_INTERFACES_H
#define OSTRID_HID_INTERFACES_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether a present interface's path holds text; with print, lists every path. */
int HidInterfacePresent(const char *text, int print);

/* Waits until an interface holding text is present (or, with present 0, until
 * none is), polling; returns the milliseconds it took, or -1 after timeoutMs.
 * Wine adds and removes HID interfaces a moment after the device comes and goes. */
long WaitForHidInterface(const char *text, int present, DWORD timeoutMs);

#ifdef __cplusplus
}
#endif

#endif
