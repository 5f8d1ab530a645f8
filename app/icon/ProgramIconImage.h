// The program's icon, drawn in code at any size: the window icon and the icon
// files installed for the desktop both come from this one drawing.
#pragma once

#include <QImage>

#include <array>

namespace ostrid {

// The sizes of the icon files installed into the hicolor theme.
inline constexpr std::array<int, 8> kInstalledIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
// The sizes in the Windows program's icon file: the small and large icons at
// 100 % to 200 % scaling, and the 256 of Explorer's largest views.
inline constexpr std::array<int, 6> kWindowsIconSizes = {16, 24, 32, 48, 64, 256};

// Draws the icon into a transparent square image of size x size pixels.
QImage DrawProgramIcon(int size);

} // namespace ostrid
