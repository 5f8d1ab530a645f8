#include "LockHolder.h"

#include <sddl.h>

#include <stdio.h>

void LockNameOf(const char *path, const char *space, char *name, size_t size)
{
    unsigned long long hash = 0xCBF29CE484222325ull;
    for (const char *c = path; *c != '\0'; ++c) {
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
