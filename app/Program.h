// The program's start-up block: creates the two windows as the program does
// at start, and destroys them at its end.
#pragma once

#include <QIcon>

namespace ostrid {

// Resets the windows' unit-level state to its start values, gives the
// application its window icon and creates Form1 (running its creation
// handler). Form2 is created hidden on its first use (mode 10 chosen, or any
// other use of it), so the main window shows without waiting for a window
// that only mode 10 brings up.
void CreateForms();
void DestroyForms();

// The window icon: a small relay-and-clock picture drawn in code, the same
// drawing as the icon files installed for the desktop, drawn at the size a
// window system asks for when it asks.
QIcon ProgramIcon();

} // namespace ostrid
