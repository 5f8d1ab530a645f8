#include "Unit1.h"

#include "AppError.h"
#include "CommandOutcome.h"
#include "Controls.h"
#include "DeviceCall.h"
#include "DurationFields.h"
#include "Durations.h"
#include "ErrorReport.h"
#include "IntegerText.h"
#include "MessageText.h"
#include "ModePictures.h"
#include "ModeProgram.h"
#include "TimerChooser.h"
#include "Timer_main1.h"
#include "WindowLook.h"

#include <QAction>
#include <QApplication>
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
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTime>
#if defined(Q_OS_WIN)
#include <QWinEventNotifier>
#endif
#include <QWindow>
#include <QtMath>

#include <optional>
#include <utility>
#include <vector>

namespace ostrid {

std::int32_t TimerMode;
TForm1 *Form1;

namespace {

constexpr int kPictureWidth = kModePictureWidth;
constexpr int kPictureHeight = kModePictureHeight;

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

// A time group's duration, named `group` ("t1", "t2") in its messages; a
// group the mode sends is refused where its total would wrap.
std::uint32_t GroupDuration(const QString &group, bool sent, QLineEdit *h, QLineEdit *min, QLineEdit *sec,
                            QLineEdit *ms)
{
    const DurationFields fields =
        ReadDurationFields(group, {h->text(), min->text(), sec->text(), ms->text()});
    if (sent)
        RefuseWrappedDuration(group, fields);
    return core::ComposeDuration(fields.hours, fields.minutes, fields.seconds, fields.milliseconds);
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
    // The monitor (watching only: nothing connects by itself, Connect stays
    // the user's) is opened once the window has been painted, so that the
    // user does not wait for it: see event().
}

TForm1::~TForm1()
{
    // The notifier goes before the monitor whose handle it watches.
    delete monitorNotifier_;
    monitorNotifier_ = nullptr;
}

void TForm1::CreateControls()
{
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(108, 296, kPictureWidth, kPictureHeight);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A screen reader's name for the picture; it follows the mode.
    Image1->setAccessibleName(QStringLiteral("Timing of mode 1"));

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
    // What a screen reader says for each field: its group and unit, which
    // the labels above them show only by place.
    const std::array<std::pair<QLineEdit *, const char *>, 8> fieldNames{{{Edit1, "t1 hours"},
                                                                          {Edit2, "t1 minutes"},
                                                                          {Edit3, "t1 seconds"},
                                                                          {Edit4, "t1 milliseconds"},
                                                                          {Edit5, "t2 hours"},
                                                                          {Edit6, "t2 minutes"},
                                                                          {Edit7, "t2 seconds"},
                                                                          {Edit8, "t2 milliseconds"}}};
    for (const auto &[edit, name] : fieldNames)
        edit->setAccessibleName(QString::fromLatin1(name));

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
    // Below it, in the same column: one sentence, wrapped to the column.
    Label16 = MakeLabel(this, "Label16", QString(), 7, 156);
    Label16->setWordWrap(true);
    Label16->setGeometry(7, 156, 93, 132);
    Label16->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The buttons and labels are named by their texts; the frame of the
    // mode buttons by its caption.

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    // Enter in a time field sends, as a dialog's default button would,
    // where Send shows and may be pressed.
    for (QLineEdit *edit : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (Button2->isVisible() && Button2->isEnabled())
                Button2->click();
        });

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
        // Moved to a screen of another scale, the picture is drawn for it.
        if (QWindow *window = windowHandle())
            connect(window, &QWindow::screenChanged, this, [this] {
                if (!picture_.isEmpty() && surface_.devicePixelRatio() != devicePixelRatioF())
                    Guarded([this] { draw(picture_); });
            });
    }
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Only a connected timer is followed, so the monitor is not needed before
    // the user can press Connect; Connect opens it too if it comes first.
    if (event->type() == QEvent::Paint && !monitor_ && !monitorQueued_) {
        monitorQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { StartMonitor(); }, Qt::QueuedConnection);
    }
    return handled;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing waits for a Send that runs: the window closes once it is done,
    // never the connection under it.
    if (sending_) {
        closeAfterSend_ = true;
        event->ignore();
        return;
    }
    // An edited sequence not saved is not lost without asking.
    if (Form2.Built() && Form2->Unsaved()) {
        const QMessageBox::StandardButton answer =
            Ask(this, {BoxCaption(),
                       QStringLiteral("The timing sequence has changes that are not saved. Save them before "
                                      "the program closes?"),
                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
                       QMessageBox::Cancel});
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !Form2->SaveWithDialog())) {
            event->ignore();
            return;
        }
    }
    connection_.reset();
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
    // On a screen of more pixels than points the picture is drawn anew at
    // the screen's scale, sharp, where it is one of the mode pictures; the
    // file, read all the same, stands for itself at 1x.
    const qreal scale = devicePixelRatioF();
    if (scale > 1) {
        const QImage sharp = DrawModePicture(fileName, scale);
        if (!sharp.isNull())
            picture = sharp;
    }

    if (surface_.isNull() || surface_.devicePixelRatio() != scale) {
        surface_ = QImage(qCeil(kPictureWidth * scale), qCeil(kPictureHeight * scale), QImage::Format_RGB32);
        surface_.setDevicePixelRatio(scale);
        surface_.fill(Qt::white);
    }
    picture_ = fileName;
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
    Announce(Label14);
}

