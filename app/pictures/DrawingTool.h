// What the build-time drawing tools share: a run without a display, and
// writing the drawn images as PNG files.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace ostrid {

// Runs draw with the tool's arguments (without the program name) under an
// application object on the offscreen platform. draw returns an empty text
// on success, else what failed; that, or the usage text when the number of
// arguments is not argumentCount, is printed as "<tool>: <text>" and the
// run ends with status 1.
int RunDrawingTool(int argc, char *argv[], int argumentCount, const QString &usage,
                   const std::function<QString(const QStringList &)> &draw);

// Writes image as a PNG file at path, creating its folder; returns an empty
// text or what failed.
QString WritePng(const QImage &image, const QString &path);

// Writes data as the file at path, the same way.
QString WriteBytes(const QByteArray &data, const QString &path);

} // namespace ostrid
