/* Stand-ins for the program and a Qt plug-in in the test of the program
 * folder check: a program with windows and its icon, and a DLL. */
#include <windows.h>

#ifdef OSTRID_STAND_IN_PLUGIN
__declspec(dllexport) int StandIn(void) { return 0; }
#else
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    return 0;
}
#endif
