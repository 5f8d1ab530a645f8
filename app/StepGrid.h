// The step table's grid: a string grid whose row 0 and column 0 are fixed
// headings. Qt's header views draw them, so they stay in place while the
// rows scroll; rows and columns are still counted with them, as the sequence
// file counts them (row 1 is the first step, column 1 the relay state).
#pragma once

#include <QTableWidget>

class QAbstractButton;
class QStyle;

namespace ostrid {

class StepGrid : public QTableWidget {
    Q_OBJECT

  public:
    static constexpr int kColumns = 6;
    static constexpr int kColumnWidth = 50;
    static constexpr int kRowHeight = 16;

    explicit StepGrid(QWidget *parent = nullptr);

    // Row 0 is the heading row and column 0 the label column.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    // Rows counted with the heading row; at least 1.
    void SetRowCount(int rows);

    // The first step row in view, and the last one wholly in view.
    int TopRow() const;
    int LastWhollyVisibleRow() const;
    // Rows that one page of the view holds.
    int PageRows() const;

  protected:
    // Typed letters do not jump to a matching row: the grid's rows are
    // chosen with the arrow and page keys and the mouse only.
    void keyboardSearch(const QString &) override {}
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

  private:
    // The item that holds a cell: a header item for row 0 and column 0.
    QTableWidgetItem *ItemAt(int row, int column) const;
    // At the end of its scroll range Qt lines the last row up with the
    // bottom, leaving part of a row under the headings; the grid shows whole
    // rows from the top there too, as everywhere else.
    void AlignTopRow();
    // Paints the corner, the heading of the label column, with its text.
    void PaintCorner();
    // The heading row's height, from the headings' font.
    void FitHeadingHeight();

    QAbstractButton *corner_;
    QStyle *headingStyle_; // the headings' text gets their whole height
};

} // namespace ostrid
