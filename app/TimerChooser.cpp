#include "TimerChooser.h"

#include "OstridProgrammer.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrid {

namespace {

QString Text(const std::optional<std::string> &text, const QString &none)
{
    return text ? QString::fromStdString(*text) : none;
}

} // namespace

TimerChooser::TimerChooser(QWidget *parent, const std::vector<Timer> &timers) : QDialog(parent)
{
    setObjectName(QStringLiteral("TimerChooser"));
    setWindowTitle(QStringLiteral("Connect"));

    Prompt =
        new QLabel(QStringLiteral("More than one timer is plugged in. Choose the one to connect to:"), this);
    Prompt->setObjectName(QStringLiteral("Prompt"));

    Timers = new QTreeWidget(this);
    Timers->setObjectName(QStringLiteral("Timers"));
    Timers->setColumnCount(3);
    Timers->setHeaderLabels({QStringLiteral("Serial"), QStringLiteral("Port"), QStringLiteral("Product")});
    Timers->setRootIsDecorated(false);
    Timers->setItemsExpandable(false);
    Timers->setAllColumnsShowFocus(true);
    Timers->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const Timer &timer : timers) {
        auto *row = new QTreeWidgetItem(Timers, {Text(timer.serial, QStringLiteral("(none)")),
                                                 Text(timer.port, QStringLiteral("(unknown)")),
                                                 Text(timer.product, QString())});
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
    const int rowHeight = std::max(Timers->sizeHintForRow(0), fontMetrics().height());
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
    return current.isValid() ? static_cast<std::size_t>(current.row()) : 0;
}

std::optional<std::size_t> ChooseTimer(QWidget *parent, const std::vector<Timer> &timers)
{
    TimerChooser chooser(parent, timers);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.Chosen();
}

namespace {

// Sets a variable for the life of the object; empty unsets it.
class EnvironmentWhile {
  public:
    EnvironmentWhile(const char *name, const char *value)
        : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), was_(qgetenv(name))
    {
        if (*value != '\0')
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentWhile()
    {
        if (wasSet_)
            qputenv(name_, was_);
        else
            qunsetenv(name_);
    }
    EnvironmentWhile(const EnvironmentWhile &) = delete;
    EnvironmentWhile &operator=(const EnvironmentWhile &) = delete;

  private:
    const char *name_;
    bool wasSet_;
    QByteArray was_;
};

} // namespace

std::int32_t OpenChosenTimer(const TimerChoice &choice)
{
    const EnvironmentWhile serial(kSerialVariable, choice.serial);
    const EnvironmentWhile port(kPortVariable, choice.port);
    return OpenDevice();
}

QString TimerCaption(const TimerChoice &choice)
{
    if (choice.port[0] != '\0')
        return QStringLiteral("Timer at port %1").arg(QString::fromUtf8(choice.port));
    return QStringLiteral("Timer %1").arg(QString::fromUtf8(choice.serial));
}

} // namespace ostrid