void TForm1::ShowTimer(const QString &caption)
{
    Label15->setText(caption);
    Label15->setToolTip(caption);
    Label15->setVisible(!caption.isEmpty());
}

void TForm1::ShowDisconnected(const QString &status)
{
    SetStatus(status);
    Button2->setEnabled(false);
    ShowTimer({});
}

namespace {

// The library's words, wrapped for a terminal, as a box shows them: the
// sentences run on and the box wraps them; the commands to type (indented
// four spaces) and the items listed after a colon keep lines of their own.
QString Reflowed(const QString &words)
{
    QStringList lines;
    bool listing = true; // after a colon, until a sentence begins
    for (const QString &line : words.split(u'\n')) {
        if (line.startsWith(QLatin1String("    "))) {
            lines << line;
            continue;
        }
        const QString text = line.trimmed();
        const bool sentence = !text.isEmpty() && text.front().isUpper();
        if (sentence)
            listing = false;
        if (lines.isEmpty() || sentence || listing || lines.back().startsWith(QLatin1String("    ")))
            lines << text;
        else
            lines.back() += u' ' + text;
        if (text.endsWith(u':'))
            listing = true;
    }
    return lines.join(u'\n');
}

} // namespace

void TForm1::ShowOpened(int status, const QString &caption)
{
    if (status == OSTRID_OK) {
        SetStatus(QStringLiteral("Connected"));
        Button2->setEnabled(true);
        ShowTimer(caption);
        Follow(caption);
        return;
    }
    // A Connect that did not connect follows no timer.
    followed_.reset();
    lost_ = false;
    if (status == OSTRID_NOT_FOUND) {
        ShowDisconnected(QStringLiteral("Not found"));
    } else {
        // Present but not opened (no access, held, more than one fitting the
        // names set): never "Not found" for a timer that is there. The
        // library's words give the system's reason and, for permission, the
        // remedy as ostridctl gives it.
        ShowDisconnected(QStringLiteral("Not connected"));
        QString words = QString::fromUtf8(ostrid_last_error(nullptr));
        if (status == OSTRID_NO_ACCESS || status == OSTRID_OPEN_FAILED) {
            words = Reflowed(words);
            if (!words.isEmpty())
                words[0] = words[0].toUpper();
            const QString lead =
                status == OSTRID_NO_ACCESS
                    ? QStringLiteral("The timer is plugged in, but this user may not open it.")
                    : QStringLiteral("The timer is plugged in, but it would not open.");
            throw AppError(lead + u'\n' + words);
        }
        throw AppError(QStringLiteral("The timer could not be opened: ") + words);
    }
}

