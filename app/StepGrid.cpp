#include "StepGrid.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStylePainter>

#include <algorithm>

namespace ostrid {

namespace {

// Qt's styles lay a heading's text out in its section less PM_HeaderMargin
// on every side, and clip the text to that: the Windows styles' 4 pixels
// leave 8 of the 16-pixel row, which cuts the descenders of "Timing" and
// "Relay". Here the margins stay at the sides, and the text gets the
// section's whole height, centred as before. The heading is drawn as Qt's
// common style draws it (which asks its own label rectangle, not a proxy's),
// but for that rectangle; the headings are never sorted, so no arrow.
class HeadingStyle : public QProxyStyle {
  public:
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override
    {
        QRect rect = QProxyStyle::subElementRect(element, option, widget);
        if (element == SE_HeaderLabel && option != nullptr) {
            rect.setTop(option->rect.top());
            rect.setBottom(option->rect.bottom());
        }
        return rect;
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (element != CE_Header || header == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setClipRect(option->rect);
        proxy()->drawControl(CE_HeaderSection, header, painter, widget);
        QStyleOptionHeader label = *header;
        label.rect = proxy()->subElementRect(SE_HeaderLabel, header, widget);
        if (label.rect.isValid())
            proxy()->drawControl(CE_HeaderLabel, &label, painter, widget);
        painter->restore();
    }
};

void SetUpHeader(QHeaderView *header, QStyle *style)
{
    header->setStyle(style);
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace

StepGrid::StepGrid(QWidget *parent) : QTableWidget(1, kColumns, parent)
{
    // The grid's own, on the style the application has when the grid is made.
    headingStyle_ = new HeadingStyle;
    headingStyle_->setParent(this);
    SetUpHeader(horizontalHeader(), headingStyle_);
    SetUpHeader(verticalHeader(), headingStyle_);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    FitHeadingHeight();
    horizontalHeader()->installEventFilter(this);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setFixedWidth(kColumnWidth);
    // The header views take the places of row 0 and column 0; the model keeps
    // them, hidden, so that row and column numbers stay those of the table.
    setRowHidden(0, true);
    setColumnHidden(0, true);
    for (int column = 0; column < kColumns; ++column)
        setHorizontalHeaderItem(column, new QTableWidgetItem);

    // Qt's corner button selects all cells and draws no text; here it is the
    // heading of the label column.
    setCornerButtonEnabled(false);
    corner_ = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_ != nullptr) {
        corner_->setStyle(headingStyle_);
        corner_->installEventFilter(this);
    }

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    // Tab leaves the grid for the next control, as in a dialog.
    setTabKeyNavigation(false);
}

QTableWidgetItem *StepGrid::ItemAt(int row, int column) const
{
    return row == 0      ? horizontalHeaderItem(column)
           : column == 0 ? verticalHeaderItem(row)
                         : item(row, column);
}

QString StepGrid::Cell(int row, int column) const
{
    const QTableWidgetItem *item = ItemAt(row, column);
    return item != nullptr ? item->text() : QString();
}

void StepGrid::SetCell(int row, int column, const QString &text)
{
    ItemAt(row, column)->setText(text);
    if (row == 0 && column == 0 && corner_ != nullptr)
        corner_->update();
}

void StepGrid::SetRowCount(int rows)
{
    const int old = rowCount();
    setRowCount(std::max(rows, 1));
    for (int row = std::max(old, 1); row < rows; ++row) {
        // A row without a header item would show its number as its label.
        setVerticalHeaderItem(row, new QTableWidgetItem);
        for (int column = 1; column < kColumns; ++column) {
            auto *item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(row, column, item);
        }
    }
}

int StepGrid::TopRow() const { return std::max(1, rowAt(0)); }

int StepGrid::LastWhollyVisibleRow() const
{
    const int height = viewport()->height();
    int row = rowAt(height - 1);
    if (row < 0)
        return rowCount() - 1;
    if (rowViewportPosition(row) + rowHeight(row) > height)
        --row;
    return std::max(row, TopRow());
}

int StepGrid::PageRows() const { return std::max(1, LastWhollyVisibleRow() - TopRow()); }

void StepGrid::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    AlignTopRow();
}

void StepGrid::updateGeometries()
{
    QTableWidget::updateGeometries();
    AlignTopRow();
}

void StepGrid::AlignTopRow()
{
    const QScrollBar *bar = verticalScrollBar();
    if (verticalScrollMode() != ScrollPerItem || bar->maximum() == 0 || bar->value() != bar->maximum())
        return;
    QHeaderView *side = verticalHeader();
    const int before = side->offset();
    // The scroll value counts the rows shown, the hidden heading row not.
    side->setOffsetToSectionPosition(bar->value());
    if (side->offset() != before)
        viewport()->scroll(0, before - side->offset());
}

void StepGrid::FitHeadingHeight()
{
    // The row height where the font fits it, as designed; taller where the
    // font's ascent and descent need more ("Timing", "Relay").
    QHeaderView *top = horizontalHeader();
    top->setFixedHeight(std::max(kRowHeight, top->fontMetrics().height()));
}

bool StepGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader() && event->type() == QEvent::FontChange)
        FitHeadingHeight();
    if (watched == corner_ && event->type() == QEvent::Paint) {
        PaintCorner();
        return true;
    }
    return QTableWidget::eventFilter(watched, event);
}

void StepGrid::PaintCorner()
{
    QStyleOptionHeader option;
    // The grid's state, not the corner button's: the button is disabled so
    // that a click on it selects nothing, yet its heading is not greyed.
    option.initFrom(this);
    option.rect = corner_->rect();
    option.state |= QStyle::State_Raised;
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.text = Cell(0, 0);
    option.textAlignment = horizontalHeader()->defaultAlignment();
    QStylePainter painter(corner_);
    painter.drawControl(QStyle::CE_Header, option);
}

} // namespace ostrid
