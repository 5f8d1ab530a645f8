// The sequencer window's place on screens of chosen sizes (the offscreen
// platform's screen, set by the test's run): opened by a click on mode 10,
// widened and narrowed by clicks on its More/Less button.
#include "Timer_main1.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

using ostrid::Form1;
using ostrid::Form2;

namespace {

struct ScreenCase {
    QSize screen;
    QPoint opened;  // the sequencer frame's top-left when mode 10 opens it
    QPoint widened; // after "More >>"
};

// The main window's frame is (10, 22, 570, 479); the sequencer's 600 by 478,
// widened to 765.
const ScreenCase kCases[] = {
    // Beside the main window, clear of its close button; widened it would
    // end at x = 1345, so it moves left to end at the screen's edge.
    {{1280, 1024}, {580, 22}, {515, 22}},
    // Beside it would run off right and bottom: moved to end at both edges;
    // widened it is wider than the screen, so it starts at the left edge.
    {{640, 480}, {40, 2}, {0, 2}},
};

} // namespace

class PlacementTest : public QObject {
    Q_OBJECT

  private slots:
    void sequencerStaysBesideAndOnScreen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const ScreenCase *row = nullptr;
        for (const ScreenCase &c : kCases)
            if (QRect(QPoint(0, 0), c.screen) == area)
                row = &c;
        QVERIFY2(row != nullptr, "the run sets a screen this test has no row for");

        ostrid::testing::WindowFixture fixture;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QCOMPARE(Form1->frameGeometry(), QRect(10, 22, 570, 479));
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton, {}, QPoint(6, 8));
        QVERIFY(QTest::qWaitForWindowExposed(Form2.get()));

        QCOMPARE(Form2->frameGeometry(), QRect(row->opened, QSize(600, 478)));
        if (area.width() >= 580 + 600)
            QVERIFY(!Form2->frameGeometry().intersects(Form1->frameGeometry()));

        QTest::mouseClick(Form2->Button6, Qt::LeftButton);
        QCOMPARE(Form2->frameGeometry(), QRect(row->widened, QSize(765, 478)));
        if (area.width() >= 765 && area.height() >= 478)
            QVERIFY(area.contains(Form2->frameGeometry()));

        QTest::mouseClick(Form2->Button6, Qt::LeftButton);
        QCOMPARE(Form2->frameGeometry(), QRect(row->widened, QSize(601, 478)));
        QVERIFY2(fixture.errors().empty(), qPrintable(fixture.lastError()));
    }
};

QTEST_MAIN(PlacementTest)

#include "placement_test.moc"
