// ostrid_mkpictures <output-dir>: draws the eleven mode pictures that the main
// window shows beside its "Start", "Reset" and "Relay" labels, and writes them
// as 1.png ... 10.png and 10s.png. Run at build time, so no picture is kept in
// the source tree.

#include "DrawingTool.h"
#include "ModePictures.h"

#include <QDir>
#include <QImage>
#include <QString>

namespace {

// A picture has a few dozen colours: written with a colour table it takes a
// third of the room, and the program, which reads the first picture before
// its window shows, decodes it in about a third of the time. Only when the
// table holds every pixel exactly; a picture of more colours stays RGB.
QImage WithColourTable(const QImage &image)
{
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
    return indexed.convertToFormat(image.format()) == image ? indexed : image;
}

} // namespace

int main(int argc, char *argv[])
{
    return ostrid::RunDrawingTool(
        argc, argv, 1, QStringLiteral("ostrid_mkpictures <output-dir>"), [](const QStringList &args) {
            const QDir dir(args.at(0));
            for (const QString &file : ostrid::ModePictureFiles()) {
                const QString failure = ostrid::WritePng(WithColourTable(ostrid::DrawModePicture(file)),
                                                         dir.absoluteFilePath(file));
                if (!failure.isEmpty())
                    return failure;
            }
            return QString();
        });
}
