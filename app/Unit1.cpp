#include "Unit1.h"

#include "AppError.h"
#include "Controls.h"
#include "DeviceCall.h"
#include "Durations.h"
#include "ErrorReport.h"
#include "IntegerText.h"
#include "ModeProgram.h"
#include "OstridProgrammer.h"
#include "TimerChooser.h"
#include "TimerList.h"
#include "Timer_main1.h"
#include "WindowLook.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <optional>
#include <vector>

namespace ostrid {

std::int32_t TimerMode;
TForm1 *Form1;

namespace {

constexpr int kPictureWidth = 440;
constexpr int kPictureHeight = 142;

struct ModeRow {
    int top;
    int width;
    const char *caption;
};

constexpr std::array<ModeRow, 10> kModes{{
    {28, 353, "1: On Delay - relay turns on after delay t1"},
    {48, 409, "2: Off Delay - relay turns off after delay t1"},
    {68, 401, "3: One Shot - a single pulse of length t2, after delay t1"},
    {88, 413, "4: Repeat Cycle - after delay t1, relay turns on for t2 ; then repeats"},
    {108, 405, "5: Repeat Cycle - relay turns on for time t1, off for t2; then repeats"},
    {128, 177, "6: Toggle Mode"},
    {148, 153, "7: Start/Stop timer"},
    {168, 137, "8: Staircase timer"},
    {188, 193, "9: Trigger-at-release timer"},
    {208, 265, "10: Programmable timing sequence"},
}};

// A time group's duration; fields are read in the order ms, sec, min, h so
// the first bad one in that order is reported.
std::uint32_t GroupDuration(QLineEdit *h, QLineEdit *min, QLineEdit *sec, QLineEdit *ms)
{
    const std::int32_t msValue = StrToInt(ms->text());
    const std::int32_t secValue = StrToInt(sec->text());
    const std::int32_t minValue = StrToInt(min->text());
    const std::int32_t hValue = StrToInt(h->text());
    return core::ComposeDuration(hValue, minValue, secValue, msValue);
}

// The floor of t1 and t2; only the ms field is rewritten.
std::uint32_t Floor(std::uint32_t value, QLineEdit *ms)
{
    const std::uint32_t floored = core::FloorTimerDuration(value);
    if (floored != value)
        ms->setText(QStringLiteral("100"));
    return floored;
}

} // namespace

QString ModePicture(int mode) { return QStringLiteral("%1.png").arg(mode); }

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ostrid USB Controlled Timer v1.01"));
    setFont(DialogFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    {
        const ApplicationFontWhileBuilding buildingFont(font());
        CreateControls();
    }
    SetOuterGeometry(this, 10, 22, 570, 479);
    // Runs while the window is being created: an error box comes up before
    // the window opens, and the window then opens as far as creation got.
    Guarded([this] { FormCreate(); });
}

void TForm1::CreateControls()
{
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(108, 296, kPictureWidth, kPictureHeight);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QFont rowFont =
        PixelFont({"Courier New", "Liberation Mono", "Nimbus Mono PS", "Courier"}, QFont::TypeWriter, 21);
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Start"), 36, 312, rowFont);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("Reset"), 36, 356, rowFont);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Relay"), 36, 400, rowFont);

    RadioGroup1 = new QGroupBox(QStringLiteral("Timer Mode"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(108, 12, 441, 233);
    RadioGroup1->setFocusPolicy(Qt::NoFocus);
    // The caption sits on the frame line, as the mode buttons' places expect;
    // Qt's default puts it above the line and pushes the frame down.
    RadioGroup1->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: 6px; }"
                                              "QGroupBox::title { subcontrol-origin: margin; "
                                              "subcontrol-position: top left; left: 8px; padding: 0 2px; }"));

    modeGroup_ = new QButtonGroup(this);
    modeGroup_->setExclusive(true);
    for (int i = 0; i < 10; ++i) {
        const ModeRow &row = kModes[static_cast<std::size_t>(i)];
        auto *button = new QRadioButton(QString::fromLatin1(row.caption), this);
        button->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        button->setGeometry(124, row.top, row.width, 17);
        button->raise();
        modeGroup_->addButton(button, i + 1);
        RadioButtons[static_cast<std::size_t>(i)] = button;
        if (i == 0)
            button->setChecked(true); // the designed state, before any handler is connected
        const int mode = i + 1;
        // A handler runs only when its button becomes checked.
        connect(button, &QRadioButton::toggled, this, [this, mode](bool checked) {
            if (checked)
                Guarded([this, mode] { RadioButtonClick(mode); });
        });
    }

    Edit1 = MakeEdit(this, "Edit1", QStringLiteral("0"), {124, 268, 41, 21});
    Edit2 = MakeEdit(this, "Edit2", QStringLiteral("0"), {168, 268, 41, 21});
    Edit3 = MakeEdit(this, "Edit3", QStringLiteral("2"), {212, 268, 41, 21});
    Edit4 = MakeEdit(this, "Edit4", QStringLiteral("0"), {256, 268, 41, 21});
    Label4 = MakeLabel(this, "Label4", QStringLiteral("t1"), 104, 268);
    Label5 = MakeLabel(this, "Label5", QStringLiteral("h"), 140, 252);
    Label6 = MakeLabel(this, "Label6", QStringLiteral("min"), 180, 252);
    Label7 = MakeLabel(this, "Label7", QStringLiteral("sec"), 224, 252);
    Label8 = MakeLabel(this, "Label8", QStringLiteral("ms"), 264, 252);
    Edit5 = MakeEdit(this, "Edit5", QStringLiteral("0"), {368, 268, 41, 21});
    Edit6 = MakeEdit(this, "Edit6", QStringLiteral("0"), {412, 268, 41, 21});
    Edit7 = MakeEdit(this, "Edit7", QStringLiteral("1"), {456, 268, 41, 21});
    Edit8 = MakeEdit(this, "Edit8", QStringLiteral("0"), {500, 268, 41, 21});
    Label9 = MakeLabel(this, "Label9", QStringLiteral("t2"), 348, 268);
    Label10 = MakeLabel(this, "Label10", QStringLiteral("h"), 384, 252);
    Label11 = MakeLabel(this, "Label11", QStringLiteral("min"), 424, 252);
    Label12 = MakeLabel(this, "Label12", QStringLiteral("sec"), 468, 252);
    Label13 = MakeLabel(this, "Label13", QStringLiteral("ms"), 508, 252);

    Button1 = MakeButton(this, "Button1", QStringLiteral("Connect"), {4, 12, 93, 25});
    QFont bold = font();
    bold.setBold(true);
    Label14 = MakeLabel(this, "Label14", QStringLiteral("Not connected"), 7, 48, bold);
    Button2 = MakeButton(this, "Button2", QStringLiteral("Send"), {4, 72, 93, 41});
    Button2->setEnabled(false);
    // Under Send, in the column's width; only a window that chose between
    // timers shows it.
    Label15 = MakeLabel(this, "Label15", QString(), 7, 120);
    Label15->setWordWrap(true);
    Label15->setGeometry(7, 120, 93, 30);
    Label15->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label15->hide();

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });

    // Tab order: modes 1-5, t1 fields, t2 fields, modes 6-10, Connect, Send.
    QList<QWidget *> order;
    for (int i = 0; i < 5; ++i)
        order << RadioButtons[static_cast<std::size_t>(i)];
    order << Edit1 << Edit2 << Edit3 << Edit4 << Edit5 << Edit6 << Edit7 << Edit8;
    for (int i = 5; i < 10; ++i)
        order << RadioButtons[static_cast<std::size_t>(i)];
    order << Button1 << Button2;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TForm1::FormCreate()
{
    draw(ModePicture(1));
    hide_t2();
    TimerMode = 1;
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame is known only once shown: make the outer size the designed one.
    if (!placed_) {
        placed_ = true;
        SetOuterGeometry(this, 10, 22, 570, 479);
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    CloseDevice();
    event->accept();
    // The sequencer window may still be shown; the program ends with this one.
    QCoreApplication::quit();
}

void TForm1::draw(const QString &fileName)
{
    // Pictures lie beside the program file, wherever it was started; the
    // working folder stays the user's, for the file dialogs.
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(fileName));
    QImageReader reader(&file, "png");
    // Read as PNG by Qt's own reader: probing the file for other formats
    // loads every image format plugin first, a good part of start-up.
    reader.setAutoDetectImageFormat(false);
    QImage picture = reader.read();
    if (picture.isNull())
        throw AppError(reader.errorString());
    // An opaque picture in the surface's own format is copied row by row; in
    // another (the mode pictures have colour tables) Qt blends it on worker
    // threads it first has to start.
    if (!picture.hasAlphaChannel())
        picture.convertTo(QImage::Format_RGB32);

    if (surface_.isNull()) {
        surface_ = QImage(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
        surface_.fill(Qt::white);
    }
    {
        // Unscaled at the top-left, nothing cleared first: a smaller picture
        // leaves the rest of the previous one.
        QPainter painter(&surface_);
        painter.drawImage(0, 0, picture);
    }
    Image1->setPixmap(QPixmap::fromImage(surface_));
}

void TForm1::SetT1Shown(bool shown)
{
    for (QWidget *widget :
         std::initializer_list<QWidget *>{Label4, Label5, Label6, Label7, Label8, Edit1, Edit2, Edit3, Edit4})
        widget->setVisible(shown);
}

void TForm1::SetT2Shown(bool shown)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{Label9, Label10, Label11, Label12, Label13, Edit5,
                                                            Edit6, Edit7, Edit8})
        widget->setVisible(shown);
}

