// Windows starts a program with windows without a console: standard output
// leads nowhere unless the caller redirected it. Started from a command
// prompt, the program borrows the prompt's console for its line; the prompt
// does not wait for a program with windows, so the line may follow the next
// prompt. Started from Explorer, there is no console and nothing is shown.
#include "Console.h"

#include <windows.h>

#include <cstdio>

namespace ostrid {

void ReachStartingTerminal()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stdout);
}

} // namespace ostrid
