// Every caption, label and button text of both windows fits its control at
// the designed geometry, with the font the windows end up with: the text's
// width, plus the indicator of a check box or radio button, within the
// control's box.
#include "StepGrid.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

#include <memory>

using namespace ostrid;
using ostrid::testing::WindowFixture;

namespace {

// Room and need of every text looked at, and the ones that do not fit.
struct Measure {
    int checked = 0;
    QStringList misfits;

    void Fit(const QWidget *control, const QString &what, const QString &text, int room)
    {
        if (text.isEmpty())
            return;
        ++checked;
        // "&&" shows as one "&"; a single "&" marks a mnemonic and shows nothing.
        const int need = control->fontMetrics().size(Qt::TextShowMnemonic, text).width();
        if (need > room)
            misfits << QStringLiteral("%1 %2 '%3': %4 px of text in %5 px")
                           .arg(control->objectName(), what, text)
                           .arg(need)
                           .arg(room);
    }
};

QStyleOptionButton ButtonOption(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return option;
}

void MeasureButton(Measure &measure, const QAbstractButton *button)
{
    const QStyleOptionButton option = ButtonOption(button);
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button) != nullptr)
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(button) != nullptr)
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QPushButton *>(button) == nullptr)
        return; // the grid's corner: measured with the headings
    // The contents rectangle is what the indicator leaves of the box.
    const QRect room = button->style()->subElementRect(contents, &option, button) & button->rect();
    measure.Fit(button, QStringLiteral("caption"), button->text(), room.width());
}

void MeasureLineEdit(Measure &measure, const QLineEdit *edit, const QStringList &texts)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps 2 pixels clear on either side of its text.
    const int room = contents.width() - margins.left() - margins.right() - 2 * 2;
    for (const QString &text : texts)
        measure.Fit(edit, QStringLiteral("text"), text, room);
}

void MeasureGrid(Measure &measure, const StepGrid *grid)
{
    const int margin = grid->style()->pixelMetric(QStyle::PM_HeaderMargin);
    const QHeaderView *top = grid->horizontalHeader();
    const QHeaderView *side = grid->verticalHeader();
    measure.Fit(grid, QStringLiteral("corner heading"), grid->Cell(0, 0), side->width() - 2 * margin);
    for (int column = 1; column < grid->columnCount(); ++column)
        measure.Fit(grid, QStringLiteral("heading"), grid->Cell(0, column),
                    top->sectionSize(column) - 2 * margin);
    for (int row = 1; row < grid->rowCount(); ++row)
        measure.Fit(grid, QStringLiteral("label"), grid->Cell(row, 0), side->width() - 2 * margin);
}

Measure MeasureWindow(const QWidget *window)
{
    Measure measure;
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
            MeasureButton(measure, button);
        } else if (const auto *label = qobject_cast<const QLabel *>(control)) {
            measure.Fit(label, QStringLiteral("text"), label->text(), label->contentsRect().width());
        } else if (const auto *box = qobject_cast<const QGroupBox *>(control)) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            // The style places the title and draws it unclipped from there.
            measure.Fit(box, QStringLiteral("title"), box->title(), box->width() - title.left());
        } else if (const auto *combo = qobject_cast<const QComboBox *>(control)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            MeasureLineEdit(measure, combo->lineEdit(), items);
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(control)) {
            if (qobject_cast<const QComboBox *>(edit->parentWidget()) == nullptr)
                MeasureLineEdit(measure, edit, {edit->text()});
        } else if (const auto *grid = qobject_cast<const StepGrid *>(control)) {
            MeasureGrid(measure, grid);
        }
    }
    return measure;
}

} // namespace

class CaptionsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<WindowFixture> fixture_;

    // Both windows as they stand, every control measured: what does not fit,
    // and how many texts were looked at.
    static QString Misfits(int &texts)
    {
        const Measure main = MeasureWindow(Form1);
        const Measure sequencer = MeasureWindow(Form2);
        texts = main.checked + sequencer.checked;
        return (main.misfits + sequencer.misfits).join(u'\n');
    }

  private slots:
    void init()
    {
        fixture_ = std::make_unique<WindowFixture>();
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton, {}, QPoint(6, 8));
        QVERIFY(Form2->isVisible());
    }
    void cleanup() { fixture_.reset(); }

    void everyTextFits()
    {
        // Main window: 2 buttons, 10 modes, the frame's title, 14 labels and
        // 8 fields; sequencer: 6 buttons, 3 boxes, 10 labels, 4 fields, the
        // list's 2 items and the grid's 6 headings.
        int texts = 0;
        QCOMPARE(Misfits(texts), QString());
        QCOMPARE(texts, 35 + 31);

        // The texts that actions bring: a full table with its 24 labels and
        // the Insert caption, the side panel's captions, another status.
        for (int k = 1; k <= 24; ++k)
            QTest::mouseClick(Form2->Button1, Qt::LeftButton);
        Form2->SelectRow(3);
        QCOMPARE(Form2->Button1->text(), QStringLiteral("Insert Timing>>"));
        QTest::mouseClick(Form2->Button6, Qt::LeftButton);
        QCOMPARE(Form2->Button6->text(), QStringLiteral("<<Less"));
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(Form1->Label14->text(), QStringLiteral("Not found"));
        QCOMPARE(Misfits(texts), QString());
        QCOMPARE(texts, 35 + 31 + 24);

        QTest::mouseClick(Form2->Button6, Qt::LeftButton);
        QCOMPARE(Form2->Button6->text(), QStringLiteral("More>>"));
        QCOMPARE(Misfits(texts), QString());
        QVERIFY(fixture_->errors().empty());
    }
};

QTEST_MAIN(CaptionsTest)
#include "captions_test.moc"
