/* Checks that count failures and a closing line for the Windows test programs. */
#ifndef OSTRID_TEST_REPORT_H
#define OSTRID_TEST_REPORT_H

#include <stdio.h>

/* The exit code CTest counts as a skipped test. */
enum { kSkipped = 77 };

static int checksFailed, checksPassed;

#define CHECK(condition, ...)                                                                                \
    do {                                                                                                     \
        if (condition) {                                                                                     \
            ++checksPassed;                                                                                  \
        } else {                                                                                             \
            ++checksFailed;                                                                                  \
            printf("%s:%d: ", __FILE__, __LINE__);                                                           \
            printf(__VA_ARGS__);                                                                             \
            printf("\n");                                                                                    \
        }                                                                                                    \
    } while (0)

static inline int Failures(void) { return checksFailed; }

/* Prints the checks' tally; the program's exit code. */
static inline int Finish(const char *test)
{
    printf("%s: %d checks passed, %d failed\n", test, checksPassed, checksFailed);
    return checksFailed == 0 ? 0 : 1;
}

#endif
