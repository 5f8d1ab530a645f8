// The Windows icon file format (.ico): several sizes of one picture in one
// file, as Explorer, the Start menu and the installer show a program.
#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

namespace ostrid {

// Encodes images, each square and 1 to 256 pixels wide, as one icon file:
// sizes below 256 as 32-bit bitmaps with their transparency mask, 256 as PNG,
// the form Windows reads at that size. Returns an empty array for an image it
// cannot hold.
QByteArray EncodeIco(const std::vector<QImage> &images);

} // namespace ostrid
