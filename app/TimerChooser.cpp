/*
 * Lists the plugged-in timers through the C library, lets the user pick one in a modal dialog,
 * opens the pick and names it for a caption. ListTimers copies the library's records into strings
 * of their own, so its results outlive the library's list. ChooseTimer shows such a vector and
 * answers with an index into it, which fits only while the caller keeps that vector unchanged. The
 * raw texts go to OpenListedTimer as they were listed; the escaping in Shown is for the screen
 * alone.
 */
#include "TimerChooser.h"

#include "MessageText.h"
#include "ostrid.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace ostrid {

namespace {

// A text from the system as the window shows it: on one line, nothing in it
// that reorders or hides what follows.
QString Shown(const std::string &text) { return QString::fromStdString(core::VisibleText(text)); }

QString Shown(const std::string &text, const QString &none) { return text.empty() ? none : Shown(text); }

// A std::string must not be built from a null pointer; with null turned into "", the code below
// need only test for empty.
std::string Owned(const char *text) { return text != nullptr ? text : ""; }

// Undoes Owned for the library call. The pointer borrows from `name`, so it holds only while that
// string lives unchanged.
const char *NameOrNone(const std::string &name) { return name.empty() ? nullptr : name.c_str(); }

} // namespace

ListedTimer ListedOf(const ostrid_timer_info &info)
{
    return {Owned(info.serial), Owned(info.port), Owned(info.product), Owned(info.path)};
}

ListedTimer ListedOf(const ostrid_timer_event &event)
{
    return {Owned(event.serial), Owned(event.port), {}, Owned(event.path)};
}

int ListTimers(std::vector<ListedTimer> &timers)
{
    // Cleared before the call, so a failed listing leaves an empty vector, not the previous
    // timers.
    timers.clear();
    ostrid_timer_info *listed = nullptr;
    std::size_t count = 0;
    const int status = ostrid_list(&listed, &count);
    if (status != OSTRID_OK)
        return status;
    // Freed however the copying below ends.
    const auto free = [count](ostrid_timer_info *list) { ostrid_list_free(list, count); };
    // The deleter carries `count` because ostrid_list_free needs it too. It also runs if reserve
    // or push_back throws, and is skipped for a null list.
    const std::unique_ptr<ostrid_timer_info, decltype(free)> list(listed, free);
    timers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        timers.push_back(ListedOf(listed[i]));
    return OSTRID_OK;
}

TimerChooser::TimerChooser(QWidget *parent, const std::vector<ListedTimer> &timers) : QDialog(parent)
{
    setObjectName(QStringLiteral("TimerChooser"));
    setWindowTitle(QStringLiteral("Connect"));

    Prompt =
        new QLabel(QStringLiteral("More than one timer is plugged in. Choose the one to connect to:"), this);
    Prompt->setObjectName(QStringLiteral("Prompt"));

    Timers = new QTreeWidget(this);
    Timers->setObjectName(QStringLiteral("Timers"));
    // Named for a screen reader: the prompt over it is a separate label.
    Timers->setAccessibleName(QStringLiteral("Timers"));
    Timers->setColumnCount(3);
    Timers->setHeaderLabels({QStringLiteral("Serial"), QStringLiteral("Port"), QStringLiteral("Product")});
    Timers->setRootIsDecorated(false);
    Timers->setItemsExpandable(false);
    Timers->setAllColumnsShowFocus(true);
    Timers->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const ListedTimer &timer : timers) {
        // Giving the tree as parent appends the row, so row numbers equal indexes in `timers`.
        // Chosen relies on that: sorting the tree would break it.
        auto *row = new QTreeWidgetItem(Timers, {Shown(timer.serial, QStringLiteral("(none)")),
                                                 Shown(timer.port, QStringLiteral("(unknown)")),
                                                 Shown(timer.product, QString())});
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    Timers->setCurrentItem(Timers->topLevelItem(0));
    // Each column as wide as its widest text and a little space.
    for (int column = 0; column < Timers->columnCount(); ++column) {
        Timers->resizeColumnToContents(column);
        Timers->setColumnWidth(column, Timers->columnWidth(column) + fontMetrics().averageCharWidth() * 2);
    }
    // As tall as up to six timers; more scroll.
    const int rows = std::min<int>(static_cast<int>(timers.size()), 6);
    // The size hint is -1 when there is no row; the font's height then stands in.
    const int rowHeight = std::max(Timers->sizeHintForRow(0), fontMetrics().height());
    // With a 24 pixel header, 18 pixel rows and a 1 pixel frame, two timers give 24 + 36 + 2 + 2 =
    // 64; eight count as six and give 136.
    Timers->setFixedHeight(Timers->header()->sizeHint().height() + rows * rowHeight +
                           2 * Timers->frameWidth() + 2);
    connect(Timers, &QTreeWidget::itemActivated, this, [this] { accept(); });

    auto *buttons = new QDialogButtonBox(this);
    Connect = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    Connect->setObjectName(QStringLiteral("Connect"));
    Cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Connect->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Prompt);
    layout->addWidget(Timers);
    layout->addWidget(buttons);
    Timers->setFocus();
}

std::size_t TimerChooser::Chosen() const
{
    const QModelIndex current = Timers->currentIndex();
    // With no current row the answer is 0, which is a usable index only if the list held a timer.
    return current.isValid() ? static_cast<std::size_t>(current.row()) : 0;
}

std::optional<std::size_t> ChooseTimer(QWidget *parent, const std::vector<ListedTimer> &timers)
{
    TimerChooser chooser(parent, timers);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.Chosen();
}

int OpenListedTimer(const ListedTimer &timer, ostrid_timer **connection)
{
    return ostrid_open(NameOrNone(timer.serial), NameOrNone(timer.port), NameOrNone(timer.path), connection);
}

QString TimerCaption(const ListedTimer &timer, const std::vector<ListedTimer> &listed)
{
    // The count includes `timer` itself when it is in `listed`, hence more than one: among serials
    // A, A and B, A is shared and B is not.
    const auto serialShared = std::count_if(listed.begin(), listed.end(), [&timer](const ListedTimer &other) {
                                  return other.serial == timer.serial;
                              }) > 1;
    // Two timers that both have serial A, at ports 1 and 2, fall through to "Timer at port 1" and
    // "Timer at port 2".
    if (!timer.serial.empty() && !serialShared)
        return QStringLiteral("Timer ") + Shown(timer.serial);
    if (!timer.port.empty())
        return QStringLiteral("Timer at port ") + Shown(timer.port);
    return QStringLiteral("Timer at ") + Shown(timer.path);
}

} // namespace ostrid
