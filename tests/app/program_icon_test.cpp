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

    // Drawn at the size asked, sizes between the listed ones and scaled
    // screens included, never a neighbour's drawing scaled.
    void windowIconIsTheDrawing_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("drawn");
        for (const int size : {16, 32, 48})
            QTest::addRow("%d listed", size) << QSize(size, size) << 1.0 << size;
        QTest::addRow("24 between") << QSize(24, 24) << 1.0 << 24;
        QTest::addRow("64 above") << QSize(64, 64) << 1.0 << 64;
        QTest::addRow("16 at 200 %%") << QSize(16, 16) << 2.0 << 32;
        QTest::addRow("32 by 20") << QSize(32, 20) << 1.0 << 20;
    }

    void windowIconIsTheDrawing()
    {
        QFETCH(QSize, asked);
        QFETCH(qreal, scale);
        QFETCH(int, drawn);
        const QIcon icon = ostrid::ProgramIcon();
        QImage shown = icon.pixmap(asked, scale).toImage();
        QCOMPARE(shown.devicePixelRatio(), scale);
        shown.setDevicePixelRatio(1.0);
        QCOMPARE(Comparable(shown), Comparable(ostrid::DrawProgramIcon(drawn)));
    }

    // What a window system that asks for every size at once gets.
    void windowIconListsItsSizes()
    {
        const QIcon icon = ostrid::ProgramIcon();
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
        QVERIFY(!icon.isNull());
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
