// The font configuration read ahead on a thread of its own: the windows get
// the fonts they are designed with whether Qt waits for it or asks first.
#include "FontSetupAhead.h"
#include "Program.h"
#include "Unit1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTest>

#include <cstring>

class FontSetupTest : public QObject {
    Q_OBJECT

  public:
    explicit FontSetupTest(bool readAheadStarted) : readAheadStarted_(readAheadStarted) {}

  private slots:
    // Qt on Linux takes its fonts from fontconfig, so there is a
    // configuration to read ahead.
    void readAheadRan() { QVERIFY(readAheadStarted_); }

    void installedFamiliesAreListed()
    {
        const QStringList families = QFontDatabase::families();
        for (const char *family : {"Liberation Sans", "Liberation Mono", "DejaVu Sans"})
            QVERIFY2(families.contains(QString::fromLatin1(family)), family);
    }

    void windowGetsItsDesignedFonts()
    {
        ostrid::CreateForms();
        const QFontInfo rows(ostrid::Form1->Label1->font());
        QCOMPARE(rows.family(), QStringLiteral("Liberation Mono"));
        QCOMPARE(rows.pixelSize(), 21);
        const QFontInfo status(ostrid::Form1->Label14->font());
        QCOMPARE(status.family(), QStringLiteral("Liberation Sans"));
        QVERIFY(status.bold());
        QCOMPARE(status.pixelSize(), 11);
        ostrid::DestroyForms();
    }

    // Another read-ahead finds the configuration in place, and one dropped
    // without a wait ends its thread instead of the program.
    void laterReadAheadsLeaveTheFontsAlone()
    {
        const QStringList before = QFontDatabase::families();
        {
            ostrid::FontSetupAhead waited;
            waited.Wait();
            const ostrid::FontSetupAhead dropped;
        }
        QCOMPARE(QFontDatabase::families(), before);
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Liberation Sans"))).family(),
                 QStringLiteral("Liberation Sans"));
    }

  private:
    bool readAheadStarted_;
};

int main(int argc, char *argv[])
{
    // --qt-asks-first: Qt reads the font configuration itself while the
    // read-ahead still runs, as a platform that wants fonts early would.
    bool qtAsksFirst = false;
    if (argc > 1 && std::strcmp(argv[1], "--qt-asks-first") == 0) {
        qtAsksFirst = true;
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    ostrid::FontSetupAhead fonts;
    QApplication app(argc, argv);
    if (qtAsksFirst)
        QFontDatabase::families();
    fonts.Wait();
    FontSetupTest test(fonts.Started());
    return QTest::qExec(&test, argc, argv);
}

#include "font_setup_test.moc"
