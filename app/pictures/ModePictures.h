// The eleven mode pictures the main window shows beside its "Start",
// "Reset" and "Relay" labels: drawn at build time into 1.png ... 10.png and
// 10s.png, and by the window itself at its screen's scale where that is
// more than 1, so that they stay sharp.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace ostrid {

inline constexpr int kModePictureWidth = 440;
inline constexpr int kModePictureHeight = 142;

// "1.png" ... "10.png", "10s.png".
QStringList ModePictureFiles();

// The picture of that file name, kModePictureWidth x kModePictureHeight at
// `scale` device pixels per pixel (its devicePixelRatio); null for a name
// that is no mode picture's.
QImage DrawModePicture(const QString &file, qreal scale = 1);

} // namespace ostrid
