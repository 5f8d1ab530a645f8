/* The monitor of ostrid.h in OstridProgrammer.dll under Wine, against the
 * emulated timer seen through Wine's HID stack: nothing changing leaves its
 * event handle unsignalled and times out; the timer unplugged (the emulator's
 * SIGUSR1) leaves, plugged back (SIGUSR2) arrives with the same serial and
 * port, and opens again, while a connection kept across the unplug fails.
 *
 *   monitor_test SERIAL
 *
 * The unplug and the replug are asked for on standard output, one line each
 * ("request: unplug", "request: replug"), which monitor_test.sh answers with
 * the signal. */
#include "TestReport.h"
#include "ostrid.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

/* Long enough for Wine's HID stack to notice, sanitizers or not; a test
 * waits this long only when it fails. */
enum { kEventWaitMs = 30000, kQuietMs = 500 };

typedef struct Seen {
    int status;
    int kind;
    char serial[400], port[256], path[1024];
} Seen;

static Seen Next(ostrid_monitor *monitor, int timeoutMs)
{
    Seen seen;
    ostrid_timer_event event;
    memset(&seen, 0, sizeof seen);
    memset(&event, 0, sizeof event);
    seen.status = ostrid_monitor_next(monitor, &event, timeoutMs);
    if (seen.status == OSTRID_OK) {
        seen.kind = event.kind;
        snprintf(seen.serial, sizeof seen.serial, "%s", event.serial);
        snprintf(seen.port, sizeof seen.port, "%s", event.port);
        snprintf(seen.path, sizeof seen.path, "%s", event.path);
    }
    return seen;
}

static void Show(const char *what, const Seen *seen)
{
    printf("%s: status %d kind %d serial '%s' port '%s' path '%s'\n", what, seen->status, seen->kind,
           seen->serial, seen->port, seen->path);
}

static int Signalled(const ostrid_monitor *monitor)
{
    return WaitForSingleObject((HANDLE)ostrid_monitor_handle(monitor), 0) == WAIT_OBJECT_0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc != 2) {
        fprintf(stderr, "usage: monitor_test SERIAL\n");
        return 2;
    }
    const char *serial = argv[1];

    ostrid_monitor *monitor = NULL;
    const int opened = ostrid_monitor_open(&monitor);
    CHECK(opened == OSTRID_OK, "ostrid_monitor_open gave %d: %s", opened, ostrid_last_error(NULL));
    if (opened != OSTRID_OK)
        return Finish("monitor");

    /* The timer present at the start is known: nothing to tell. */
    const intptr_t handle = ostrid_monitor_handle(monitor);
    CHECK(handle != 0 && handle != -1, "the monitor has no event handle");
    CHECK(!Signalled(monitor), "the event was signalled before anything changed");
    CHECK(Next(monitor, 0).status == OSTRID_TIMEOUT, "an event before anything changed");
    CHECK(Next(monitor, kQuietMs).status == OSTRID_TIMEOUT, "an event while nothing changed");
    CHECK(!Signalled(monitor), "the event was signalled while nothing changed");

    ostrid_timer *timer = NULL;
    const int connected = ostrid_open(serial, NULL, NULL, &timer);
    CHECK(connected == OSTRID_OK, "ostrid_open gave %d: %s", connected, ostrid_last_error(NULL));

    printf("request: unplug\n");
    const Seen left = Next(monitor, kEventWaitMs);
    Show("after the unplug", &left);
    CHECK(left.status == OSTRID_OK && left.kind == OSTRID_LEFT,
          "the unplug was not seen as the timer leaving");
    CHECK(strcmp(left.serial, serial) == 0, "the timer left with serial '%s', expected '%s'", left.serial,
          serial);
    CHECK(left.path[0] != '\0', "the timer left without a path");
    if (timer != NULL) {
        const int status = ostrid_relay(timer, 1);
        CHECK(status == OSTRID_DISCONNECTED || status == OSTRID_NOT_CONNECTED,
              "a command over the unplugged connection gave %d", status);
        ostrid_close(timer);
        timer = NULL;
    }
    const Seen quiet = Next(monitor, kQuietMs);
    CHECK(quiet.status == OSTRID_TIMEOUT, "a second event after the unplug");
    if (quiet.status == OSTRID_OK)
        Show("after that", &quiet);

    printf("request: replug\n");
    const Seen arrived = Next(monitor, kEventWaitMs);
    Show("after the replug", &arrived);
    CHECK(arrived.status == OSTRID_OK && arrived.kind == OSTRID_ARRIVED,
          "the replug was not seen as the timer arriving");
    CHECK(strcmp(arrived.serial, serial) == 0 && strcmp(arrived.port, left.port) == 0,
          "the timer came back as '%s' at '%s', it left as '%s' at '%s'", arrived.serial, arrived.port,
          left.serial, left.port);
    const Seen after = Next(monitor, kQuietMs);
    CHECK(after.status == OSTRID_TIMEOUT, "a second event after the replug");
    if (after.status == OSTRID_OK)
        Show("after that", &after);

    const int reopened = ostrid_open(arrived.serial, arrived.port, NULL, &timer);
    CHECK(reopened == OSTRID_OK, "ostrid_open after the replug gave %d: %s", reopened,
          ostrid_last_error(NULL));
    if (timer != NULL) {
        const int status = ostrid_relay(timer, 1);
        CHECK(status == OSTRID_OK, "the relay command after the replug gave %d: %s", status,
              ostrid_last_error(timer));
        ostrid_close(timer);
    }
    ostrid_monitor_close(monitor);
    return Finish("monitor");
}
