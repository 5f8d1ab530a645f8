// The main window: connection, mode choice, mode pictures, the t1/t2 fields
// and Send.
#pragma once

#include "TimerChooser.h"
#include "ostrid.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ostrid {

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Paints a mode picture from the program's folder into the picture area.
    // Raises AppError when the file cannot be opened or read.
    void draw(const QString &fileName);
    void hide_t1();
    void show_t1();
    void hide_t2();
    void show_t2();
    // Converts both time groups, floors them and programs the current mode;
    // what came of it is told on `line` (the main window's Label16 unless
    // another window sends).
    void Send();
    void Send(QLabel *line);

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void RadioButtonClick(int mode);

    // What the picture area shows; null until the first successful draw.
    const QImage &DrawingSurface() const { return surface_; }

    // The window's connection to its timer; null while not connected.
    ostrid_timer *Connection() const { return connection_.get(); }
    // Whether a Send is on its way: nothing else may start meanwhile, no
    // second Send, no Connect and no change to the step table.
    bool Sending() const { return sending_; }
    // Whether the window watches timers arriving and leaving (the library's
    // monitor opened, once the window has been painted or Connect pressed),
    // and whether the timer it connected to has left and is
    // waited for, to be connected again when it comes back.
    bool Watching() const { return monitor_ != nullptr; }
    bool WaitingForReturn() const { return followed_.has_value() && lost_; }

    QLabel *Image1;                                // the mode picture
    QLabel *Label1;                                // "Start", the picture's first row caption
    QLabel *Label2;                                // "Reset", the second
    QLabel *Label3;                                // "Relay", the third
    QGroupBox *RadioGroup1;                        // "Timer Mode", the frame of the mode buttons
    std::array<QRadioButton *, 10> RadioButtons{}; // RadioButton1 ... RadioButton10
    QLineEdit *Edit1;                              // t1 hours
    QLineEdit *Edit2;                              // t1 minutes
    QLineEdit *Edit3;                              // t1 seconds
    QLineEdit *Edit4;                              // t1 milliseconds
    QLabel *Label4;                                // "t1"
    QLabel *Label5;                                // "h" over Edit1
    QLabel *Label6;                                // "min" over Edit2
    QLabel *Label7;                                // "sec" over Edit3
    QLabel *Label8;                                // "ms" over Edit4
    QLineEdit *Edit5;                              // t2 hours
    QLineEdit *Edit6;                              // t2 minutes
    QLineEdit *Edit7;                              // t2 seconds
    QLineEdit *Edit8;                              // t2 milliseconds
    QLabel *Label9;                                // "t2"
    QLabel *Label10;                               // "h" over Edit5
    QLabel *Label11;                               // "min" over Edit6
    QLabel *Label12;                               // "sec" over Edit7
    QLabel *Label13;                               // "ms" over Edit8
    QPushButton *Button1;                          // Connect
    QLabel *Label14;      // the connection state: "Not connected", "Connected", "Not found"
    QPushButton *Button2; // Send
    QLabel *Label15;      // which timer the window is connected to, shown where more than one is plugged in
    QLabel *Label16; // what the last Send did: what went out, to which timer and when, or why nothing did

  protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    struct CloseTimer {
        void operator()(ostrid_timer *timer) const { ostrid_close(timer); }
    };
    struct CloseMonitor {
        void operator()(ostrid_monitor *monitor) const { ostrid_monitor_close(monitor); }
    };
    class SendingScope;

    void CreateControls();
    // Shows what came of opening: the status line, Send and the timer's name.
    void ShowOpened(int status, const QString &caption);
    void ShowDisconnected(const QString &status);
    void SetStatus(const QString &text);
    // The connected timer's name under the status; hidden when empty.
    void ShowTimer(const QString &caption);
    // The five labels and four fields of a time group.
    void SetT1Shown(bool shown);
    void SetT2Shown(bool shown);
    // Says on the line what happened to the connection (left, back).
    void Tell(const QString &text);
    // Follows the timers through the library's monitor: the handle's
    // notifier runs MonitorReady, which takes every event that came.
    void StartMonitor();
    void MonitorReady();
    void TimerLeft(const ostrid_timer_event &event);
    void TimerArrived(const ostrid_timer_event &event);
    bool IsFollowed(const ostrid_timer_event &event) const;
    void Follow(const QString &caption);

    QButtonGroup *modeGroup_;
    QImage surface_;
    QString picture_; // the file drawn last
    bool placed_ = false;
    std::unique_ptr<ostrid_timer, CloseTimer> connection_;
    bool sending_ = false;
    bool closeAfterSend_ = false;
    std::unique_ptr<ostrid_monitor, CloseMonitor> monitor_;
    QObject *monitorNotifier_ = nullptr;  // QSocketNotifier, or QWinEventNotifier on Windows
    bool monitorPending_ = false;         // it fired during a Send: looked at once the Send is done
    bool monitorQueued_ = false;          // its opening is on its way, after the first paint
    std::optional<ListedTimer> followed_; // the timer the user's Connect connected to
    QString followedCaption_;             // its name under the status, where one was chosen
    bool lost_ = false;                   // it left; connected again when it comes back
};

// Unit-level state of the main window's unit.
extern std::int32_t TimerMode;
extern TForm1 *Form1;

// What one Send puts on the wire, owning all of it: the sequencer's steps
// and options are copied in, so the thread that sends reads nothing the
// windows may change meanwhile.
struct TimerCommand {
    std::int32_t mode = 0;
    std::uint32_t t1 = 0;
    std::uint32_t t2 = 0;
    std::array<ostrid_step, OSTRID_MAX_STEPS> steps{};
    int options = 0;
};

// The command for `mode` with these times; mode 10 takes the sequencer's
// arrays (the first OSTRID_MAX_STEPS entries) and options as they are now.
TimerCommand CommandOf(std::int32_t mode, std::uint32_t t1, std::uint32_t t2);

// The one library call that programs the command's mode on `timer`, with
// the times the mode takes; a mode outside 1 ... 10 sends nothing and is
// OSTRID_OK. The library's status.
int SendCommand(ostrid_timer *timer, const TimerCommand &command);

// The mode pictures, by mode number 1 ... 10.
QString ModePicture(int mode);

} // namespace ostrid
