// ostrid_mkicons <theme-dir> <icon-name>: writes the program's icon as
// <theme-dir>/<n>x<n>/apps/<icon-name>.png at each installed size, drawn by the
// same code as the window icon. Run at build time, so no icon file is kept in
// the source tree.

#include "DrawingTool.h"
#include "ProgramIconImage.h"

#include <QDir>

int main(int argc, char *argv[])
{
    return ostrid::RunDrawingTool(
        argc, argv, 2, QStringLiteral("ostrid_mkicons <theme-dir> <icon-name>"), [](const QStringList &args) {
            const QDir theme(args.at(0));
            for (const int size : ostrid::kInstalledIconSizes) {
                const QString failure = ostrid::WritePng(
                    ostrid::DrawProgramIcon(size),
                    theme.absoluteFilePath(QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(args.at(1))));
                if (!failure.isEmpty())
                    return failure;
            }
            return QString();
        });
}
