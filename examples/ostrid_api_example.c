/* ostrid_api_example: programs the one Ostrid relay-timer present through
 * the handle-based interface of ostrid.h (mode 3, t1 2 s, t2 0.5 s), or says
 * why it could not.
 *
 * Built against the installed library, either way:
 *   cc ostrid_api_example.c $(pkg-config --cflags --libs OstridProgrammer)
 *   cmake -S . -B build && cmake --build build     (find_package) */
#include <ostrid.h>
#include <stdio.h>

int main(void)
{
    ostrid_timer *timer;
    int status = ostrid_open(NULL, NULL, NULL, &timer); /* the one timer present */
    if (status == OSTRID_OK)
        status = ostrid_mode(timer, 3, ostrid_floor_ms(2000, 0), ostrid_floor_ms(500, 0));
    if (status != OSTRID_OK)
        fprintf(stderr, "%s: %s\n", ostrid_status_text(status), ostrid_last_error(timer));
    ostrid_close(timer);
    return status == OSTRID_OK ? 0 : 1;
}
