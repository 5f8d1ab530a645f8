/* A program that may not write the timer holding the global name of its lock
 * first: a mutex whose DACL refuses everyone, under the name of the interface
 * whose path holds TEXT, until its standard input ends.
 *
 *   lock_squatter TEXT
 *
 * Says "squatting NAME" once it holds the name; exit 0 after letting go, 1
 * when it could not have it, 2 on a usage error. */
#include "HidInterfaces.h"
#include "LockHolder.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc != 2) {
        fprintf(stderr, "usage: lock_squatter TEXT\n");
        return 2;
    }
    char path[1024];
    if (!HidInterfacePath(argv[1], 0, path, sizeof path)) {
        printf("lock_squatter: no HID interface holds %s\n", argv[1]);
        return 1;
    }
    char name[64];
    LockNameOf(path, "Global", name, sizeof name);
    Holder squatter = {.name = name, .kind = kSquatRefusingAll, .releaseAfterMs = INFINITE};
    if (!StartHolder(&squatter)) {
        printf("lock_squatter: %s could not be had: error %lu\n", name, (unsigned long)squatter.error);
        return 1;
    }
    printf("squatting %s\n", name);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    StopHolder(&squatter);
    return 0;
}
