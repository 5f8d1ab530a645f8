/* OstridProgrammer: programs the Ostrid USB relay-timer over HID reports.
 *
 * The library's whole public interface. Every function runs synchronously on
 * the caller's thread; calls must come one at a time, from one thread at a
 * time. A write or read that moves no bytes closes the connection, and later
 * commands do nothing until the next OpenDevice.
 *
 * One command at a time reaches the device, whichever program sends it: each
 * command waits up to 3 s for the commands of other programs ahead of it,
 * served in the order they came. A command that finds the device busy for the
 * whole wait sends nothing and leaves the connection open.
 *
 * What came of a command (Mode_1 ... Mode_10, RelayOnOff, Read128) is left in
 * errno on return, on Windows in the thread's last-error code
 * (GetLastError()):
 *   0 (ERROR_SUCCESS)              it went out;
 *   ENOTCONN (ERROR_NOT_CONNECTED) there was no connection: nothing was sent;
 *   EBUSY (ERROR_BUSY)             other programs kept the device for the
 *                                  whole wait: nothing was sent, the
 *                                  connection stays open;
 *   EIO (ERROR_WRITE_FAULT, ERROR_READ_FAULT), ETIMEDOUT (ERROR_TIMEOUT)
 *                                  a report or an answer failed, or no answer
 *                                  came within 1 s: the connection is closed;
 *   any other                      the system refused the device's lock
 *                                  (errno or the error code it gave): nothing
 *                                  was sent, the connection stays open.
 *
 * With more than one timer plugged in, OpenDevice opens the first it finds,
 * unless the environment names one: OSTRID_TIMER_SERIAL (its USB serial text,
 * compared exactly) and OSTRID_TIMER_PORT (the USB port it is plugged into, as
 * 'ostridctl list' shows it: "1-2" on Linux, the location path on Windows).
 * OpenDevice then opens only the timer with every name given, and returns -1
 * when none is present, or when more than one has the names given (two timers
 * sharing a serial): it never guesses between them. An empty variable counts as not set; both are read at
 * every OpenDevice. Each timer has its own lock: commands to two different
 * timers never wait for each other.
 *
 * On Windows the library is OstridProgrammer.dll with the import library
 * OstridProgrammer.dll.a. The functions use the platform's default C calling
 * convention (cdecl on 32-bit Windows, the one x64 convention on 64-bit) and
 * are exported under their plain names, undecorated on 32-bit Windows too, so
 * they are found by GetProcAddress(module, "OpenDevice") and so on. */
#ifndef OSTRID_PROGRAMMER_H
#define OSTRID_PROGRAMMER_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(OSTRID_BUILDING_LIBRARY)
#define OSTRID_API __declspec(dllexport)
#else
#define OSTRID_API __declspec(dllimport)
#endif
#else
#define OSTRID_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Closes any open connection, then searches the present HID interfaces for
 * the device (the one OSTRID_TIMER_SERIAL and OSTRID_TIMER_PORT name, when
 * set). Returns 1 when it was found and opened, -1 otherwise. */
OSTRID_API int32_t OpenDevice(void);
/* Closes the connection if it is open; harmless when it is not. */
OSTRID_API void CloseDevice(void);

/* Timer programs: prologue, report 1 (durations), report 2 (states, mode).
 * Durations are milliseconds, sent least significant byte first. */
OSTRID_API void Mode_1(uint32_t t1);
OSTRID_API void Mode_2(uint32_t t1);
OSTRID_API void Mode_3(uint32_t t1, uint32_t t2);
OSTRID_API void Mode_4(uint32_t t1, uint32_t t2);
OSTRID_API void Mode_5(uint32_t t1, uint32_t t2);
OSTRID_API void Mode_6(void);
OSTRID_API void Mode_7(uint32_t t1);
OSTRID_API void Mode_8(uint32_t t1);
OSTRID_API void Mode_9(uint32_t t1);
/* durations: at least 24 uint32_t values in the host's byte order (96
 * bytes), sent least significant byte first like every duration; states: at
 * least 32 readable bytes. The first 24 durations and 28 states reach the
 * device. */
OSTRID_API void Mode_10(const void *durations, const void *states, uint8_t repeat, uint8_t sustain,
                        uint8_t autoStart);

/* Direct relay command: state 1 on, 0 off. */
OSTRID_API void RelayOnOff(uint8_t state);
/* Reads 128 bytes of device memory into destination; a half that could not
 * be read arrives as zeros. */
OSTRID_API void Read128(void *destination);

#ifdef __cplusplus
}
#endif

#endif