namespace {

// A name the user set in the environment for the timer to connect to; null
// where it is not set or empty, as for the library's fourteen functions.
const char *EnvironmentName(const QByteArray &value) { return value.isEmpty() ? nullptr : value.constData(); }

} // namespace

void TForm1::Button1Click()
{
    if (sending_)
        return;
    // Connect starts anew: the connection there was is closed first.
    connection_.reset();
    // Watching before the open, so that no departure of the timer it opens
    // can fall between the two.
    StartMonitor();
    ostrid_timer *opened = nullptr;
    QString caption;
    int status = OSTRID_OK;
    // The user may name the timer in the environment, as the man page says:
    // then nothing is asked. Read here, for this open only; the library's
    // handle-based open never reads it.
    const QByteArray serial = qgetenv("OSTRID_TIMER_SERIAL");
    const QByteArray port = qgetenv("OSTRID_TIMER_PORT");
    if (!serial.isEmpty() || !port.isEmpty()) {
        status = ostrid_open(EnvironmentName(serial), EnvironmentName(port), nullptr, &opened);
    } else {
        // With one timer present this one search is all Connect does.
        status = ostrid_open(nullptr, nullptr, nullptr, &opened);
        if (status == OSTRID_AMBIGUOUS) {
            // More than one: the user chooses, as which is "first" changes
            // with every boot and replug.
            std::vector<ListedTimer> timers;
            status = ListTimers(timers);
            if (status != OSTRID_OK) {
                ShowDisconnected(QStringLiteral("Not connected"));
                throw AppError(QStringLiteral("The timers could not be listed: ") +
                               QString::fromUtf8(ostrid_last_error(nullptr)));
            }
            if (timers.empty()) {
                status = OSTRID_NOT_FOUND; // gone meanwhile
            } else if (timers.size() == 1) {
                status = OpenListedTimer(timers.front(), &opened);
            } else {
                const std::optional<std::size_t> chosen = ChooseTimer(this, timers);
                if (!chosen) {
                    ShowDisconnected(QStringLiteral("Not connected"));
                    return;
                }
                status = OpenListedTimer(timers[*chosen], &opened);
                caption = TimerCaption(timers[*chosen], timers);
            }
        }
    }
    connection_.reset(opened);
    ShowOpened(status, caption);
}

void TForm1::Button2Click() { Send(); }

namespace {

// A timer as the lines name it: its serial (after `serialLead`), else its
// port, else its path, shown as every text from outside is.
QString NamedTimer(const ListedTimer &timer, const QString &serialLead)
{
    const auto shown = [](const std::string &text) {
        return QString::fromStdString(core::VisibleText(text));
    };
    if (!timer.serial.empty())
        return serialLead + shown(timer.serial);
    if (!timer.port.empty())
        return QStringLiteral("the timer at port ") + shown(timer.port);
    return QStringLiteral("the timer at ") + shown(timer.path);
}

QString Clock() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

QString Duration(std::uint32_t ms) { return QString::fromStdString(core::DurationText(ms)); }

// What went out, for the line: the mode and its times, or the sequence's
// steps and option.
QString WhatWasSent(const TimerCommand &command)
{
    QString text = QStringLiteral("mode %1").arg(command.mode);
    QStringList details;
    if (command.mode == core::kSequenceMode) {
        const int steps = Form2.Built() ? std::max(0, Form2->RowCount() - 2) : 0;
        details << (steps == 1 ? QStringLiteral("1 step") : QStringLiteral("%1 steps").arg(steps));
        if (command.options & OSTRID_REPEAT)
            details << QStringLiteral("repeat");
        if (command.options & OSTRID_SUSTAIN)
            details << QStringLiteral("sustain");
        if (command.options & OSTRID_AUTO_START)
            details << QStringLiteral("auto start");
    } else {
        const core::ModeTimes times = core::TimesOfMode(command.mode);
        if (times.t1)
            details << QStringLiteral("t1 ") + Duration(command.t1);
        if (times.t2)
            details << QStringLiteral("t2 ") + Duration(command.t2);
    }
    if (!details.isEmpty())
        text += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + u')';
    return text;
}

} // namespace

