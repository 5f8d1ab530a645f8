/*
 * Patches a loaded module's import table so that its calls of selected Win32 functions pass
 * through recorders here, which note the arguments and outcome and forward to the saved originals.
 * Attaching comes first, since the recorders call through pointers that are filled only then. File
 * calls go into one fixed array in call order, and a later overlapped result is written back into
 * the entry that started the transfer. Event handles are remembered separately so that closing
 * them stays out of the log, and enumerations are merely counted.
 */
#include "ImportLog.h"

#include <stdio.h>
#include <string.h>

enum { kCapacity = 64 };

static ImportCall calls[kCapacity];
/* Total calls since the last clear, not the number stored: after 70 calls it is 70 while the array
   holds the first 64. */
static int callCount;

/* The former import table entries, NULL until attached. */
static __typeof__(&CreateFileA) realCreateFileA;
static __typeof__(&WriteFile) realWriteFile;
static __typeof__(&ReadFile) realReadFile;
static __typeof__(&CloseHandle) realCloseHandle;
static __typeof__(&CreateEventA) realCreateEventA;
static __typeof__(&GetOverlappedResult) realGetOverlappedResult;

/* The events the DLL made for its transfers: no file calls, so their closes
   are left out of the log. */
enum { kEventCapacity = 16 };
static HANDLE events[kEventCapacity];

static __typeof__(&SetupDiGetClassDevsA) realSetupDiGetClassDevsA;
static int enumerations;

/* A zeroed entry for the next call; calls past the capacity are counted only. */
static ImportCall *NextCall(ImportCallKind kind, HANDLE handle)
{
    /* Scratch entry that gives recorders something to fill once the array is full, so they need no
       check of their own. */
    static ImportCall overflow;
    ImportCall *call = callCount < kCapacity ? &calls[callCount] : &overflow;
    ++callCount;
    memset(call, 0, sizeof *call);
    call->kind = kind;
    call->handle = handle;
    return call;
}

static HANDLE WINAPI RecordCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD flags, HANDLE templateFile)
{
    HANDLE handle = realCreateFileA(path, access, share, security, disposition, flags, templateFile);
    ImportCall *call = NextCall(kCreateFile, handle);
    snprintf(call->path, sizeof call->path, "%s", path);
    call->access = access;
    call->share = share;
    call->disposition = disposition;
    call->succeeded = handle != INVALID_HANDLE_VALUE;
    return handle;
}

static BOOL WINAPI RecordWriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written,
                                   LPOVERLAPPED overlapped)
{
    /* Entered before the real call, so the logging leaves the last error that call sets untouched
       for the module to read. */
    ImportCall *call = NextCall(kWriteFile, file);
    call->length = length;
    /* Copies at most 65 bytes: a 100-byte write keeps its first 65, while length still says 100. */
    memcpy(call->data, data, length < sizeof call->data ? length : sizeof call->data);
    call->overlapped = overlapped;
    call->succeeded = realWriteFile(file, data, length, written, overlapped);
    /* The count pointer may be NULL for an overlapped write; 0 then stands until the transfer's
       result is fetched. */
    call->transferred = written != NULL ? *written : 0;
    return call->succeeded;
}

static BOOL WINAPI RecordReadFile(HANDLE file, LPVOID data, DWORD length, LPDWORD received,
                                  LPOVERLAPPED overlapped)
{
    ImportCall *call = NextCall(kReadFile, file);
    call->length = length;
    call->overlapped = overlapped;
    call->succeeded = realReadFile(file, data, length, received, overlapped);
    call->transferred = received != NULL ? *received : 0;
    return call->succeeded;
}

/* An overlapped transfer's outcome goes into the entry of the call that
   started it, the last one with its OVERLAPPED. */
static BOOL WINAPI RecordGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                                             BOOL wait)
{
    const BOOL ended = realGetOverlappedResult(file, overlapped, transferred, wait);
    const DWORD error = GetLastError();
    /* Searches from the newest stored entry back, because a module may reuse one OVERLAPPED for
       many transfers. With 70 calls counted it starts at index 63, with none it does not run. */
    for (int i = (callCount < kCapacity ? callCount : kCapacity) - 1; i >= 0; --i) {
        if ((calls[i].kind == kWriteFile || calls[i].kind == kReadFile) &&
            calls[i].overlapped == overlapped) {
            /* A transfer still in progress leaves its entry as it is, so a later query can fill in
               the outcome. */
            if (ended || error != ERROR_IO_INCOMPLETE) {
                calls[i].succeeded = ended;
                calls[i].transferred = ended ? *transferred : 0;
            }
            break;
        }
    }
    SetLastError(error);
    return ended;
}

