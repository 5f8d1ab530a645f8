// The program's start-up block: creates the two windows as the program does
// at start, and destroys them at its end.
#pragma once

#include <QIcon>

namespace ostrid {

// Resets the windows' unit-level state to its start values, creates Form1
// (running its creation handler) and then Form2, hidden.
void CreateForms();
void DestroyForms();

// The window icon: a small relay-and-clock picture drawn in code, the same
// drawing as the icon files installed for the desktop.
QIcon ProgramIcon();

} // namespace ostrid