void TForm1::RadioButtonClick(int mode)
{
    TimerMode = mode;
    Image1->setAccessibleName(QStringLiteral("Timing of mode %1").arg(mode));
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
    // Only Connect, and a connection that failed, change whether Send is
    // enabled.
    Button2->setVisible(mode != 10);
}

TimerCommand CommandOf(std::int32_t mode, std::uint32_t t1, std::uint32_t t2)
{
    TimerCommand command;
    command.mode = mode;
    // Only the times the mode takes: the others reach the timer as zeros.
    const core::ModeTimes times = core::TimesOfMode(mode);
    command.t1 = times.t1 ? t1 : 0;
    command.t2 = times.t2 ? t2 : 0;
    if (mode == core::kSequenceMode) {
        for (std::size_t i = 0; i < command.steps.size(); ++i)
            command.steps[i] = {SequenceStates[i], SequenceDurations[i]};
        // Of each option only the low byte counts, as the timer takes it.
        const auto set = [](std::int32_t option) { return (option & 0xFF) != 0; };
        command.options = (set(RepeatOption) ? OSTRID_REPEAT : 0) |
                          (set(SustainOption) ? OSTRID_SUSTAIN : 0) |
                          (set(AutoStartOption) ? OSTRID_AUTO_START : 0);
    }
    return command;
}

int SendCommand(ostrid_timer *timer, const TimerCommand &command)
{
    if (command.mode == core::kSequenceMode)
        return ostrid_sequence(timer, command.steps.data(), command.steps.size(), command.options);
    if (command.mode >= 1 && command.mode < core::kSequenceMode)
        return ostrid_mode(timer, command.mode, command.t1, command.t2);
    return OSTRID_OK; // no mode chosen yet: nothing to send
}

// Holds disabled, while a Send runs, every control that could start another
// command or change what the next one sends, whatever presses it (a click, a
// key, the accessibility interface); each is put back as it was. The focus,
// which a disabled control gives up, comes back too.
class TForm1::SendingScope {
  public:
    explicit SendingScope(TForm1 &form) : form_(form), focus_(QApplication::focusWidget())
    {
        form_.sending_ = true;
        QList<QWidget *> widgets{form.Button1, form.Button2, form.Edit1, form.Edit2, form.Edit3,
                                 form.Edit4,   form.Edit5,   form.Edit6, form.Edit7, form.Edit8};
        for (QRadioButton *button : form.RadioButtons)
            widgets << button;
        QList<QAction *> actions;
        if (Form2.Built()) {
            widgets << Form2->SendInputs();
            actions << Form2->SendActions();
        }
        for (QWidget *widget : widgets) {
            widgets_.emplace_back(widget, !widget->testAttribute(Qt::WA_ForceDisabled));
            widget->setEnabled(false);
        }
        for (QAction *action : actions) {
            actions_.emplace_back(action, action->isEnabled());
            action->setEnabled(false);
        }
    }
    ~SendingScope()
    {
        for (const auto &[widget, enabled] : widgets_)
            if (widget)
                widget->setEnabled(enabled);
        for (const auto &[action, enabled] : actions_)
            if (action)
                action->setEnabled(enabled);
        if (focus_ && focus_->isEnabled())
            focus_->setFocus();
        form_.sending_ = false;
        // Arrivals and departures that came meanwhile, now that the
        // connection is the window's again.
        if (std::exchange(form_.monitorPending_, false)) {
            QMetaObject::invokeMethod(
                &form_,
                [form = &form_] {
                    if (auto *notifier = qobject_cast<QSocketNotifier *>(form->monitorNotifier_))
                        notifier->setEnabled(true);
                    form->MonitorReady();
                },
                Qt::QueuedConnection);
        }
        // A close asked for meanwhile, once the Send has returned.
        if (std::exchange(form_.closeAfterSend_, false))
            QMetaObject::invokeMethod(&form_, &QWidget::close, Qt::QueuedConnection);
    }
    SendingScope(const SendingScope &) = delete;
    SendingScope &operator=(const SendingScope &) = delete;