static HANDLE WINAPI RecordCreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial,
                                        LPCSTR name)
{
    HANDLE event = realCreateEventA(security, manual, initial, name);
    const DWORD error = GetLastError();
    /* Takes the first free slot. An event created while all 16 are taken is not remembered, so its
       close is logged like a file's. */
    for (int i = 0; event != NULL && i < kEventCapacity; ++i) {
        if (events[i] == NULL) {
            events[i] = event;
            break;
        }
    }
    SetLastError(error);
    return event;
}

static BOOL WINAPI RecordCloseHandle(HANDLE handle)
{
    /* NULL marks a free slot, so a NULL handle must skip the search or it would match one. */
    for (int i = 0; handle != NULL && i < kEventCapacity; ++i) {
        if (events[i] == handle) {
            /* Forgotten before the close, since Windows may give the same handle value to a file
               opened later, whose close has to be logged. */
            events[i] = NULL;
            return realCloseHandle(handle);
        }
    }
    ImportCall *call = NextCall(kCloseHandle, handle);
    call->succeeded = realCloseHandle(handle);
    return call->succeeded;
}

static HDEVINFO WINAPI RecordSetupDiGetClassDevsA(const GUID *type, PCSTR enumerator, HWND parent,
                                                  DWORD flags)
{
    ++enumerations;
    return realSetupDiGetClassDevsA(type, enumerator, parent, flags);
}

/* Points the import of name from dll at replacement; returns the old entry. */
static void *SwapImport(HMODULE module, const char *dll, const char *name, void *replacement)
{
    BYTE *base = (BYTE *)module;
    const IMAGE_NT_HEADERS *nt =
        (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY *entry = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (const IMAGE_IMPORT_DESCRIPTOR *imports =
             (const IMAGE_IMPORT_DESCRIPTOR *)(base + entry->VirtualAddress);
         imports->Name != 0; ++imports) {
        if (_stricmp((const char *)(base + imports->Name), dll) != 0)
            continue;
        /* Two parallel arrays: the loader overwrites the FirstThunk slots with function addresses,
           so the names are read from OriginalFirstThunk and the matching slot is found by
           advancing both together. */
        const IMAGE_THUNK_DATA *names = (const IMAGE_THUNK_DATA *)(base + imports->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + imports->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            /* An import by ordinal carries no name to compare. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME *byName =
                (const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
            if (strcmp((const char *)byName->Name, name) != 0)
                continue;
            DWORD protection;
            /* The table may be mapped read-only, so the slot is made writable for the swap and
               then gets its former protection back. */
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return NULL;
            void *previous = (void *)slots->u1.Function;
            slots->u1.Function = (ULONG_PTR)replacement;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return previous;
        }
    }
    fprintf(stderr, "the DLL does not import %s from %s\n", name, dll);
    return NULL;
}

int ImportLogAttach(HMODULE module)
{
/* The name yields the import's string, the real pointer and the recorder, so all three must share
   its spelling. Attaching a module twice would save the recorder as the original, and it would
   then call itself without end. */
#define OSTRID_SWAP(name)                                                                                    \
    real##name = (__typeof__(real##name))SwapImport(module, "KERNEL32.dll", #name, (void *)Record##name);
    OSTRID_SWAP(CreateFileA)
    OSTRID_SWAP(WriteFile)
    OSTRID_SWAP(ReadFile)
    OSTRID_SWAP(CloseHandle)
    OSTRID_SWAP(CreateEventA)
    OSTRID_SWAP(GetOverlappedResult)
#undef OSTRID_SWAP
    ImportLogClear();
    /* Entries already swapped stay swapped when another is missing. */
    return realCreateFileA != NULL && realWriteFile != NULL && realReadFile != NULL &&
           realCloseHandle != NULL && realCreateEventA != NULL && realGetOverlappedResult != NULL;
}

int ImportLogAttachEnumerations(HMODULE module)
{
    realSetupDiGetClassDevsA = (__typeof__(realSetupDiGetClassDevsA))SwapImport(
        module, "SETUPAPI.dll", "SetupDiGetClassDevsA", (void *)RecordSetupDiGetClassDevsA);
    enumerations = 0;
    return realSetupDiGetClassDevsA != NULL;
}

int ImportLogEnumerations(void) { return enumerations; }

int ImportLogCount(void) { return callCount; }

const ImportCall *ImportLogAt(int index)
{
    return index >= 0 && index < callCount && index < kCapacity ? &calls[index] : NULL;
}

void ImportLogClear(void)
{
    /* Old entries need no wiping, as each is zeroed when reused. The remembered events stay,
       because those handles may still be open and their closes must remain unlogged. */
    callCount = 0;
    enumerations = 0;
}

const char *ImportCallName(ImportCallKind kind)
{
    /* Indexed by kind, so the order must match the ImportCallKind enumerators. */
    static const char *const names[] = {"CreateFileA", "WriteFile", "ReadFile", "CloseHandle"};
    return names[kind];
}
