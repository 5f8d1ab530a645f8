/* Records the file calls a DLL makes: the DLL's import address table entries
 * for CreateFileA, WriteFile, ReadFile and CloseHandle are pointed at
 * recorders that log each call and then make it. The outcome of an
 * overlapped transfer, which GetOverlappedResult tells, goes into the entry
 * of its WriteFile or ReadFile; the events the DLL makes with CreateEventA
 * are not files, and their closes are left out. */
#ifndef OSTRID_IMPORT_LOG_H
#define OSTRID_IMPORT_LOG_H

#include <windows.h>

#include <setupapi.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { kCreateFile, kWriteFile, kReadFile, kCloseHandle } ImportCallKind;

typedef struct {
    ImportCallKind kind;
    HANDLE handle; /* the handle opened, written, read or closed */
    char path[MAX_PATH];
    DWORD access, share, disposition;
    DWORD length;     /* bytes asked to move */
    uint8_t data[65]; /* the first bytes written */
    BOOL succeeded;
    DWORD transferred;
    const OVERLAPPED *overlapped; /* a transfer's, NULL for a synchronous one */
} ImportCall;

/* Swaps the six entries of module's KERNEL32 imports; 0 when one is missing. */
int ImportLogAttach(HMODULE module);
int ImportLogCount(void);
/* Counts module's calls of SETUPAPI's SetupDiGetClassDevsA, each one
 * enumeration of the interfaces, from now on (ImportLogClear sets the count
 * back to 0); 0 when it imports none. Once per module, as ImportLogAttach. */
int ImportLogAttachEnumerations(HMODULE module);
int ImportLogEnumerations(void);
/* NULL past the end of the log. */
const ImportCall *ImportLogAt(int index);
void ImportLogClear(void);
const char *ImportCallName(ImportCallKind kind);

#ifdef __cplusplus
}
#endif

#endif