void TForm1::hide_t1() { SetT1Shown(false); }
void TForm1::show_t1() { SetT1Shown(true); }
void TForm1::hide_t2() { SetT2Shown(false); }
void TForm1::show_t2() { SetT2Shown(true); }

void TForm1::SetStatus(const QString &text)
{
    Label14->setText(text);
    Label14->adjustSize();
}

void TForm1::ShowTimer(const QString &caption)
{
    Label15->setText(caption);
    Label15->setToolTip(caption);
    Label15->setVisible(!caption.isEmpty());
}

void TForm1::Button1Click()
{
    // With more than one timer plugged in the user chooses, unless the
    // environment already points the library at one: which is "first"
    // changes with every boot and replug.
    std::optional<TimerChoice> choice;
    if (!EnvironmentChoice().Any() && PresentTimers(true).size() > 1) {
        // The chooser shows the product texts too; no other device is asked.
        const std::vector<Timer> timers = TimersAmong(DescribeTimerInterfaces());
        if (timers.size() > 1) {
            const std::optional<std::size_t> chosen = ChooseTimer(this, timers);
            if (chosen)
                choice = ChoiceOf(timers[*chosen], timers);
            if (!choice) {
                CloseDevice();
                SetStatus(QStringLiteral("Not connected"));
                Button2->setEnabled(false);
                ShowTimer({});
                if (chosen) {
                    throw AppError(
                        QStringLiteral("That timer has no serial and its USB port is unknown, so it "
                                       "cannot be told from the others. Unplug the others and press "
                                       "Connect again"));
                }
                return;
            }
        }
    }
    const std::int32_t result = choice ? OpenChosenTimer(*choice) : OpenDevice();
    if (result == -1) {
        SetStatus(QStringLiteral("Not found"));
        Button2->setEnabled(false);
        ShowTimer({});
    } else if (result == 1) {
        SetStatus(QStringLiteral("Connected"));
        Button2->setEnabled(true);
        ShowTimer(choice ? TimerCaption(*choice) : QString());
    }
}