  private:
    TForm1 &form_;
    QPointer<QWidget> focus_;
    std::vector<std::pair<QPointer<QWidget>, bool>> widgets_;
    std::vector<std::pair<QPointer<QAction>, bool>> actions_;
};

void TForm1::Send() { Send(Label16); }

void TForm1::Send(QLabel *line)
{
    if (sending_)
        return;
    const auto tell = [line](const QString &text) { ostrid::Tell(line, text); };
    std::uint32_t t1 = 0;
    std::uint32_t t2 = 0;
    try {
        // Only a group the mode sends can have a total the timer would
        // take wrapped; the other is still read, as it always was.
        const core::ModeTimes times = core::TimesOfMode(TimerMode);
        t1 = GroupDuration(QStringLiteral("t1"), times.t1, Edit1, Edit2, Edit3, Edit4);
        t1 = Floor(t1, Edit4);
        t2 = GroupDuration(QStringLiteral("t2"), times.t2, Edit5, Edit6, Edit7, Edit8);
        t2 = Floor(t2, Edit8);
    } catch (const AppError &error) {
        tell(QStringLiteral("Nothing sent: ") + error.message());
        throw;
    }

    // The sequencer sends without a connection to list its steps; the
    // status already says there is none.
    if (!connection_) {
        tell(QStringLiteral("Nothing sent: not connected"));
        return;
    }
    const TimerCommand command = CommandOf(TimerMode, t1, t2);
    if (command.mode < 1 || command.mode > core::kSequenceMode) {
        tell(QStringLiteral("Nothing sent: no mode is chosen"));
        return;
    }
    ostrid_timer *timer = connection_.get();
    int status = OSTRID_OK;
    {
        const SendingScope sending(*this);
        status = RunDeviceCall([timer, command] { return SendCommand(timer, command); });
    }
    const CommandResult result = OutcomeOf(status, timer);
    const QString at = Clock();
    switch (result.outcome) {
    case CommandOutcome::Sent:
        tell(QStringLiteral("Sent ") + WhatWasSent(command) + QStringLiteral(" to ") +
             (followed_ ? NamedTimer(*followed_, QString()) : QStringLiteral("the timer")) +
             QStringLiteral(" at ") + at);
        return;
    case CommandOutcome::NotConnected:
        connection_.reset();
        ShowDisconnected(QStringLiteral("Not connected"));
        tell(QStringLiteral("Nothing sent: not connected"));
        return;
    case CommandOutcome::Busy:
        tell(QStringLiteral("Nothing sent at ") + at + QStringLiteral(": the timer was busy"));
        throw AppError(QStringLiteral("The timer is busy: other programs kept it for longer than 3 s. "
                                      "Nothing was sent; Send again when they are done"));
    case CommandOutcome::LockFailed:
        tell(QStringLiteral("Nothing sent at ") + at + QStringLiteral(": the timer could not be reserved"));
        // The library's words name the system's reason and say that
        // nothing was sent.
        throw AppError(QStringLiteral("The timer could not be reserved for this program: ") + result.words);
    case CommandOutcome::ConnectionFailed:
        // The library closed it; the handle goes with it, and Send, which
        // could do nothing now, with them.
        connection_.reset();
        ShowDisconnected(QStringLiteral("Not connected"));
        tell(QStringLiteral("The connection failed at ") + at +
             QStringLiteral(" while sending: the timer may not have the whole program"));
        throw AppError(QStringLiteral("The connection to the timer failed while sending, and was closed; the "
                                      "timer may not have the whole program. Press Connect and Send again"));
    case CommandOutcome::Refused:
        tell(QStringLiteral("Nothing sent at ") + at + QStringLiteral(": the library refused the program"));
        throw AppError(QStringLiteral("The program was not sent: ") + result.words);
    }
}

namespace {

// The timer followed, as a line that starts with it names it.
QString NameOf(const ListedTimer &timer)
{
    QString name = NamedTimer(timer, QStringLiteral("the timer "));
    name[0] = name[0].toUpper();
    return name;
}

} // namespace

