// Windows: the console's control events. Ctrl-C is request 2 and Ctrl-Break
// request 21, the numbers of SIGINT and SIGBREAK, and the closing of the
// console request 1, the number of SIGHUP, so that the exit codes read as on
// Linux. Windows runs the handler on a thread of its own.
#include "StopRequests.h"

#include "OutputText.h"

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <string>

namespace ostrid::ctl::stops {

namespace {

constexpr int kClose = 1;
constexpr int kCtrlC = 2;
constexpr int kCtrlBreak = 21;

enum class Mode { Default, EndAtOnce, Hold };

// The mode and the first held request change together, under the lock, so
// that a request arriving during Release is either returned or met by the
// defaults, never lost.
SRWLOCK gLock = SRWLOCK_INIT;
Mode gMode = Mode::Default;
int gHeld = 0;
bool gCtrlCIgnored = false;

int RequestOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return kCtrlC;
    case CTRL_BREAK_EVENT:
        return kCtrlBreak;
    case CTRL_CLOSE_EVENT:
        return kClose;
    default:
        return 0;
    }
}

// The start of the process parameters as Windows lays them out: their
// ConsoleFlags bit 0 is what SetConsoleCtrlHandler(NULL, TRUE) sets, and
// what a process started with CREATE_NEW_PROCESS_GROUP, or by a process
// ignoring Ctrl-C, starts with. No documented call reads it.
struct ParametersStart {
    ULONG maximumLength;
    ULONG length;
    ULONG flags;
    ULONG debugFlags;
    HANDLE consoleHandle;
    ULONG consoleFlags;
};

bool CtrlCIgnoredNow()
{
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic,
                                  nullptr) != 0 ||
        basic.PebBaseAddress == nullptr)
        return false;
    const auto *parameters =
        reinterpret_cast<const ParametersStart *>(basic.PebBaseAddress->ProcessParameters);
    return parameters != nullptr && (parameters->consoleFlags & 1) != 0;
}

BOOL WINAPI OnControl(DWORD event)
{
    const int request = RequestOf(event);
    if (request == 0)
        return FALSE; // logoff and shutdown: the defaults
    if (request == kCtrlC && gCtrlCIgnored)
        return TRUE; // ignored it was, ignored it stays
    AcquireSRWLockExclusive(&gLock);
    const Mode mode = gMode;
    if (mode == Mode::EndAtOnce) {
        // The lock stays held until the process has ended: the command's
        // Hold() waits for it before its first report, so "nothing was
        // sent" is true however the threads interleave.
        std::fflush(stdout);
        Write(stderr, std::string("ostridctl: stopped by ") + Name(request) +
                          " while waiting for the timer; nothing was sent\n");
        std::fflush(stderr);
        ExitProcess(static_cast<UINT>(128 + request));
    }
    if (mode == Mode::Hold && gHeld == 0)
        gHeld = request;
    ReleaseSRWLockExclusive(&gLock);

    if (mode == Mode::Default) {
        // Windows' own end for Ctrl-C is STATUS_CONTROL_C_EXIT; a script
        // expects 130, as in the other phases and on Linux. Ctrl-Break and
        // the closing of the console keep the defaults.
        if (request == kCtrlC)
            ExitProcess(static_cast<UINT>(128 + kCtrlC));
        return FALSE;
    }
    // Windows ends a process whose console closes as soon as the handler
    // returns: this one waits, and the tool ends the process itself once the
    // program has gone out (Windows still ends it after about 5 s).
    if (request == kClose)
        Sleep(INFINITE);
    return TRUE;
}

void Enter(Mode mode)
{
    AcquireSRWLockExclusive(&gLock);
    gMode = mode;
    ReleaseSRWLockExclusive(&gLock);
}

} // namespace

void Start()
{
    gCtrlCIgnored = CtrlCIgnoredNow();
    // In place for the whole run, so that a Ctrl-C in any phase ends the
    // tool with 130. Adding a handler touches nothing else: a Ctrl-C
    // ignored at start stays ignored.
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void EndAtOnce() { Enter(Mode::EndAtOnce); }

void Hold() { Enter(Mode::Hold); }

int Release()
{
    AcquireSRWLockExclusive(&gLock);
    gMode = Mode::Default;
    const int held = gHeld;
    gHeld = 0;
    ReleaseSRWLockExclusive(&gLock);
    return held;
}

const char *Name(int request)
{
    switch (request) {
    case kCtrlC:
        return "Ctrl-C";
    case kCtrlBreak:
        return "Ctrl-Break";
    case kClose:
        return "the closing of the console";
    default:
        return "a stop request";
    }
}

const char *ExitCodesHelp()
{
    return "  130  ended by Ctrl-C; 149 by Ctrl-Break and 129 by the closing of the\n"
           "       console while the tool waits for the timer or sends a program. Each\n"
           "       ends a wait for the timer at once, and waits for a program that is\n"
           "       going out to go out whole\n";
}

void EndBy(int request)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(128 + request));
}

} // namespace ostrid::ctl::stops