void TForm1::Button2Click() { Send(); }

void TForm1::RadioButtonClick(int mode)
{
    TimerMode = mode;
    draw(ModePicture(mode));
    // A group shows exactly in the modes that pass its duration on.
    const core::ModeTimes times = core::TimesOfMode(mode);
    times.t2 ? show_t2() : hide_t2();
    times.t1 ? show_t1() : hide_t1();
    // Mode 10 builds the sequencer on its first choice; a sequencer never
    // built has nothing to hide.
    if (mode == 10)
        Form2->setVisible(true);
    else if (Form2.Built())
        Form2->setVisible(false);
    // Only the connect action changes whether Send is enabled.
    Button2->setVisible(mode != 10);
}

void ProgramDevice(std::int32_t mode, std::uint32_t t1, std::uint32_t t2)
{
    core::ProgramDevice(
        mode, t1, t2,
        {SequenceDurations.data(), SequenceStates.data(), RepeatOption, SustainOption, AutoStartOption});
}

void TForm1::Send()
{
    std::uint32_t t1 = GroupDuration(Edit1, Edit2, Edit3, Edit4);
    t1 = Floor(t1, Edit4);
    std::uint32_t t2 = GroupDuration(Edit5, Edit6, Edit7, Edit8);
    t2 = Floor(t2, Edit8);

    const std::int32_t mode = TimerMode;
    const CommandResult result = RunDeviceCall([mode, t1, t2] { ProgramDevice(mode, t1, t2); });
    switch (result.outcome) {
    case CommandOutcome::Sent:
    case CommandOutcome::NotConnected:
        // The sequencer sends without a connection to list its steps; the
        // status already says there is none.
        return;
    case CommandOutcome::Busy:
        throw AppError(QStringLiteral("The timer is busy: other programs kept it for longer than 3 s. "
                                      "Nothing was sent; Send again when they are done"));
    case CommandOutcome::LockFailed:
        throw AppError(
            QStringLiteral("The timer could not be reserved for this program (%1). Nothing was sent")
                .arg(result.systemText));
    case CommandOutcome::ConnectionFailed:
        SetStatus(QStringLiteral("Not connected"));
        ShowTimer({});
        throw AppError(QStringLiteral("The connection to the timer failed while sending, and was closed; the "
                                      "timer may not have the whole program. Press Connect and Send again"));
    }
}

} // namespace ostrid
