/* Holds the global name of the timer's lock as another program would, for the
 * interface whose path holds TEXT, until its standard input ends:
 *
 *   lock_name_holder squat TEXT     a program that may not write the timer: a
 *                                   mutex whose DACL refuses everyone
 *   lock_name_holder command TEXT   another program's command; says "waited on"
 *                                   once another program has opened the mutex,
 *                                   which the library does to wait for it
 *
 * Says "holding NAME" once it holds the name; exit 0 after letting go, 1 when
 * it could not have it, 2 on a usage error. */
#include "HidInterfaces.h"
#include "LockHolder.h"

#include <winternl.h>

#include <stdio.h>
#include <string.h>

/* OBJECT_BASIC_INFORMATION, which winternl.h leaves out. */
typedef struct {
    ULONG attributes;
    ACCESS_MASK grantedAccess;
    ULONG handleCount;
    ULONG pointerCount;
    ULONG reserved[10];
} BasicInformation;

static ULONG HandleCount(HANDLE object)
{
    BasicInformation basic;
    memset(&basic, 0, sizeof basic);
    ULONG length = 0;
    return NtQueryObject(object, ObjectBasicInformation, &basic, sizeof basic, &length) == 0
               ? basic.handleCount
               : 0;
}

/* Until a second handle to the held object appears. */
static DWORD WINAPI WatchOpens(void *context)
{
    const Holder *holder = (const Holder *)context;
    while (HandleCount(holder->object) < 2)
        Sleep(5);
    printf("waited on\n");
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    const int command = argc == 3 && strcmp(argv[1], "command") == 0;
    if (argc != 3 || (!command && strcmp(argv[1], "squat") != 0)) {
        fprintf(stderr, "usage: lock_name_holder squat|command TEXT\n");
        return 2;
    }
    char path[1024];
    if (!HidInterfacePath(argv[2], 0, path, sizeof path)) {
        printf("lock_name_holder: no HID interface holds %s\n", argv[2]);
        return 1;
    }
    char name[64];
    LockNameOf(path, "Global", name, sizeof name);
    Holder holder = {
        .name = name, .kind = command ? kHoldCommand : kSquatRefusingAll, .releaseAfterMs = INFINITE};
    if (!StartHolder(&holder)) {
        printf("lock_name_holder: %s could not be had: error %lu\n", name, (unsigned long)holder.error);
        return 1;
    }
    printf("holding %s\n", name);
    if (command)
        CloseHandle(CreateThread(NULL, 0, WatchOpens, &holder, 0, NULL));
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    StopHolder(&holder);
    return 0;
}
