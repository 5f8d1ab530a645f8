/* OstridProgrammer.dll as a Windows program meets it, run on a machine with no
 * GCC runtime installed.
 *
 *   library_test exports   the DLL loads by name and exports exactly the fourteen commands
 *   library_test closed    no interface carries the identity: every command is a no-op
 *   library_test found     one interface carries it: open, reopen, a failed write,
 *                          the silence after it
 *   library_test busy      the same interface held by another program's command: a
 *                          command waits for it, or sends nothing and keeps the
 *                          connection, ERROR_BUSY left for the caller
 *   library_test squatted  the lock's global name held by objects a command must not
 *                          wait for: it goes at once, and waits for the session's
 *                          programs under the session's name
 *
 * Built bound through the import library (OSTRID_TEST_BOUND) or loading the DLL
 * by name. The DLL reaches the file functions through its import address table;
 * the test swaps their entries there (ImportLog.c), so it sees every open,
 * write, read and close the library makes and the bytes it writes. */
#include "HidInterfaces.h"
#include "ImportLog.h"
#include "LockHolder.h"
#include "OstridProgrammer.h"
#include "TestReport.h"
#include "ostrid.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#define OSTRID_EXPORTS(X)                                                                                    \
    X(OpenDevice)                                                                                            \
    X(CloseDevice)                                                                                           \
    X(Mode_1)                                                                                                \
    X(Mode_2)                                                                                                \
    X(Mode_3)                                                                                                \
    X(Mode_4)                                                                                                \
    X(Mode_5)                                                                                                \
    X(Mode_6)                                                                                                \
    X(Mode_7)                                                                                                \
    X(Mode_8)                                                                                                \
    X(Mode_9)                                                                                                \
    X(Mode_10)                                                                                               \
    X(RelayOnOff)                                                                                            \
    X(Read128)                                                                                               \
    X(ostrid_status_text)                                                                                    \
    X(ostrid_version)                                                                                        \
    X(ostrid_last_error)                                                                                     \
    X(ostrid_list)                                                                                           \
    X(ostrid_list_free)                                                                                      \
    X(ostrid_open)                                                                                           \
    X(ostrid_close)                                                                                          \
    X(ostrid_timer_about)                                                                                    \
    X(ostrid_mode)                                                                                           \
    X(ostrid_sequence)                                                                                       \
    X(ostrid_relay)                                                                                          \
    X(ostrid_read)                                                                                           \
    X(ostrid_last_command)                                                                                   \
    X(ostrid_on_command_start)                                                                               \
    X(ostrid_encode_mode)                                                                                    \
    X(ostrid_encode_sequence)                                                                                \
    X(ostrid_floor_ms)                                                                                       \
    X(ostrid_sequence_load)                                                                                  \
    X(ostrid_sequence_save)

typedef struct {
    HMODULE module;
#define OSTRID_MEMBER(name) __typeof__(&name) name;
    OSTRID_EXPORTS(OSTRID_MEMBER)
#undef OSTRID_MEMBER
} Library;

static const char *const kExportNames[] = {
#define OSTRID_NAME(name) #name,
    OSTRID_EXPORTS(OSTRID_NAME)
#undef OSTRID_NAME
};
enum { kExportCount = sizeof kExportNames / sizeof kExportNames[0] };

static const char kLibraryName[] = "OstridProgrammer.dll";

