// What a screen reader finds in the windows, through Qt's accessibility
// interface: every control has a name, the numbered fields and pictures the
// names their places only show. The announcements of the status and the
// lines, which Qt sends only to an active bridge, are tested through AT-SPI
// from the running program (tests/app/atspi), with these names.
#include "StepGrid.h"
#include "Timer_main1.h"
#include "Unit1.h"
#include "VirtualHid.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

using ostrid::Form1;
using ostrid::Form2;
using ostrid::testing::WindowFixture;

namespace {

QString Name(QObject *object)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// Every control a user reaches with the keyboard or reads, in a window.
QList<QWidget *> Controls(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window)
            continue;
        if (widget->focusPolicy() != Qt::NoFocus &&
            (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
             qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractItemView *>(widget) ||
             qobject_cast<QPlainTextEdit *>(widget)))
            controls << widget;
    }
    return controls;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

  private slots:
    void everyControlHasAName()
    {
        WindowFixture fixture;
        Form1->show();
        QTest::mouseClick(Form1->RadioButtons[2], Qt::LeftButton); // both time groups shown
        QStringList unnamed;
        QCOMPARE(Controls(Form1).size(), 20); // ten modes, eight fields, Connect and Send
        for (QWidget *control : Controls(Form1))
            if (Name(control).trimmed().isEmpty())
                unnamed << control->objectName() + u'/' + control->metaObject()->className();
        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
        Form2->Button6->click(); // the side panel too
        for (QWidget *control : Controls(Form2))
            if (Name(control).trimmed().isEmpty())
                unnamed << control->objectName() + u'/' + control->metaObject()->className();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ')));
        QVERIFY(Controls(Form2).size() >= 14);
    }

    void namesSayWhatPlacesShow()
    {
        WindowFixture fixture;
        Form1->show();
        const QList<std::pair<QObject *, const char *>> main{
            {Form1->Edit1, "t1 hours"},          {Form1->Edit2, "t1 minutes"},
            {Form1->Edit3, "t1 seconds"},        {Form1->Edit4, "t1 milliseconds"},
            {Form1->Edit5, "t2 hours"},          {Form1->Edit6, "t2 minutes"},
            {Form1->Edit7, "t2 seconds"},        {Form1->Edit8, "t2 milliseconds"},
            {Form1->Button1, "Connect"},         {Form1->Button2, "Send"},
            {Form1->Image1, "Timing of mode 1"}, {Form1->Label14, "Not connected"},
        };
        for (const auto &[object, name] : main)
            QCOMPARE(Name(object), QString::fromLatin1(name));
        QTest::mouseClick(Form1->RadioButtons[2], Qt::LeftButton);
        QCOMPARE(Name(Form1->Image1), QStringLiteral("Timing of mode 3"));

        QTest::mouseClick(Form1->RadioButtons[9], Qt::LeftButton);
        const QList<std::pair<QObject *, const char *>> sequencer{
            {Form2->ComboBox2->lineEdit(), "Relay"}, {Form2->Edit1, "Step hours"},
            {Form2->Edit2, "Step minutes"},          {Form2->Edit3, "Step seconds"},
            {Form2->Edit4, "Step milliseconds"},     {Form2->StringGrid1, "Timing sequence"},
            {Form2->Image1, "Timing diagram"},       {Form2->Button1, "Add timing"},
            {Form2->Button2, "Copy timing"},         {Form2->Button3, "Send"},
            {Form2->Button4, "Delete Timing"},       {Form2->Button6, "More"},
            {Form2->Memo1, "Sent steps and memory"}, {Form2->CheckBox1, "Repeat"},
        };
        for (const auto &[object, name] : sequencer)
            QCOMPARE(Name(object), QString::fromLatin1(name));
        // The relay box, whose name on Linux is its text, is labelled by the
        // caption over it.
        QCOMPARE(Form2->Label6->buddy(), static_cast<QWidget *>(Form2->ComboBox2));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
