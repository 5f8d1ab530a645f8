// The window's choice between timers, where more than one is plugged in: a
// small dialog that lists them, the first selected, for the keyboard (arrow
// keys, Enter connects, Escape cancels) and the mouse (a double-click
// connects).
#pragma once

#include <QDialog>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

struct ostrid_timer;
struct ostrid_timer_info;
struct ostrid_timer_event;

namespace ostrid {

// One timer as ostrid_list tells it, its texts kept ("" where it has none).
struct ListedTimer {
    std::string serial;
    std::string port;
    std::string product;
    std::string path;
};

// The timer `info` tells of (ostrid_list, ostrid_timer_about), its texts kept.
ListedTimer ListedOf(const ostrid_timer_info &info);
// The timer an arrival or a departure names (ostrid_monitor_next): no product.
ListedTimer ListedOf(const ostrid_timer_event &event);

// The timers present (ostrid_list), in the library's order; the status of
// the listing.
int ListTimers(std::vector<ListedTimer> &timers);

class TimerChooser : public QDialog {
    Q_OBJECT

  public:
    TimerChooser(QWidget *parent, const std::vector<ListedTimer> &timers);

    // The timer selected in the list.
    std::size_t Chosen() const;

    QLabel *Prompt;      // what the list is for
    QTreeWidget *Timers; // one row per timer: serial, port, product
    QPushButton *Connect;
    QPushButton *Cancel;
};

// Asks which of `timers` to connect to: its index, or none when cancelled.
std::optional<std::size_t> ChooseTimer(QWidget *parent, const std::vector<ListedTimer> &timers);

// Opens a connection to exactly the timer listed: every name it has must
// fit, its path among them, so no other timer can be taken for it.
// ostrid_open's status.
int OpenListedTimer(const ListedTimer &timer, ostrid_timer **connection);

// How the main window names the timer it chose among `listed`: its serial
// where no other has it, else its port, else its path; escaped as every
// text from outside is shown (core::VisibleText).
QString TimerCaption(const ListedTimer &timer, const std::vector<ListedTimer> &listed);

} // namespace ostrid
