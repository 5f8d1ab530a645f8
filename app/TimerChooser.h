// The window's choice between timers, where more than one is plugged in: a
// small dialog that lists them, the first selected, for the keyboard (arrow
// keys, Enter connects, Escape cancels) and the mouse (a double-click
// connects).
#pragma once

#include "TimerList.h"

#include <QDialog>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace ostrid {

class TimerChooser : public QDialog {
    Q_OBJECT

  public:
    TimerChooser(QWidget *parent, const std::vector<Timer> &timers);

    // The timer selected in the list.
    std::size_t Chosen() const;

    QLabel *Prompt;      // what the list is for
    QTreeWidget *Timers; // one row per timer: serial, port, product
    QPushButton *Connect;
    QPushButton *Cancel;
};

// Asks which of `timers` to connect to: its index, or none when cancelled.
std::optional<std::size_t> ChooseTimer(QWidget *parent, const std::vector<Timer> &timers);

// Opens the library's connection to the timer `choice` names: OpenDevice,
// pointed at it by OSTRID_TIMER_SERIAL and OSTRID_TIMER_PORT, its only way
// of choosing; the environment is as it was afterwards. OpenDevice's result.
std::int32_t OpenChosenTimer(const TimerChoice &choice);

// How the main window names the timer it is connected to, by the names that
// chose it among the others (ChoiceOf): its serial, else its port.
QString TimerCaption(const TimerChoice &choice);

} // namespace ostrid
