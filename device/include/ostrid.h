/* ostrid.h: the Ostrid USB relay-timer, one connection per timer.
 *
 * The handle-based interface of libOstridProgrammer (OstridProgrammer.dll on
 * Windows), beside the fourteen functions of OstridProgrammer.h, which work
 * on one default connection of their own. Plain C types only, so that ctypes
 * and other foreign-function interfaces can call every function.
 *
 * Texts are UTF-8 and zero-terminated, in and out. No function keeps a
 * pointer the caller passed in beyond the call.
 *
 * Threads. A connection (ostrid_timer) may be used from any thread; calls on
 * one connection are serialised by the library, so a second thread's call
 * waits for the first to finish. Calls on two connections run side by side.
 * ostrid_close must not race another call on the same connection, as free()
 * must not race a use of the memory it frees. ostrid_last_error and
 * ostrid_last_command read what the last finished call on the connection
 * left; read them from the thread that made the call, or serialise the calls
 * yourself, if another thread may call in between. With a NULL connection,
 * ostrid_last_error tells the calling thread's last failure of a function
 * that has no connection (ostrid_open, ostrid_list, the sequence files, the
 * monitor). A monitor (ostrid_monitor) is not serialised: use it from one
 * thread at a time. Two monitors share nothing and may be used side by side.
 *
 * fork. A connection belongs to the process that opened it. In a child
 * after fork every command on an inherited connection sends nothing and
 * returns OSTRID_FORKED: the child never shares the parent's lock or its
 * descriptors' place on the device. The child may ostrid_close it (which
 * closes only the child's copies and leaves the parent's connection and
 * lock alone) and ostrid_open the timer anew. The child's calls on an
 * inherited connection are not serialised among its own threads.
 *
 * One command at a time reaches a timer, whichever program or connection
 * sends it: each command waits up to 3 s for the commands ahead of it,
 * served in the order they came; a command that finds the timer busy for
 * the whole wait sends nothing, returns OSTRID_BUSY and keeps the
 * connection.
 *
 * No function allocates while a command is on the wire; nothing the library
 * does throws across this interface. */
#ifndef OSTRID_H
#define OSTRID_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(OSTRID_BUILDING_LIBRARY)
#define OSTRID_EXPORT __declspec(dllexport)
#else
#define OSTRID_EXPORT __declspec(dllimport)
#endif
#else
#define OSTRID_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes: every int-returning function returns one. */
#define OSTRID_OK 0
#define OSTRID_NOT_FOUND 1        /* no timer present fits the names given */
#define OSTRID_AMBIGUOUS 2        /* more than one timer fits: never a guess */
#define OSTRID_NO_ACCESS 3        /* present, but this user may not open it */
#define OSTRID_BUSY 4             /* the timer stayed busy for the whole wait: nothing sent, connection kept */
#define OSTRID_DISCONNECTED 5     /* a transfer failed: the connection is closed; ostrid_last_command says after which report */
#define OSTRID_LOCK_REFUSED 6     /* the system refused the timer's lock: nothing sent, connection kept */
#define OSTRID_INVALID_ARGUMENT 7 /* an argument out of range or NULL where it may not be: nothing sent */
#define OSTRID_NOT_CONNECTED 8    /* the connection was closed by an earlier failure: nothing sent */
#define OSTRID_OPEN_FAILED 9      /* present, but it would not open for another reason (gone meanwhile, held) */
#define OSTRID_FORKED 10          /* a connection opened by the parent of this process: nothing sent */
#define OSTRID_FILE_ERROR 11      /* a sequence file could not be read, written or was refused */
#define OSTRID_TIMEOUT 12         /* the monitor saw no change within the time given */
#define OSTRID_NO_MEMORY 13       /* the system had no memory for the result */

/* The status's meaning in a few words ("the timer is busy"); never NULL,
 * also for an unknown status. */
OSTRID_EXPORT const char *ostrid_status_text(int status);

/* The library's version, "1.0.1". */
OSTRID_EXPORT const char *ostrid_version(void);

typedef struct ostrid_timer ostrid_timer;

/* The last failure on `timer` in words, with the system's reason where it
 * gave one ("the timer did not answer the request for the second half
 * within 1 s"); "" after a success. With NULL: the calling thread's last
 * failure of a function without a connection. Valid until the next call
 * that can fail on the same connection (or thread). */
OSTRID_EXPORT const char *ostrid_last_error(const ostrid_timer *timer);

/* ------------------------------------------------------------------ */
/* The timers present */