void TForm1::Tell(const QString &text) { ostrid::Tell(Label16, text); }

void TForm1::StartMonitor()
{
    if (monitor_)
        return;
    ostrid_monitor *opened = nullptr;
    if (ostrid_monitor_open(&opened) != OSTRID_OK)
        return; // the window works as before, without following the timer
    monitor_.reset(opened);
    const intptr_t handle = ostrid_monitor_handle(monitor_.get());
#if defined(Q_OS_WIN)
    auto *notifier = new QWinEventNotifier(reinterpret_cast<void *>(handle), this);
    connect(notifier, &QWinEventNotifier::activated, this, [this] { MonitorReady(); });
#else
    auto *notifier = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { MonitorReady(); });
#endif
    monitorNotifier_ = notifier;
}

void TForm1::MonitorReady()
{
    if (!monitor_)
        return;
    // A Send holds the connection: what came waits until it is done. The
    // readable descriptor would fire again at once, so it is set aside.
    if (sending_) {
        monitorPending_ = true;
        if (auto *notifier = qobject_cast<QSocketNotifier *>(monitorNotifier_))
            notifier->setEnabled(false);
        return;
    }
    ostrid_timer_event event{};
    while (ostrid_monitor_next(monitor_.get(), &event, 0) == OSTRID_OK) {
        if (event.kind == OSTRID_LEFT)
            TimerLeft(event);
        else if (event.kind == OSTRID_ARRIVED)
            TimerArrived(event);
    }
}

void TForm1::Follow(const QString &caption)
{
    ostrid_timer_info info{};
    if (ostrid_timer_about(connection_.get(), &info) != OSTRID_OK) {
        followed_.reset();
        return;
    }
    followed_ = ListedOf(info);
    followedCaption_ = caption;
    lost_ = false;
}

bool TForm1::IsFollowed(const ostrid_timer_event &event) const
{
    if (!followed_)
        return false;
    const ListedTimer &timer = *followed_;
    const ListedTimer seen = ListedOf(event);
    // The same timer: its serial and its port; one that has neither is
    // known by its path alone.
    if (timer.serial.empty() && timer.port.empty())
        return timer.path == seen.path;
    return timer.serial == seen.serial && timer.port == seen.port;
}

void TForm1::TimerLeft(const ostrid_timer_event &event)
{
    if (!IsFollowed(event) || lost_)
        return;
    lost_ = true;
    const ListedTimer &timer = *followed_;
    connection_.reset();
    ShowDisconnected(QStringLiteral("Not connected"));
    Tell(NameOf(timer) + QStringLiteral(" was unplugged at ") + Clock() +
         QStringLiteral("; the window connects again when it comes back"));
}

void TForm1::TimerArrived(const ostrid_timer_event &event)
{
    if (!IsFollowed(event) || !lost_ || connection_)
        return;
    const ListedTimer &timer = *followed_;
    const QString name = NameOf(timer);
    // By its serial and port, or by the path it came back at where it has
    // neither.
    const bool named = !timer.serial.empty() || !timer.port.empty();
    const ListedTimer back =
        named ? ListedTimer{timer.serial, timer.port, {}, {}} : ListedTimer{{}, {}, {}, ListedOf(event).path};
    ostrid_timer *opened = nullptr;
    const int status = OpenListedTimer(back, &opened);
    if (status != OSTRID_OK) {
        // Still waited for: a later arrival of it tries again.
        Tell(name + QStringLiteral(" is back at ") + Clock() + QStringLiteral(" but did not open: ") +
             QString::fromUtf8(ostrid_last_error(nullptr)).section(u'\n', 0, 0));
        return;
    }
    connection_.reset(opened);
    lost_ = false;
    SetStatus(QStringLiteral("Connected"));
    Button2->setEnabled(true);
    ShowTimer(followedCaption_);
    Tell(name + QStringLiteral(" is back: connected again at ") + Clock());
}

} // namespace ostrid
