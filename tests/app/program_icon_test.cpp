// The program icon: the window icon and the icon files written for the
// desktop are the same drawing, at every size.
#include "Program.h"
#include "ProgramIconImage.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

namespace {

QImage Comparable(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

} // namespace

class ProgramIconTest : public QObject {
    Q_OBJECT

  private slots:
    void installedFilesAreTheDrawing_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : ostrid::kInstalledIconSizes)
            QTest::addRow("%dx%d", size, size) << size;
    }

    void installedFilesAreTheDrawing()
    {
        QFETCH(int, size);
        const QString path =
            QDir(QStringLiteral(OSTRID_ICON_THEME_DIR))
                .absoluteFilePath(QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(OSTRID_APP_ID));
        const QImage file(path);
        QVERIFY2(!file.isNull(), qPrintable(path));
        QCOMPARE(file.size(), QSize(size, size));
        QVERIFY(file.hasAlphaChannel());
        QCOMPARE(Comparable(file), Comparable(ostrid::DrawProgramIcon(size)));
    }

    void windowIconIsTheDrawing()
    {
        const QIcon icon = ostrid::ProgramIcon();
        for (const int size : {16, 32, 48}) {
            const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage();
            QCOMPARE(Comparable(shown), Comparable(ostrid::DrawProgramIcon(size)));
        }
    }

    // A clock face on a transparent ground: yellow inside the face, nothing in
    // the top right corner, at the smallest and the largest size.
    void drawingShowsTheClockFace()
    {
        for (const int size : {16, 256}) {
            const QImage image = Comparable(ostrid::DrawProgramIcon(size));
            const double scale = size / 32.0;
            QCOMPARE(image.pixelColor(int(8 * scale), int(16 * scale)), QColor(Qt::yellow));
            QCOMPARE(image.pixelColor(size - 1, 0).alpha(), 0);
        }
    }
};

QTEST_MAIN(ProgramIconTest)
#include "program_icon_test.moc"