typedef struct ostrid_timer_info {
    const char *serial;  /* the USB serial text; "" where it has none */
    const char *port;    /* the USB port: "1-2" on Linux, the location path on Windows; "" unknown */
    const char *product; /* the product text; "" unknown */
    const char *path;    /* the system's name of its first interface: "/dev/hidraw3" */
    int usable;          /* 1 when it opens for writing and reading, else 0 */
    int status;          /* OSTRID_OK when usable, else OSTRID_NO_ACCESS or OSTRID_OPEN_FAILED */
    const char *reason;  /* why it is not usable, the system's words; "" when usable */
} ostrid_timer_info;

/* The timers present, ordered by serial (those without one last), then by
 * port: the same order however the system lists them. Only the interfaces
 * with the timer's identity are opened or asked anything. Free the result
 * with ostrid_list_free; *timers is NULL and *count 0 when none is present. */
OSTRID_EXPORT int ostrid_list(ostrid_timer_info **timers, size_t *count);
OSTRID_EXPORT void ostrid_list_free(ostrid_timer_info *timers, size_t count);

/* ------------------------------------------------------------------ */
/* One connection */

/* Opens the timer that every name given fits: its serial (compared
 * exactly), its port, or the path of one of its interfaces (as
 * ostrid_timer_info.path or the platform's own name of it). NULL and "" give
 * no name; with none given it opens the one timer present. More than one
 * timer fitting is OSTRID_AMBIGUOUS, never a guess. The environment
 * (OSTRID_TIMER_SERIAL, OSTRID_TIMER_PORT) is not read: that is the
 * fourteen functions' way. On success *timer is the connection; otherwise
 * NULL, and ostrid_last_error(NULL) says why (for OSTRID_NO_ACCESS on Linux
 * with the udev rule that grants access). */
OSTRID_EXPORT int ostrid_open(const char *serial, const char *port, const char *path, ostrid_timer **timer);

/* Closes the connection and frees it; NULL is harmless. */
OSTRID_EXPORT void ostrid_close(ostrid_timer *timer);

/* The names of the timer this connection was opened to (strings live as
 * long as the connection); usable tells whether the connection is still
 * open (status OSTRID_NOT_CONNECTED once a failure closed it). */
OSTRID_EXPORT int ostrid_timer_about(const ostrid_timer *timer, ostrid_timer_info *info);

/* Modes 1 to 9 with their times in milliseconds, sent as given (t2 only
 * where the mode has one, t1 not for mode 6): the prologue, report 1 and
 * report 2, the same bytes as Mode_1 ... Mode_9. The programs' floors
 * (ostrid_floor_ms) are the caller's to apply. */
OSTRID_EXPORT int ostrid_mode(ostrid_timer *timer, int mode, uint32_t t1_ms, uint32_t t2_ms);

typedef struct ostrid_step {
    int on;      /* nonzero: the relay is on for this step */
    uint32_t ms; /* its duration in milliseconds, sent as given */
} ostrid_step;

#define OSTRID_MAX_STEPS 24
/* Mode 10's options: at most one of them. */
#define OSTRID_REPEAT 1
#define OSTRID_SUSTAIN 2
#define OSTRID_AUTO_START 4

/* Mode 10: at most OSTRID_MAX_STEPS steps (0 is allowed) and at most one
 * option; the same bytes as Mode_10 with the steps' durations and states
 * and zeros after them. */
OSTRID_EXPORT int ostrid_sequence(ostrid_timer *timer, const ostrid_step *steps, size_t count, int options);

/* Switches the relay on (nonzero) or off: one report. */
OSTRID_EXPORT int ostrid_relay(ostrid_timer *timer, int on);

/* Reads the timer's 128 bytes of memory: two requests and their answers. */
OSTRID_EXPORT int ostrid_read(ostrid_timer *timer, uint8_t memory[128]);

/* Why a transfer failed. */
#define OSTRID_LOSS_NONE 0
#define OSTRID_LOSS_REQUEST 1 /* a report (or request) did not go out */
#define OSTRID_LOSS_NO_ANSWER 2 /* no answer came within 1 s */
#define OSTRID_LOSS_ANSWER 3  /* the answer's read failed: the timer went away */

/* What the last command on the connection put on the wire. */
typedef struct ostrid_command_report {
    int status;          /* what the command returned */
    int transfers;       /* transfers the command has (3 for a program, 1 relay, 2 readback) */
    int done;            /* transfers that went out whole (a readback's: request and answer) */
    int failed_at;       /* the 1-based transfer at which the connection failed; 0 when none did */
    int loss;            /* OSTRID_LOSS_... of that failure */
    int system_error;    /* errno (GetLastError() on Windows) of a failure, 0 when none */
} ostrid_command_report;

OSTRID_EXPORT int ostrid_last_command(const ostrid_timer *timer, ostrid_command_report *report);

