/*
 * Runs a command-line drawing program and saves its results. Failures travel as text: an empty
 * string means success, and anything else becomes one stderr line and exit code 1. Both writers
 * create the target's folder first.
 */
#include "DrawingTool.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

namespace ostrid {

int RunDrawingTool(int argc, char *argv[], int argumentCount, const QString &usage,
                   const std::function<QString(const QStringList &)> &draw)
{
    // Drawing needs no display; build machines usually have none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin here, so the variable must already be set.
    QGuiApplication app(argc, argv);

    QStringList args = QGuiApplication::arguments();
    const QString tool = QFileInfo(args.takeFirst()).fileName();
    // Checking the count first lets draw index args up to argumentCount - 1.
    const QString failure = args.size() == argumentCount ? draw(args) : QStringLiteral("usage: ") + usage;
    if (failure.isEmpty())
        return 0;
    std::fprintf(stderr, "%s: %s\n", qPrintable(tool), qPrintable(failure));
    return 1;
}

namespace {

QString MakeFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create directory %1").arg(folder);
    return {};
}

} // namespace

QString WritePng(const QImage &image, const QString &path)
{
    if (QString failure = MakeFolderOf(path); !failure.isEmpty())
        return failure;
    if (!image.save(path, "PNG"))
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

QString WriteBytes(const QByteArray &data, const QString &path)
{
    if (QString failure = MakeFolderOf(path); !failure.isEmpty())
        return failure;
    // Written whole or not at all: a build stopped half-way leaves no torn file.
    QSaveFile file(path);
    // A short write skips commit, so the temporary data is dropped and an earlier file at path
    // survives.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

} // namespace ostrid
