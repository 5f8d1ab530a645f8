// ostrid_mkicons <theme-dir> <icon-name>: writes the program's icon as
// <theme-dir>/<n>x<n>/apps/<icon-name>.png at each installed size, drawn by the
// same code as the window icon. Run at build time, so no icon file is kept in
// the source tree.

#include "ProgramIconImage.h"

#include <QDir>
#include <QGuiApplication>
#include <QString>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "ostrid_mkicons: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawing needs no display; build machines usually have none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: ostrid_mkicons <theme-dir> <icon-name>"));
    const QDir theme(args.at(1));
    for (const int size : ostrid::kInstalledIconSizes) {
        const QString folder = theme.absoluteFilePath(QStringLiteral("%1x%1/apps").arg(size));
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create directory %1").arg(folder));
        const QString path = QDir(folder).absoluteFilePath(args.at(2) + QStringLiteral(".png"));
        if (!ostrid::DrawProgramIcon(size).save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    return 0;
}