/* Called on the command's thread once a command holds the timer, before its
 * first report goes out (never for a command that sends nothing): a
 * program that must not be cut short starts holding its stop requests
 * there. It runs while the command holds the connection: it must not call
 * into the same connection. NULL removes it. */
typedef void (*ostrid_start_callback)(void *context);
OSTRID_EXPORT int ostrid_on_command_start(ostrid_timer *timer, ostrid_start_callback callback, void *context);

/* ------------------------------------------------------------------ */
/* Programs without a device: the three 65-byte reports (report id 0 in
 * byte 0) a command would send, for dry runs and previews (the prologue as
 * a freshly opened connection sends it). */

#define OSTRID_REPORT_BYTES 65
OSTRID_EXPORT int ostrid_encode_mode(int mode, uint32_t t1_ms, uint32_t t2_ms, uint8_t reports[3][65]);
OSTRID_EXPORT int ostrid_encode_sequence(const ostrid_step *steps, size_t count, int options,
                                         uint8_t reports[3][65]);

/* The programs' floors: for a mode's t1 and t2 (step 0) anything below
 * 100 ms, 0 included, becomes 100; for a sequence step (step nonzero)
 * 1 ... 99 become 100 and 0 stays 0. */
OSTRID_EXPORT uint32_t ostrid_floor_ms(uint32_t ms, int step);

/* ------------------------------------------------------------------ */
/* The sequence file, as the program's sequencer reads and writes it. */

typedef struct ostrid_sequence_data {
    ostrid_step steps[OSTRID_MAX_STEPS];
    size_t count;
    int options;        /* the option in effect, as the sequencer takes it from the file */
    uint32_t not_on_off; /* bit k - 1 set: step k's relay text was neither "On" nor "Off" (sent as Off) */
    uint32_t floored;    /* bit k - 1 set: step k's duration was raised to 100 ms */
} ostrid_sequence_data;

/* Reads and converts a sequence file. A file that cannot be read or is
 * refused (its message names file and line) is OSTRID_FILE_ERROR; a step
 * whose cells are no integers or whose total is negative or beyond
 * 2^32 - 1 ms is OSTRID_INVALID_ARGUMENT, its message naming the step. */
OSTRID_EXPORT int ostrid_sequence_load(const char *path, ostrid_sequence_data *sequence);

/* Writes `sequence` as the sequencer does: a row per step labelled t1, t2,
 * ..., its relay "On" or "Off" and its duration in hours, minutes, seconds
 * and milliseconds. not_on_off and floored are not read. */
OSTRID_EXPORT int ostrid_sequence_save(const char *path, const ostrid_sequence_data *sequence);

/* ------------------------------------------------------------------ */
/* Timers arriving and leaving */

typedef struct ostrid_monitor ostrid_monitor;

#define OSTRID_ARRIVED 1
#define OSTRID_LEFT 2

typedef struct ostrid_timer_event {
    int kind; /* OSTRID_ARRIVED or OSTRID_LEFT */
    const char *serial;
    const char *port;
    const char *path;
} ostrid_timer_event;

/* Starts watching: the timers present when it starts count as known, and
 * produce no event. An event names a timer as ostrid_list does: its serial,
 * its port, and the path of its first interface. A timer counts as the same
 * while all three stay: one whose names change leaves and arrives. */
OSTRID_EXPORT int ostrid_monitor_open(ostrid_monitor **monitor);
/* Stops watching and frees the monitor, with the handle; NULL is harmless. */
OSTRID_EXPORT void ostrid_monitor_close(ostrid_monitor *monitor);

/* What an event loop waits on: on Linux a descriptor that turns readable
 * when the machine's devices may have changed; on Windows an event
 * handle that is signalled then. Call ostrid_monitor_next with timeout 0
 * when it fires: a change that was no timer's gives OSTRID_TIMEOUT. Idle
 * (no polling) while nothing changes. On Linux the changes of a moment
 * settle for a tenth of a second before the timers are listed, so that a
 * timer arrives once, when udev has given it its permissions: the
 * descriptor may fire twice for one change, and the second time brings its
 * events. The handle belongs to the monitor: never read, close or reset it.
 * -1 for NULL. */
OSTRID_EXPORT intptr_t ostrid_monitor_handle(const ostrid_monitor *monitor);

/* The next arrival or departure, waiting up to timeout_ms (negative: for
 * ever). OSTRID_TIMEOUT when none came. The event's texts live until the
 * next call on the monitor. Departures come before arrivals that one change
 * brought. */
OSTRID_EXPORT int ostrid_monitor_next(ostrid_monitor *monitor, ostrid_timer_event *event, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
