// The mode pictures and the timing diagram on a screen of two device pixels
// per pixel (QT_SCALE_FACTOR=2): drawn at that scale, their lines dark and
// sharp where a 1x picture stretched to the size would show grey ramps. The
// same criterion is checked to fail on the stretched 1x picture, so that it
// tells the two apart. At 1x the window shows the picture files as they are
// (main_window_test).
#include "Timer_main1.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

// Across a line, in device pixels: how many are dark (the line itself) and
// how many are neither dark nor white (the ramp a stretched picture shows).
struct Profile {
    int dark = 0;
    int grey = 0;
    int darkest = 255;
};

Profile ColumnProfile(const QImage &image, int x, int fromY, int toY)
{
    Profile profile;
    for (int y = fromY; y <= toY; ++y) {
        const int level = qGray(image.pixel(x, y));
        profile.darkest = std::min(profile.darkest, level);
        if (level < 96)
            ++profile.dark;
        else if (level < 224)
            ++profile.grey;
    }
    return profile;
}

// Dark and sharp: a line of `thickness` device pixels, nearly black, and no
// grey ramp beside it (a stretched 1x line has one either side).
bool Sharp(const Profile &profile, int thickness)
{
    return profile.darkest < 64 && profile.dark >= thickness && profile.grey == 0;
}

QString Describe(const Profile &profile)
{
    return QStringLiteral("dark %1, grey %2, darkest %3")
        .arg(profile.dark)
        .arg(profile.grey)
        .arg(profile.darkest);
}

// What the screen shows of a label, in device pixels.
QImage Shown(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

QImage Stretched(const QImage &image, const QSize &size)
{
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    // The relay row's low level of mode 1 (a 2-pixel line at y 124) through
    // x = 20, before the relay switches on.
    void modePictureIsSharp()
    {
        WindowFixture fixture;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QCOMPARE(Form1->DrawingSurface().devicePixelRatio(), 2.0);
        QCOMPARE(Form1->DrawingSurface().size(), QSize(880, 284));

        const QImage shown = Shown(Form1->Image1);
        QCOMPARE(shown.size(), QSize(880, 284));
        const Profile sharp = ColumnProfile(shown, 40, 230, 266);
        QVERIFY2(Sharp(sharp, 4), qPrintable(Describe(sharp)));

        const QImage file(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("1.png")));
        QCOMPARE(file.size(), QSize(440, 142)); // the file stays 1x
        const Profile stretched = ColumnProfile(Stretched(file, shown.size()), 40, 230, 266);
        QVERIFY2(!Sharp(stretched, 4), qPrintable(Describe(stretched)));
    }

    // Each mode's picture is drawn at the scale when chosen, and the file
    // must still open: a missing one is told as at 1x.
    void everyModeIsDrawnAtTheScale()
    {
        WindowFixture fixture;
        Form1->show();
        for (int mode = 1; mode <= 9; ++mode) {
            QTest::mouseClick(Form1->RadioButtons[static_cast<std::size_t>(mode - 1)], Qt::LeftButton);
            QCOMPARE(Form1->DrawingSurface().devicePixelRatio(), 2.0);
            const Profile relay = ColumnProfile(Shown(Form1->Image1), 22, 220, 266);
            QVERIFY2(Sharp(relay, 4), qPrintable(QStringLiteral("mode %1: ").arg(mode) + Describe(relay)));
        }
        QVERIFY(fixture.errors().empty());
        {
            const ostrid::testing::HiddenPicture hidden(QStringLiteral("2.png"));
            QTest::mouseClick(Form1->RadioButtons[1], Qt::LeftButton);
        }
        QCOMPARE(fixture.lastError(), QStringLiteral("Cannot open file 2.png."));
    }

    // The diagram's Off level (y 75) through its first step, Off.
    void diagramIsSharp()
    {
        WindowFixture fixture;
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
        for (const char *relay : {"Off", "On"}) {
            Form2->ComboBox2->setCurrentText(QString::fromLatin1(relay));
            Form2->Edit3->setText(QStringLiteral("1"));
            QTest::mouseClick(Form2->Button1, Qt::LeftButton);
        }
        QVERIFY(fixture.errors().empty());
        QCOMPARE(Form2->Image1->pixmap().devicePixelRatio(), 2.0);

        const QImage shown = Shown(Form2->Image1);
        QCOMPARE(shown.size(), QSize(1066, 200));
        const Profile sharp = ColumnProfile(shown, 100, 130, 170);
        QVERIFY2(Sharp(sharp, 2), qPrintable(Describe(sharp)));

        QImage plain = shown.scaled(533, 100, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const Profile stretched = ColumnProfile(Stretched(plain, shown.size()), 100, 130, 170);
        QVERIFY2(!Sharp(stretched, 2), qPrintable(Describe(stretched)));
    }
};

QTEST_MAIN(HiDpiTest)
#include "hidpi_test.moc"
