// The Windows program's icon file: every size of the program's drawing, in
// the layout Windows reads, read back by an independent reader of the entries
// and by Qt's own icon reader; and the build tool that writes it.
#include "IcoFile.h"
#include "ProgramIconImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

namespace {

QImage Comparable(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

std::uint32_t Read(const QByteArray &data, qsizetype at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | std::uint8_t(data.at(at + i));
    return value;
}

struct Entry {
    int size; // from the directory: 0 stands for 256
    int planes;
    int bitsPerPixel;
    QByteArray data; // the entry's bytes, where the directory says they are
};

// The directory and the entries it points to; fails the test on a directory
// that does not describe the file.
QList<Entry> Directory(const QByteArray &file)
{
    QList<Entry> entries;
    if (file.size() < 6 || Read(file, 0, 2) != 0 || Read(file, 2, 2) != 1)
        return entries;
    const int count = int(Read(file, 4, 2));
    qsizetype expectedOffset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + 16 * i;
        const int width = int(Read(file, at, 1));
        const int height = int(Read(file, at + 1, 1));
        const std::uint32_t length = Read(file, at + 8, 4);
        const std::uint32_t offset = Read(file, at + 12, 4);
        // The entries follow the directory in its order, with no gaps.
        if (width != height || Read(file, at + 2, 2) != 0 || offset != expectedOffset ||
            offset + length > std::uint32_t(file.size()))
            return {};
        entries.append({width == 0 ? 256 : width, int(Read(file, at + 4, 2)), int(Read(file, at + 6, 2)),
                        file.mid(offset, length)});
        expectedOffset += length;
    }
    if (expectedOffset != file.size())
        return {};
    return entries;
}

// A bitmap entry decoded by hand: 32-bit colour rows then 1-bit mask rows,
// both bottom row first. Null when the header is not the one expected.
QImage DecodeBitmap(const QByteArray &entry, int size, QString *maskFault)
{
    const int maskRow = (size + 31) / 32 * 4;
    if (entry.size() != 40 + size * size * 4 + maskRow * size || Read(entry, 0, 4) != 40 ||
        Read(entry, 4, 4) != std::uint32_t(size) || Read(entry, 8, 4) != std::uint32_t(2 * size) ||
        Read(entry, 12, 2) != 1 || Read(entry, 14, 2) != 32 || Read(entry, 16, 4) != 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const qsizetype at = 40 + (qsizetype(size - 1 - y) * size + x) * 4;
            image.setPixel(x, y,
                           qRgba(std::uint8_t(entry[at + 2]), std::uint8_t(entry[at + 1]),
                                 std::uint8_t(entry[at]), std::uint8_t(entry[at + 3])));
            const qsizetype maskAt =
                40 + qsizetype(size) * size * 4 + qsizetype(size - 1 - y) * maskRow + x / 8;
            const bool transparent = (std::uint8_t(entry[maskAt]) & (0x80 >> (x % 8))) != 0;
            if (transparent != (qAlpha(image.pixel(x, y)) == 0) && maskFault->isEmpty())
                *maskFault = QStringLiteral("mask bit of %1x%1 at %2,%3").arg(size).arg(x).arg(y);
        }
    }
    return image;
}

std::vector<QImage> Drawings()
{
    std::vector<QImage> images;
    for (const int size : ostrid::kWindowsIconSizes)
        images.push_back(ostrid::DrawProgramIcon(size));
    return images;
}

} // namespace

class IcoFileTest : public QObject {
    Q_OBJECT

  private slots:
    // Each size of the drawing, in order: below 256 a 32-bit bitmap whose mask
    // marks exactly the transparent pixels, at 256 a PNG.
    void entriesAreTheDrawingAtEverySize()
    {
        const QList<Entry> entries = Directory(ostrid::EncodeIco(Drawings()));
        QCOMPARE(entries.size(), qsizetype(ostrid::kWindowsIconSizes.size()));
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const int size = ostrid::kWindowsIconSizes[std::size_t(i)];
            const Entry &entry = entries[i];
            QCOMPARE(entry.size, size);
            QCOMPARE(entry.planes, 1);
            QCOMPARE(entry.bitsPerPixel, 32);
            QImage decoded;
            QString maskFault;
            if (size == 256) {
                QVERIFY(entry.data.startsWith("\x89PNG\r\n\x1a\n"));
                decoded = QImage::fromData(entry.data, "PNG");
            } else {
                decoded = DecodeBitmap(entry.data, size, &maskFault);
            }
            QVERIFY2(!decoded.isNull(), qPrintable(QStringLiteral("entry %1").arg(size)));
            QVERIFY2(maskFault.isEmpty(), qPrintable(maskFault));
            QCOMPARE(Comparable(decoded), Comparable(ostrid::DrawProgramIcon(size)));
        }
    }

    // Qt's icon reader, written apart from the encoder, sees the same images.
    void qtsIconReaderReadsEverySize()
    {
        if (!QImageReader::supportedImageFormats().contains("ico"))
            QSKIP("Qt's icon image plug-in is not installed");
        QByteArray file = ostrid::EncodeIco(Drawings());
        QBuffer buffer(&file);
        QImageReader reader(&buffer, "ico");
        QCOMPARE(reader.imageCount(), int(ostrid::kWindowsIconSizes.size()));
        for (const int size : ostrid::kWindowsIconSizes) {
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(Comparable(image), Comparable(ostrid::DrawProgramIcon(size)));
            reader.jumpToNextImage();
        }
    }

    void refusesWhatAnIconCannotHold_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addRow("no image") << QList<QSize>{};
        QTest::addRow("not square") << QList<QSize>{{32, 32}, {32, 16}};
        QTest::addRow("wider than 256") << QList<QSize>{{257, 257}};
        QTest::addRow("empty image") << QList<QSize>{{16, 16}, {0, 0}};
    }

    void refusesWhatAnIconCannotHold()
    {
        QFETCH(QList<QSize>, sizes);
        std::vector<QImage> images;
        for (const QSize &size : sizes) {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(Qt::red);
            images.push_back(size.isEmpty() ? QImage() : image);
        }
        QVERIFY(ostrid::EncodeIco(images).isEmpty());
    }

    // The build tool writes exactly the encoding of the drawing, and says how
    // to call it when called wrongly.
    void toolWritesTheIconFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("sub/Ostrid_Timer.ico"));
        QProcess tool;
        tool.start(QStringLiteral(OSTRID_MKICO), {path});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ostrid::EncodeIco(Drawings()));

        tool.start(QStringLiteral(OSTRID_MKICO), {});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 1);
        // Qt may add notes of its own about the environment.
        QVERIFY(tool.readAllStandardError().contains("ostrid_mkico: usage: ostrid_mkico <file>\n"));
    }
};

QTEST_MAIN(IcoFileTest)
#include "ico_file_test.moc"
