/* Another program's hold on a name the library locks an interface by, from a
 * thread of the test's own: a mutex as another program's command makes it, or
 * a squatter's object of that name, which the library must not wait for. */
#ifndef OSTRID_LOCK_HOLDER_H
#define OSTRID_LOCK_HOLDER_H

#include <windows.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The names every user of the library locks the interface's timer by: a
 * 64-bit FNV-1a hash, folded to lower case, of the device instance ID of the
 * timer's USB device (the first device above the HID collection that is no
 * composite device's interface), or of the interface's path where there is
 * none; in the global namespace ("Global") or, where that name is squatted,
 * the session's own ("Local"). */
void LockNameOf(const char *path, const char *space, char *name, size_t size);

typedef enum {
    /* A mutex as another program's command makes it for a device without a
     * DACL, as Wine's HID devices are: Everyone may wait on it and release
     * it, and the account owns it. */
    kHoldCommand,
    /* A mutex whose DACL refuses everyone. */
    kSquatRefusingAll,
    /* A mutex with the system's default security, as earlier versions of the
     * library made theirs: Wine gives such an object no owner at all, so no
     * owner is shown to be one that may write the device. */
    kSquatNoOwner,
    /* An event of the name. */
    kSquatEvent,
} HoldKind;

typedef struct {
    const char *name;
    HoldKind kind;
    DWORD releaseAfterMs; /* lets go after this long; INFINITE: at StopHolder */
    int abandon;          /* ends holding the mutex instead of letting go */
    /* Set by StartHolder. */
    HANDLE thread, held, letGo, object;
    DWORD error; /* why the name could not be had; 0 once held */
} Holder;

/* Starts the holder's thread and returns once it holds the name (1) or failed
 * to (0, with holder->error). */
int StartHolder(Holder *holder);
/* Lets go where it still holds, and waits for the thread to end. */
void StopHolder(Holder *holder);

#ifdef __cplusplus
}
#endif

#endif