static int Bind(Library *lib)
{
#ifdef OSTRID_TEST_BOUND
    /* The loader mapped the DLL before main: the import library named it. */
    lib->module = GetModuleHandleA(kLibraryName);
    CHECK(lib->module != NULL, "%s is not loaded in a program bound to it", kLibraryName);
    if (lib->module == NULL)
        return 0;
#define OSTRID_BIND(name)                                                                                    \
    lib->name = name;                                                                                        \
    CHECK((void (*)(void))GetProcAddress(lib->module, #name) == (void (*)(void))lib->name,                   \
          "the bound %s is not the DLL's own", #name);
    OSTRID_EXPORTS(OSTRID_BIND)
#undef OSTRID_BIND
#else
    lib->module = LoadLibraryA(kLibraryName);
    CHECK(lib->module != NULL, "LoadLibrary(\"%s\") failed with error %lu", kLibraryName, GetLastError());
    if (lib->module == NULL)
        return 0;
#define OSTRID_BIND(name)                                                                                    \
    lib->name = (__typeof__(lib->name))(void (*)(void))GetProcAddress(lib->module, #name);                   \
    CHECK(lib->name != NULL, "GetProcAddress(\"%s\") failed", #name);                                        \
    if (lib->name == NULL)                                                                                   \
        return 0;
    OSTRID_EXPORTS(OSTRID_BIND)
#undef OSTRID_BIND
#endif
    return Failures() == 0 && ImportLogAttach(lib->module);
}

/* The export directory of the mapped image: its DLL name and exactly the
 * fourteen names, each resolving to code inside the image. */
static void CheckExportDirectory(const Library *lib)
{
    const BYTE *base = (const BYTE *)lib->module;
    const IMAGE_NT_HEADERS *nt =
        (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY *entry = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY *exports = (const IMAGE_EXPORT_DIRECTORY *)(base + entry->VirtualAddress);
    const DWORD *names = (const DWORD *)(base + exports->AddressOfNames);

    CHECK(strcmp((const char *)(base + exports->Name), kLibraryName) == 0, "export directory names \"%s\"",
          (const char *)(base + exports->Name));
    CHECK(exports->NumberOfNames == kExportCount, "%lu exported names, expected %d",
          (unsigned long)exports->NumberOfNames, kExportCount);
    CHECK(exports->NumberOfFunctions == kExportCount, "%lu exported functions, expected %d",
          (unsigned long)exports->NumberOfFunctions, kExportCount);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char *name = (const char *)(base + names[i]);
        int known = 0;
        for (int k = 0; k < kExportCount; ++k)
            known |= strcmp(name, kExportNames[k]) == 0;
        CHECK(known, "unexpected export \"%s\"", name);
    }
    for (int k = 0; k < kExportCount; ++k) {
        const BYTE *code = (const BYTE *)(void *)GetProcAddress(lib->module, kExportNames[k]);
        CHECK(code > base && code < base + nt->OptionalHeader.SizeOfImage, "%s resolves outside the DLL",
              kExportNames[k]);
    }
    printf("%s exports %lu names\n", kLibraryName, (unsigned long)exports->NumberOfNames);
}

static void RunEveryCommand(const Library *lib)
{
    static const uint32_t durations[24] = {100, 200, 300};
    static const uint8_t states[32] = {1, 0, 1};
    lib->Mode_1(1000);
    lib->Mode_2(1000);
    lib->Mode_3(2000, 500);
    lib->Mode_4(2000, 500);
    lib->Mode_5(2000, 500);
    lib->Mode_6();
    lib->Mode_7(1000);
    lib->Mode_8(1000);
    lib->Mode_9(1000);
    lib->Mode_10(durations, states, 1, 0, 0);
    lib->RelayOnOff(1);
    lib->RelayOnOff(0);
}

/* Read128 fills exactly its 128 bytes with zeros and nothing around them. */
static void CheckSilentRead128(const Library *lib)
{
    enum { kGuard = 16 };
    uint8_t buffer[kGuard + 128 + kGuard];
    memset(buffer, 0xA5, sizeof buffer);
    memset(buffer + kGuard, 0x5A, 128);
    lib->Read128(buffer + kGuard);
    int zeros = 0, guards = 0;
    for (int i = 0; i < 128; ++i)
        zeros += buffer[kGuard + i] == 0;
    for (int i = 0; i < kGuard; ++i)
        guards += (buffer[i] == 0xA5) + (buffer[kGuard + 128 + i] == 0xA5);
    CHECK(zeros == 128, "Read128 left %d of 128 bytes non-zero", 128 - zeros);
    CHECK(guards == 2 * kGuard, "Read128 wrote %d bytes outside its 128", 2 * kGuard - guards);
}

static void CheckNoFileCalls(const char *what)
{
    CHECK(ImportLogCount() == 0, "%s made %d file calls, the first %s", what, ImportLogCount(),
          ImportLogCount() ? ImportCallName(ImportLogAt(0)->kind) : "-");
    ImportLogClear();
}

static void TestClosed(const Library *lib)
{
    HidInterfacePresent("", 1);
    CHECK(lib->OpenDevice() == -1, "OpenDevice found the device");
    CheckNoFileCalls("OpenDevice without a match");

    RunEveryCommand(lib);
    CheckNoFileCalls("the commands without a connection");
    CheckSilentRead128(lib);
    CheckNoFileCalls("Read128 without a connection");

    lib->CloseDevice();
    lib->CloseDevice();
    CheckNoFileCalls("CloseDevice twice while closed");
}

/* Checks that the log holds, from index at on, an open for writing and one for
 * reading of the device's path; returns the two handles. */
static int CheckOpenedPair(int at, const char *identity, HANDLE *writer, HANDLE *reader)
{
    static const DWORD access[2] = {GENERIC_WRITE, GENERIC_READ};
    HANDLE *handles[2] = {writer, reader};
    for (int i = 0; i < 2; ++i) {
        const ImportCall *call = ImportLogAt(at + i);
        CHECK(call != NULL && call->kind == kCreateFile, "call %d is not an open", at + i);
        if (call == NULL || call->kind != kCreateFile)
            return 0;
        CHECK(strstr(call->path, identity) != NULL, "opened %s", call->path);
        CHECK(call->access == access[i], "open %d asked for access 0x%lx", i, (unsigned long)call->access);
        CHECK(call->share == (FILE_SHARE_READ | FILE_SHARE_WRITE) && call->disposition == OPEN_EXISTING,
              "open %d shares 0x%lx, disposition %lu", i, (unsigned long)call->share,
              (unsigned long)call->disposition);
        CHECK(call->handle != INVALID_HANDLE_VALUE, "open %d failed under Wine", i);
        *handles[i] = call->handle;
    }
    return 1;
}

static void CheckClosed(int at, HANDLE writer, HANDLE reader, const char *when)
{
    const ImportCall *first = ImportLogAt(at), *second = ImportLogAt(at + 1);
    CHECK(first != NULL && first->kind == kCloseHandle && first->handle == writer,
          "%s: the write handle is not closed first", when);
    CHECK(second != NULL && second->kind == kCloseHandle && second->handle == reader,
          "%s: the read handle is not closed second", when);
}

/* The lock, set up with the connection, reads who may write the device from
 * the write handle and who this process is from its token, which it closes
 * again at once: the one handle it closes that is not the device's. */
static void CheckTokenClosed(int at, HANDLE writer, HANDLE reader, const char *when)
{
    const ImportCall *call = ImportLogAt(at);
    CHECK(call != NULL && call->kind == kCloseHandle && call->succeeded && call->handle != writer &&
              call->handle != reader,
          "%s: the last call does not close the process token", when);
}

static int TestFound(const Library *lib, const char *identity)
{
    /* Wine starts its HID devices with the prefix's services, shortly after
     * the prefix is ready. */
    const int present = WaitForHidInterface(identity, 1, 10000) >= 0;
    HidInterfacePresent("", 1);
    if (!present) {
        printf("No HID interface carries %s: the found-and-opened steps did not run\n", identity);
        return 0;
    }

    printf("step: OpenDevice finds %s and opens it twice\n", identity);
    CHECK(lib->OpenDevice() == 1, "OpenDevice did not open %s", identity);
    HANDLE writer = NULL, reader = NULL;
    CHECK(ImportLogCount() == 3, "OpenDevice made %d file calls, expected 2 opens and the token's close",
          ImportLogCount());
    CheckOpenedPair(0, identity, &writer, &reader);
    CheckTokenClosed(2, writer, reader, "OpenDevice");
    ImportLogClear();

    printf("step: a second OpenDevice closes the first pair before it searches\n");
    CHECK(lib->OpenDevice() == 1, "the second OpenDevice did not open %s", identity);
    CHECK(ImportLogCount() == 5,
          "the second OpenDevice made %d file calls, expected 2 closes, 2 opens and the token's close",
          ImportLogCount());
    CheckClosed(0, writer, reader, "second OpenDevice");
    CheckOpenedPair(2, identity, &writer, &reader);
    CheckTokenClosed(4, writer, reader, "second OpenDevice");
    ImportLogClear();

    printf("step: RelayOnOff(1) writes one report; Wine refuses it, the connection closes\n");
    lib->RelayOnOff(1);
    const ImportCall *write = ImportLogAt(0);
    /* The command held the interface's lock, a named mutex it closes again
       once the connection has closed. */
    CHECK(ImportLogCount() == 4,
          "RelayOnOff made %d file calls, expected a write, 2 closes and the close of its lock",
          ImportLogCount());
    CHECK(write != NULL && write->kind == kWriteFile && write->handle == writer,
          "the first call is no write");
    if (write != NULL && write->kind == kWriteFile) {
        static const uint8_t expected[65] = {0, 11};
        CHECK(write->length == 65 && memcmp(write->data, expected, 65) == 0,
              "RelayOnOff(1) wrote %lu bytes, [0] %u [1] %u", (unsigned long)write->length, write->data[0],
              write->data[1]);
        CHECK(!write->succeeded && write->transferred == 0, "Wine accepted the write (%lu bytes)",
              (unsigned long)write->transferred);
    }
    CheckClosed(1, writer, reader, "failed write");
    const ImportCall *lock = ImportLogAt(3);
    CHECK(lock != NULL && lock->kind == kCloseHandle && lock->handle != writer && lock->handle != reader,
          "the last call does not close the lock");
    ImportLogClear();

    printf("step: later commands send nothing; CloseDevice closes nothing twice\n");
    RunEveryCommand(lib);
    CheckSilentRead128(lib);
    lib->CloseDevice();
    lib->CloseDevice();
    CheckNoFileCalls("the commands after a failed write");

    printf("step: OpenDevice again, then CloseDevice closes each handle once\n");
    CHECK(lib->OpenDevice() == 1, "reopening %s failed", identity);
    CheckOpenedPair(0, identity, &writer, &reader);
    ImportLogClear();
    lib->CloseDevice();
    lib->CloseDevice();
    CHECK(ImportLogCount() == 2, "CloseDevice twice made %d file calls, expected 2 closes", ImportLogCount());
    CheckClosed(0, writer, reader, "CloseDevice");
    ImportLogClear();
    return 1;
}

/* RelayOnOff while another holds a name of the interface's lock: returns how
 * long it took, and which of its file calls was its write (Wine then refuses
 * it), -1 when none was. The holder's thread ends before the connection is
 * closed. */
static ULONGLONG RelayWhileHeld(const Library *lib, Holder *holders, int count, int *wrote)
{
    lib->OpenDevice();
    for (int i = 0; i < count; ++i)
        CHECK(StartHolder(&holders[i]), "the holder of %s could not have it: error %lu", holders[i].name,
              (unsigned long)holders[i].error);
    ImportLogClear();
    const ULONGLONG start = GetTickCount64();
    lib->RelayOnOff(1);
    const ULONGLONG took = GetTickCount64() - start;
    *wrote = -1;
    for (int i = ImportLogCount() - 1; i >= 0; --i)
        if (ImportLogAt(i)->kind == kWriteFile)
            *wrote = i;
    for (int i = 0; i < count; ++i)
        StopHolder(&holders[i]);
    lib->CloseDevice();
    ImportLogClear();
    return took;
}

/* The interface's path, once Wine lists it, and the names of its lock. */
static int LockNames(const char *identity, char *global, char *local, size_t size)
{
    char path[1024];
    /* Wine adds its devices a moment after it starts. */
    int present = 0;
    for (int tries = 0; tries < 100 && !(present = HidInterfacePath(identity, 0, path, sizeof path)); ++tries)
        Sleep(100);
    if (!present) {
        printf("No HID interface carries %s: the lock steps did not run\n", identity);
        return 0;
    }
    LockNameOf(path, "Global", global, size);
    LockNameOf(path, "Local", local, size);
    return 1;
}

/* A command that another program's command keeps waiting, with the
 * interface's lock held by `holder` (under `squatter` too, when given): it
 * gives up after 3 s, busy, with nothing sent and the connection kept. */
static void CheckBusy(const Library *lib, Holder *holder, Holder *squatter)
{
    lib->OpenDevice();
    if (squatter != NULL)
        CHECK(StartHolder(squatter), "the squatter could not have %s", squatter->name);
    CHECK(StartHolder(holder), "the holder could not have %s: error %lu", holder->name,
          (unsigned long)holder->error);
    ImportLogClear();
    const ULONGLONG start = GetTickCount64();
    lib->RelayOnOff(1);
    const ULONGLONG waited = GetTickCount64() - start;
    CHECK(waited >= 2900 && waited < 6000, "RelayOnOff gave up after %lu ms, not after 3 s",
          (unsigned long)waited);
    const DWORD error = GetLastError();
    CHECK(error == ERROR_BUSY, "RelayOnOff left error %lu, not ERROR_BUSY", (unsigned long)error);
    /* The mutex it waited on is closed; the connection's handles stay open. */
    CHECK(ImportLogCount() == 1, "RelayOnOff made %d file calls, expected the close of the mutex",
          ImportLogCount());
    for (int i = 0; i < ImportLogCount(); ++i) {
        const ImportCall *call = ImportLogAt(i);
        CHECK(call->kind == kCloseHandle,
              "RelayOnOff's call %d is no close: it wrote or read while another "
              "program held the timer",
              i);
    }
    StopHolder(holder);
    ImportLogClear();
    lib->RelayOnOff(1);
    CHECK(ImportLogCount() >= 1 && ImportLogAt(0)->kind == kWriteFile,
          "the command after the busy one did not write: the connection was not kept");
    if (squatter != NULL)
        StopHolder(squatter);
    lib->CloseDevice();
    ImportLogClear();
}

static int TestBusy(const Library *lib, const char *identity)
{
    char name[64], local[64];
    if (!LockNames(identity, name, local, sizeof name))
        return 0;
    char path[1024];
    HidInterfacePath(identity, 0, path, sizeof path);
    for (char *c = path; *c != '\0'; ++c)
        *c = (char)(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
    char upperName[64];
    LockNameOf(path, "Global", upperName, sizeof upperName);
    CHECK(strcmp(name, upperName) == 0, "the lock's name depends on the path's case");

    printf("step: another program holds %s past the wait: nothing goes out, the connection stays\n", name);
    Holder busy = {.name = name, .kind = kHoldCommand, .releaseAfterMs = INFINITE};
    CheckBusy(lib, &busy, NULL);

    printf("step: a holder that lets go within the wait: the command goes once it has\n");
    Holder brief = {.name = name, .kind = kHoldCommand, .releaseAfterMs = 300};
    int wrote = -1;
    const ULONGLONG took = RelayWhileHeld(lib, &brief, 1, &wrote);
    CHECK(wrote == 0, "RelayOnOff did not write first once the holder let go");
    CHECK(took >= 250, "RelayOnOff went after %lu ms, before the holder let go", (unsigned long)took);

    printf("step: a holder that ends holding it while the command waits: the mutex is abandoned, "
           "and taken\n");
    Holder gone = {.name = name, .kind = kHoldCommand, .releaseAfterMs = 500, .abandon = 1};
    const ULONGLONG tookOver = RelayWhileHeld(lib, &gone, 1, &wrote);
    CHECK(wrote == 0, "RelayOnOff did not write first after the holder ended holding the lock");
    CHECK(tookOver >= 450, "RelayOnOff went after %lu ms, before the holder ended", (unsigned long)tookOver);
    return 1;
}

/* Squatters on the global name, which may not write the device (Wine lets
 * every account write it, so they are shown by the security of what they
 * hold): a command goes out at once, and programs of the session wait for
 * each other under the session's own name instead. */
static int TestSquatted(const Library *lib, const char *identity)
{
    char global[64], local[64];
    if (!LockNames(identity, global, local, sizeof global))
        return 0;
    static const struct {
        HoldKind kind;
        const char *what;
    } kSquatters[] = {
        {kSquatRefusingAll, "a mutex that refuses everyone"},
        {kSquatNoOwner, "a mutex without an owner"},
        {kSquatEvent, "an event"},
    };
    for (size_t i = 0; i < sizeof kSquatters / sizeof kSquatters[0]; ++i) {
        printf("step: %s holds %s: the command goes at once\n", kSquatters[i].what, global);
        Holder squatter = {.name = global, .kind = kSquatters[i].kind, .releaseAfterMs = INFINITE};
        int wrote = -1;
        const ULONGLONG took = RelayWhileHeld(lib, &squatter, 1, &wrote);
        CHECK(wrote >= 0, "RelayOnOff did not write while %s held the name", kSquatters[i].what);
        CHECK(took < 1000, "RelayOnOff took %lu ms while %s held the name", (unsigned long)took,
              kSquatters[i].what);
    }

    printf("step: with %s squatted, another program's command under %s: busy after 3 s\n", global, local);
    Holder squatter = {.name = global, .kind = kSquatRefusingAll, .releaseAfterMs = INFINITE};
    Holder holder = {.name = local, .kind = kHoldCommand, .releaseAfterMs = INFINITE};
    CheckBusy(lib, &holder, &squatter);

    printf("step: the squatter gone, another program's command under %s holds the command off again\n",
           global);
    Holder back = {.name = global, .kind = kHoldCommand, .releaseAfterMs = 300};
    int wrote = -1;
    const ULONGLONG took = RelayWhileHeld(lib, &back, 1, &wrote);
    CHECK(wrote == 0 && took >= 250, "RelayOnOff went after %lu ms (wrote: %d), not once %s was let go",
          (unsigned long)took, wrote, global);

    printf("step: both names squatted: the command fails at once, nothing sent, the connection kept\n");
    Holder both[2] = {{.name = global, .kind = kSquatRefusingAll, .releaseAfterMs = INFINITE},
                      {.name = local, .kind = kSquatNoOwner, .releaseAfterMs = INFINITE}};
    lib->OpenDevice();
    for (int k = 0; k < 2; ++k)
        CHECK(StartHolder(&both[k]), "the squatter could not have %s", both[k].name);
    ImportLogClear();
    const ULONGLONG start = GetTickCount64();
    lib->RelayOnOff(1);
    const ULONGLONG refused = GetTickCount64() - start;
    const DWORD error = GetLastError();
    CHECK(error == ERROR_ACCESS_DENIED, "RelayOnOff left error %lu, not ERROR_ACCESS_DENIED",
          (unsigned long)error);
    CHECK(refused < 1000, "RelayOnOff took %lu ms to fail", (unsigned long)refused);
    for (int k = 0; k < ImportLogCount(); ++k)
        CHECK(ImportLogAt(k)->kind == kCloseHandle, "RelayOnOff's call %d is no close: it sent", k);
    for (int k = 0; k < 2; ++k)
        StopHolder(&both[k]);
    ImportLogClear();
    lib->RelayOnOff(1);
    CHECK(ImportLogCount() >= 1 && ImportLogAt(0)->kind == kWriteFile,
          "the command after the refused one did not write: the connection was not kept");
    lib->CloseDevice();
    ImportLogClear();
    return 1;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    const char *test = argc > 1 ? argv[1] : "";
    Library lib;
    if (!Bind(&lib))
        return Finish(test);

    if (strcmp(test, "exports") == 0) {
        CheckExportDirectory(&lib);
    } else if (strcmp(test, "closed") == 0) {
        TestClosed(&lib);
    } else if (strcmp(test, "found") == 0 && argc > 2) {
        if (!TestFound(&lib, argv[2]))
            return kSkipped;
    } else if (strcmp(test, "busy") == 0 && argc > 2) {
        if (!TestBusy(&lib, argv[2]))
            return kSkipped;
    } else if (strcmp(test, "squatted") == 0 && argc > 2) {
        if (!TestSquatted(&lib, argv[2]))
            return kSkipped;
    } else {
        fprintf(stderr, "usage: library_test exports | closed | found <identity> | busy <identity> | "
                        "squatted <identity>\n");
        return 2;
    }
    return Finish(test);
}
