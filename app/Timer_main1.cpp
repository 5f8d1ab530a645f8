#include "Timer_main1.h"

#include "AppError.h"
#include "Controls.h"
#include "CoreError.h"
#include "DurationFields.h"
#include "ErrorReport.h"
#include "FlashListing.h"
#include "IntegerText.h"
#include "MessageText.h"
#include "SequenceDiagram.h"
#include "SequenceFile.h"
#include "SequenceFormat.h"
#include "SequenceUpload.h"
#include "StepGrid.h"
#include "SystemFileDialog.h"
#include "Unit1.h"
#include "WindowLook.h"
#include "WindowPlacement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <optional>

namespace ostrid {

LazyWindow<TForm2> Form2;
std::array<std::int32_t, 4> StepTimeFields;
std::int32_t RepeatOption;
std::int32_t SustainOption;
std::int32_t AutoStartOption;
bool SidePanelShown;
std::array<std::uint32_t, kSequenceEntries> SequenceDurations;
std::array<std::uint8_t, kSequenceEntries> SequenceStates;
std::array<std::uint8_t, 128> FlashImage;

namespace {

const QString kAddCaption = QStringLiteral("Add Timing>>");
const QString kInsertCaption = QStringLiteral("Insert Timing>>");

FileDialogRunner &DialogRunner()
{
    static FileDialogRunner runner;
    return runner;
}

// The working folder at start and the folder of the file chosen last in
// either dialog during this run: see RememberStartFolder.
struct DialogFolders {
    QString start;
    QString lastUsed;
};

DialogFolders &Folders()
{
    static DialogFolders folders;
    return folders;
}

const QStringList kFileFilters{QStringLiteral("Text file (*.txt)"), QStringLiteral("All files (*)")};
const QString kDefaultSuffix = QStringLiteral("TXT");

QString OpeningFolder()
{
    const QString start = Folders().start.isEmpty() ? QDir::currentPath() : Folders().start;
    return DialogStartFolder(SystemFolderRule(), QCoreApplication::applicationDirPath(), start,
                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                             Folders().lastUsed);
}

// Runs Qt's own dialog in `folder`, offering `name`. The chosen path, empty
// when the dialog was accepted with none; nothing when cancelled.
std::optional<QString> RunDialog(QFileDialog &dialog, const QString &folder, const QString &name)
{
    dialog.setDirectory(folder);
    if (!name.isEmpty())
        dialog.selectFile(QDir(folder).filePath(name));
    const bool accepted = DialogRunner() ? DialogRunner()(dialog) : dialog.exec() == QDialog::Accepted;
    // The name field's completion list is a window of its own, which the
    // dialog's closing leaves up: over the sequencer it would take the next
    // click.
    for (QCompleter *completer : dialog.findChildren<QCompleter *>())
        if (QAbstractItemView *list = completer->popup(); list->isVisible())
            list->hide();
    if (!accepted)
        return std::nullopt;
    return dialog.selectedFiles().value(0);
}

// Qt's file dialogs write their history, last folder and view mode into the
// user's configuration folder when they are destroyed, and read them back in
// the next run. This program keeps nothing between runs: that record goes to
// a folder of this run's own, removed when the program ends. Within the run
// the dialogs still remember the last file chosen.
void KeepDialogStateForThisRun()
{
    static QTemporaryDir folder;
    static const bool redirected = [] {
        // Without a temporary folder, a folder beneath the program file,
        // which cannot be created: the record is then not written at all.
        const QString path = folder.isValid()
                                 ? folder.path()
                                 : QCoreApplication::applicationFilePath() + QStringLiteral("/none");
        // Files in both formats (the native one is a file too on Unix), and
        // files by default, so that a native store such as the registry on
        // Windows takes no record either where Qt follows the default.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        return true;
    }();
    (void)redirected;
}

QFileDialog *MakeFileDialog(QWidget *parent, const char *name, QFileDialog::AcceptMode mode)
{
    KeepDialogStateForThisRun();
    auto *dialog = new QFileDialog(parent);
    // Qt's own dialog where the system's is not used: a desktop's dialog
    // keeps a record of its own (GTK's recent files); Qt's keeps only what
    // the lines above redirect.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAcceptMode(mode);
    dialog->setNameFilters(kFileFilters);
    dialog->setDefaultSuffix(kDefaultSuffix);
    // Save asks before it replaces a file (Qt's own question), so nothing
    // is lost without asking.
    // A name that does not exist is accepted; the open then reports it.
    dialog->setFileMode(QFileDialog::AnyFile);
    return dialog;
}

} // namespace

void SetChecked(QCheckBox *box, bool checked, const std::function<void()> &handler)
{
    if (box->isChecked() == checked)
        return;
    box->setChecked(checked);
    handler();
}

void RememberStartFolder() { Folders() = {QDir::currentPath(), QString()}; }

void SetFileDialogRunner(FileDialogRunner runner) { DialogRunner() = std::move(runner); }

TForm2::TForm2(QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Ostrid Timing Sequencer"));
    setFont(DialogFont());
    BuildWindow();
    PlaceBesideMainWindow();
    Guarded([this] { FormCreate(); });
}

void TForm2::BuildWindow()
{
    auto *client = new QWidget(this);
    client->setAutoFillBackground(true);
    client->setBackgroundRole(QPalette::Button);
    setCentralWidget(client);

    Label6 = MakeLabel(client, "Label6", QStringLiteral("Relay"), 16, 4);
    Label1 = MakeLabel(client, "Label1", QStringLiteral("h"), 88, 4);
    Label2 = MakeLabel(client, "Label2", QStringLiteral("min"), 124, 4);
    Label3 = MakeLabel(client, "Label3", QStringLiteral("sec"), 164, 4);
    Label4 = MakeLabel(client, "Label4", QStringLiteral("ms"), 204, 4);

    ComboBox2 = new QComboBox(client);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    // The field keeps exactly what was typed: the stock completer would
    // complete "o" to "on" and, on leaving the field, turn "on" into the
    // list's "On".
    ComboBox2->setCompleter(nullptr);
    ComboBox2->addItems({QStringLiteral("On"), QStringLiteral("Off")});
    ComboBox2->setCurrentText(QStringLiteral("On"));
    ComboBox2->setGeometry(16, 20, 49, 21);
    // What can be typed can be saved and opened again: the file's lines hold
    // at most this much.
    ComboBox2->lineEdit()->setMaxLength(static_cast<int>(core::kMaxLineBytes));
    // Named for a screen reader as the caption over it says; on Linux a
    // combo box's name is its text, and the caption labels it instead.
    ComboBox2->setAccessibleName(QStringLiteral("Relay"));
    ComboBox2->lineEdit()->setAccessibleName(QStringLiteral("Relay"));
    Label6->setBuddy(ComboBox2);

    const std::array<const char *, 4> editNames{"Edit1", "Edit2", "Edit3", "Edit4"};
    const std::array<const char *, 4> editTexts{"0", "0", "1", "0"};
    std::array<QLineEdit *, 4> edits{};
    for (std::size_t i = 0; i < 4; ++i)
        edits[i] = MakeEdit(client, editNames[i], QString::fromLatin1(editTexts[i]),
                            {76 + 40 * static_cast<int>(i), 20, 33, 21});
    Edit1 = edits[0];
    Edit2 = edits[1];
    Edit3 = edits[2];
    Edit4 = edits[3];
    // The captions over the fields show their units by place only.
    const std::array<const char *, 4> editUnits{"Step hours", "Step minutes", "Step seconds",
                                                "Step milliseconds"};
    for (std::size_t i = 0; i < 4; ++i)
        edits[i]->setAccessibleName(QString::fromLatin1(editUnits[i]));

    Button1 = MakeButton(client, "Button1", kAddCaption, {132, 60, 97, 25});
    Button4 = MakeButton(client, "Button4", QStringLiteral("Delete Timing"), {132, 100, 97, 25});
    Button4->setEnabled(false);
    Button2 = MakeButton(client, "Button2", QStringLiteral("<<Copy Timing"), {132, 140, 97, 25});
    Button2->setEnabled(false);
    // Read without the arrows of their captions.
    Button1->setAccessibleName(QStringLiteral("Add timing"));
    Button2->setAccessibleName(QStringLiteral("Copy timing"));
    Button3 = MakeButton(client, "Button3", QStringLiteral("Send"), {16, 124, 69, 41});
    Button3->setEnabled(false);

    CheckBox1 = MakeCheckBox(client, "CheckBox1", QStringLiteral("Repeat"), {16, 180, 125, 17});
    CheckBox2 =
        MakeCheckBox(client, "CheckBox2", QStringLiteral("Sustain the first state until start signal OFF"),
                     {16, 200, 225, 17});
    // Qt shows a lone '&' as-is; the doubled one of the caption shows as one.
    CheckBox3 = MakeCheckBox(client, "CheckBox3", QStringLiteral("Auto Start && Repeat"), {16, 220, 157, 17});

    Label7 = MakeLabel(client, "Label7", QStringLiteral("Timing Sequence"), 372, 4);

    StringGrid1 = new StepGrid(client);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(QStringLiteral("Timing sequence"));
    StringGrid1->setGeometry(248, 20, 329, 253);
    // The window owns the selection: the user's clicks and keys go through
    // the selection rules, never straight into Qt's selection model.
    StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->installEventFilter(this);
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (row >= 1 && column >= 1 && row < RowCount()) {
            selectedRow_ = row;
            ShowSelection();
            Guarded([this] { StringGrid1Click(); });
        } else {
            ShowSelection();
        }
    });
    SetRowCount(2);
    // Whatever moves Qt's current cell (a mouse press, a row removed under
    // it) is put back on the selected row: the two never disagree.
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.row() != selectedRow_ && selectedRow_ < RowCount())
                    ShowSelection();
            });

    Button6 = MakeButton(client, "Button6", QStringLiteral("More >>"), {508, 284, 69, 21});
    Button6->setAccessibleName(QStringLiteral("More"));

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(40, 312, 537, 104);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 2, 533, 100);
    // The picture of the steps, named for a screen reader.
    Image1->setAccessibleName(QStringLiteral("Timing diagram"));
    Panel1->setAccessibleName(QStringLiteral("Timing diagram"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label5 = MakeLabel(client, "Label5", QStringLiteral("Relay"), 8, 312);
    Label8 = MakeLabel(client, "Label8", QStringLiteral("On"), 20, 332);
    Label9 = MakeLabel(client, "Label9", QStringLiteral("Off"), 20, 380);

    Label10 = MakeLabel(client, "Label10", QStringLiteral("Relay       Time [ms]"), 584, 4);
    Label10->hide();
    // In the free space between the options and the diagram: one sentence,
    // wrapped to the column.
    Label11 = MakeLabel(client, "Label11", QString(), 16, 244);
    Label11->setWordWrap(true);
    Label11->setGeometry(16, 244, 225, 60);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Memo1 = new QPlainTextEdit(client);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Sent steps and memory"));
    Memo1->setGeometry(584, 20, 153, 397);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->hide();

    Button5 = MakeButton(client, "Button5", QStringLiteral("Read Flash"), {744, 0, 69, 21});
    Button5->hide();

    const auto clicked = [this](QPushButton *button, void (TForm2::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    clicked(Button1, &TForm2::Button1Click);
    clicked(Button4, &TForm2::Button4Click);
    clicked(Button2, &TForm2::Button2Click);
    clicked(Button3, &TForm2::Button3Click);
    clicked(Button5, &TForm2::Button5Click);
    clicked(Button6, &TForm2::Button6Click);
    // Enter in a step's time field sends the sequence, Send being the
    // window's default button.
    for (QLineEdit *edit : {Edit1, Edit2, Edit3, Edit4})
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (Button3->isEnabled())
                Button3->click();
        });

    // clicked, unlike toggled, comes from the user alone; code that sets a box
    // runs its handler itself through SetChecked.
    const auto option = [this](QCheckBox *box, void (TForm2::*handler)()) {
        connect(box, &QCheckBox::clicked, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    option(CheckBox1, &TForm2::CheckBox1Click);
    option(CheckBox2, &TForm2::CheckBox2Click);
    option(CheckBox3, &TForm2::CheckBox3Click);

    // Alt+F opens the menu; Ctrl+S and Ctrl+O reach its entries directly.
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    SaveShow1 = File1->addAction(QStringLiteral("Save Timing Sequence..."));
    SaveShow1->setObjectName(QStringLiteral("SaveShow1"));
    SaveShow1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    OpenShow1 = File1->addAction(QStringLiteral("Open Timing Sequence..."));
    OpenShow1->setObjectName(QStringLiteral("OpenShow1"));
    OpenShow1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    connect(SaveShow1, &QAction::triggered, this, [this] { Guarded([this] { SaveShow1Click(); }); });
    connect(OpenShow1, &QAction::triggered, this, [this] { Guarded([this] { OpenShow1Click(); }); });
}

QFileDialog *TForm2::SaveDialog1()
{
    if (saveDialog_ == nullptr) {
        saveDialog_ = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);
        saveDialog_->selectFile(QStringLiteral("Sequence1.txt"));
    }
    return saveDialog_;
}

QFileDialog *TForm2::OpenDialog1()
{
    if (openDialog_ == nullptr)
        openDialog_ = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
    return openDialog_;
}

void TForm2::FormCreate() { CreateControls(); }

void TForm2::CreateControls()
{
    SetCell(0, 2, QStringLiteral("h"));
    SetCell(0, 3, QStringLiteral("min"));
    SetCell(0, 4, QStringLiteral("sec"));
    SetCell(0, 5, QStringLiteral("ms"));
    SetCell(0, 0, QStringLiteral("Timing"));
    SetCell(0, 1, QStringLiteral("Relay"));
    for (int column = 0; column < 3; ++column)
        StringGrid1->setColumnWidth(column, 50);
    StepTimeFields = {0, 0, 0, 0};
    ShowSelection();
}

void TForm2::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!placed_) {
        placed_ = true;
        PlaceBesideMainWindow();
        // Moved to a screen of another scale, the diagram is drawn for it.
        if (QWindow *window = windowHandle())
            connect(window, &QWindow::screenChanged, this, [this] {
                if (!Image1->pixmap().isNull() && Image1->pixmap().devicePixelRatio() != devicePixelRatioF())
                    Guarded([this] { draw(); });
            });
    }
}

namespace {

// The screen the main window is on: the sequencer opens beside it.
QRect AvailableArea(const QWidget *window)
{
    const QScreen *screen = Form1 != nullptr ? Form1->screen() : window->screen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

} // namespace

void TForm2::PlaceBesideMainWindow()
{
    constexpr int kWidth = 600;
    constexpr int kHeight = 478;
    const QRect area = AvailableArea(this);
    const QRect mainFrame = Form1 != nullptr ? Form1->frameGeometry() : QRect(10, 22, 570, 479);
    const QPoint place = area.isEmpty() ? mainFrame.topRight() + QPoint(1, 0)
                                        : SequencerPosition(mainFrame, {kWidth, kHeight}, area);
    SetOuterGeometry(this, place.x(), place.y(), kWidth, kHeight);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // The window has no close box; it comes and goes with mode 10.
    if (event->spontaneous())
        event->ignore();
    else
        QMainWindow::closeEvent(event);
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Every key that would move Qt's current cell is taken here: the
        // ones that move the row run the selection rules, the others only
        // scroll or do nothing. Tab goes on to the next control.
        const int target = KeyedRow(*key);
        if (target < 0)
            return QMainWindow::eventFilter(watched, event);
        if (target != selectedRow_)
            Guarded([this, target] { SetSelectedRow(target); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

int TForm2::KeyedRow(const QKeyEvent &key)
{
    const bool control = key.modifiers().testFlag(Qt::ControlModifier);
    const int last = RowCount() - 1;
    int target = selectedRow_;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = key.key() == Qt::Key_Up ? -1 : 1;
        if (!control) {
            target += step;
            break;
        }
        // Ctrl scrolls the rows by one and leaves the selection where it is.
        QScrollBar *bar = StringGrid1->verticalScrollBar();
        bar->setValue(bar->value() + step * bar->singleStep());
        break;
    }
    case Qt::Key_PageUp:
        target = control ? StringGrid1->TopRow() : target - StringGrid1->PageRows();
        break;
    case Qt::Key_PageDown:
        target = control ? StringGrid1->LastWhollyVisibleRow() : target + StringGrid1->PageRows();
        break;
    case Qt::Key_Home:
        target = 1;
        break;
    case Qt::Key_End:
        target = last;
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        break; // the whole row is selected: there is no column to move to
    default:
        return -1;
    }
    return std::clamp(target, 1, std::max(1, last));
}

QList<QWidget *> TForm2::SendInputs() const
{
    return {Button1,   Button2,   Button3, Button4, Button5, CheckBox1, CheckBox2,
            CheckBox3, ComboBox2, Edit1,   Edit2,   Edit3,   Edit4,     StringGrid1};
}

QList<QAction *> TForm2::SendActions() const { return {SaveShow1, OpenShow1}; }

int TForm2::RowCount() const { return StringGrid1->rowCount(); }

QString TForm2::Cell(int row, int column) const { return StringGrid1->Cell(row, column); }

void TForm2::SetCell(int row, int column, const QString &text) { StringGrid1->SetCell(row, column, text); }

StepRow TForm2::RowCells(int row) const
{
    StepRow cells;
    for (int column = 0; column < 6; ++column)
        cells[static_cast<std::size_t>(column)] = Cell(row, column);
    return cells;
}

void TForm2::SetRowCells(int row, const StepRow &cells)
{
    for (int column = 0; column < 6; ++column)
        SetCell(row, column, cells[static_cast<std::size_t>(column)]);
}

std::vector<StepRow> TForm2::Table() const
{
    std::vector<StepRow> table;
    table.reserve(static_cast<std::size_t>(RowCount()));
    for (int row = 0; row < RowCount(); ++row)
        table.push_back(RowCells(row));
    return table;
}

void TForm2::SetRowCount(int rows) { StringGrid1->SetRowCount(rows); }

void TForm2::ShowSelection()
{
    QItemSelectionModel *selection = StringGrid1->selectionModel();
    const QModelIndex index = StringGrid1->model()->index(selectedRow_, 1);
    selection->select(QItemSelection(StringGrid1->model()->index(selectedRow_, 1),
                                     StringGrid1->model()->index(selectedRow_, 5)),
                      QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    StringGrid1->scrollTo(index);
}

void TForm2::SetSelectedRow(int row)
{
    selectedRow_ = row;
    ShowSelection();
    StringGrid1Click();
}

void TForm2::SelectRow(int row)
{
    if (row >= 1 && row < RowCount())
        Guarded([this, row] { SetSelectedRow(row); });
}

void TForm2::StringGrid1Click()
{
    const int rows = RowCount();
    if (rows < MaxTableRows)
        Button1->setEnabled(true);
    Button2->setEnabled(selectedRow_ != rows - 1);
    Button4->setEnabled(Button2->isEnabled());
    SetInsertMode(Button4->isEnabled());
    Button3->setEnabled(rows > 2);
}

void TForm2::SetInsertMode(bool inserting)
{
    inserting_ = inserting;
    Button1->setText(inserting ? kInsertCaption : kAddCaption);
    Button1->setAccessibleName(inserting ? QStringLiteral("Insert timing") : QStringLiteral("Add timing"));
}

void TForm2::Relabel()
{
    for (int row = 1; row <= RowCount() - 2; ++row)
        SetCell(row, 0, QStringLiteral("t%1").arg(row));
}

void TForm2::EnableSend() { Button3->setEnabled(RowCount() > 2); }

void TForm2::Button1Click()
{
    if (Form1->Sending())
        return; // the table stays as the Send found it
    const int s = selectedRow_;
    if (RowCount() >= MaxTableRows) {
        Button1->setEnabled(false);
        return;
    }
    setWindowTitle(QStringLiteral("Timing Sequencer"));
    Button1->setEnabled(true);

    SetRowCount(RowCount() + 1);
    const int rows = RowCount();
    for (int i = rows - 1; i >= s + 1; --i)
        SetRowCells(i, RowCells(i - 1));

    const std::array<QLineEdit *, 4> edits{Edit1, Edit2, Edit3, Edit4};
    for (std::size_t i = 0; i < 4; ++i) {
        StepTimeFields[i] = StrToIntDef(edits[i]->text(), 0);
        edits[i]->setText(QString::number(StepTimeFields[i]));
    }
    for (std::size_t i = 0; i < 4; ++i)
        SetCell(s, static_cast<int>(i) + 2, edits[i]->text());
    SetCell(s, 1, ComboBox2->currentText());

    if (rows < MaxTableRows)
        SetSelectedRow(s + 1);
    else
        ShowSelection();
    Button4->setEnabled(selectedRow_ != rows - 1);
    Relabel();
    if (!inserting_)
        ComboBox2->setCurrentText(ComboBox2->currentText() == QStringLiteral("Off") ? QStringLiteral("On")
                                                                                    : QStringLiteral("Off"));
    unsaved_ = true;
    draw();
    EnableSend();
    // The next step is typed where the last began: the keyboard stays on
    // the entry fields.
    ComboBox2->setFocus(Qt::TabFocusReason);
    ComboBox2->lineEdit()->selectAll();
}

void TForm2::Button4Click()
{
    if (Form1->Sending())
        return; // the table stays as the Send found it
    const int s = selectedRow_;
    setWindowTitle(QStringLiteral("Timing Sequencer"));
    // The trailing row is never removed, so the table keeps its blank end.
    if (RowCount() > 2 && s < RowCount() - 1) {
        for (int i = s; i <= RowCount() - 2; ++i)
            SetRowCells(i, RowCells(i + 1));
        SetRowCount(RowCount() - 1);
        ShowSelection();
    }
    const int rows = RowCount();
    Button4->setEnabled(s != rows - 1);
    Button2->setEnabled(Button4->isEnabled());
    if (!Button4->isEnabled())
        SetInsertMode(false);
    unsaved_ = true;
    Relabel();
    draw();
    if (rows < MaxTableRows)
        Button1->setEnabled(true);
    EnableSend();
}

void TForm2::Button2Click()
{
    const int s = selectedRow_;
    if (s >= RowCount() - 1)
        return; // the trailing row holds no step to copy
    ComboBox2->setCurrentText(Cell(s, 1));
    for (std::size_t i = 0; i < 4; ++i)
        StepTimeFields[i] = StrToIntDef(Cell(s, static_cast<int>(i) + 2), 0);
    Edit1->setText(QString::number(StepTimeFields[0]));
    Edit2->setText(QString::number(StepTimeFields[1]));
    Edit3->setText(QString::number(StepTimeFields[2]));
    Edit4->setText(QString::number(StepTimeFields[3]));
}

void TForm2::SetBoxChecked(QCheckBox *box, bool checked)
{
    if (box == CheckBox1)
        SetChecked(box, checked, [this] { CheckBox1Click(); });
    else if (box == CheckBox2)
        SetChecked(box, checked, [this] { CheckBox2Click(); });
    else
        SetChecked(box, checked, [this] { CheckBox3Click(); });
}

bool TForm2::ApplyOptionRule(QCheckBox *box, QCheckBox *other1, QCheckBox *other2, std::int32_t &flag)
{
    if (!box->isChecked()) {
        flag = 0;
        return false;
    }
    flag = 1;
    SetBoxChecked(other1, false);
    other1->setEnabled(false);
    SetBoxChecked(other2, false);
    other2->setEnabled(false);
    return true;
}

void TForm2::OptionClick(QCheckBox *box, QCheckBox *other1, QCheckBox *other2, std::int32_t &flag)
{
    if (ApplyOptionRule(box, other1, other2, flag)) {
        if (box == CheckBox2)
            Form1->draw(QStringLiteral("10s.png"));
        return;
    }
    other1->setEnabled(true);
    other2->setEnabled(true);
    if (box == CheckBox2)
        Form1->draw(QStringLiteral("10.png"));
}

void TForm2::CheckBox1Click()
{
    unsaved_ = true;
    OptionClick(CheckBox1, CheckBox2, CheckBox3, RepeatOption);
}
void TForm2::CheckBox2Click()
{
    unsaved_ = true;
    OptionClick(CheckBox2, CheckBox1, CheckBox3, SustainOption);
}
void TForm2::CheckBox3Click()
{
    unsaved_ = true;
    OptionClick(CheckBox3, CheckBox1, CheckBox2, AutoStartOption);
}

void TForm2::Button6Click()
{
    if (!SidePanelShown) {
        SidePanelShown = true;
        SetOuterWidth(this, 765);
        // Widened where it stands, then moved back whole onto the screen.
        const QRect area = AvailableArea(this);
        if (!area.isEmpty())
            move(KeptOnScreen(frameGeometry().topLeft(), {765, frameGeometry().height()}, area));
        Memo1->show();
        Label10->show();
        Button6->setText(QStringLiteral("<<Less"));
        Button6->setAccessibleName(QStringLiteral("Less"));
    } else {
        SidePanelShown = false;
        SetOuterWidth(this, 601);
        Memo1->hide();
        Label10->hide();
        Button6->setText(QStringLiteral("More>>"));
        Button6->setAccessibleName(QStringLiteral("More"));
    }
}

namespace {

QString StepName(int step) { return QStringLiteral("Step %1").arg(step); }

// The cell the diagram stopped at, in the order it reads them (step by
// step; hours, minutes, seconds, milliseconds), as a message names it:
// "Step 2 hours"; empty where every cell is an integer.
QString FirstBadCell(const std::vector<StepRow> &table)
{
    constexpr std::array<std::pair<int, const char *>, 4> kCells{{{kHoursColumn, "hours"},
                                                                  {kMinutesColumn, "minutes"},
                                                                  {kSecondsColumn, "seconds"},
                                                                  {kMillisecondsColumn, "milliseconds"}}};
    for (int step = 1; step + 1 < static_cast<int>(table.size()); ++step)
        for (const auto &[column, unit] : kCells)
            if (!ParseInteger(table[static_cast<std::size_t>(step)][static_cast<std::size_t>(column)]))
                return StepName(step) + u' ' + QLatin1String(unit);
    return {};
}

} // namespace

void TForm2::draw()
{
    // The old diagram is gone whatever happens below.
    Image1->clear();
    const std::vector<StepRow> table = Table();
    try {
        // At the screen's scale: a line stays one sharp step of black.
        if (const auto canvas = DrawSequenceDiagram(table))
            Image1->setPixmap(QPixmap::fromImage(canvas->ToImage(devicePixelRatioF())));
    } catch (const AppError &error) {
        // A cell that is no integer (from a file, or set from code): named.
        const QString cell = FirstBadCell(table);
        if (cell.isEmpty())
            throw;
        throw AppError(cell + QStringLiteral(": ") + error.message());
    }
}

namespace {

DurationTexts StepTexts(const StepRow &row)
{
    return {row[kHoursColumn], row[kMinutesColumn], row[kSecondsColumn], row[kMillisecondsColumn]};
}

// The steps whose relay text is neither "On" nor "Off": the timer takes
// them as Off.
QList<int> StepsNotOnOrOff(const std::vector<StepRow> &table)
{
    QList<int> steps;
    for (int step = 1; step + 1 < static_cast<int>(table.size()); ++step) {
        const QString &relay = table[static_cast<std::size_t>(step)][kStateColumn];
        if (relay != QLatin1String("On") && relay != QLatin1String("Off"))
            steps << step;
    }
    return steps;
}

QString OffQuestion(const std::vector<StepRow> &table, const QList<int> &steps)
{
    QStringList named;
    for (int step : steps)
        named << QStringLiteral("step %1 (\"%2\")")
                     .arg(step)
                     .arg(QString::fromStdString(core::VisibleText(
                         table[static_cast<std::size_t>(step)][kStateColumn].toStdString())));
    const QString which = named.size() == 1 ? named.front()
                                            : named.mid(0, named.size() - 1).join(QStringLiteral(", ")) +
                                                  QStringLiteral(" and ") + named.back();
    return QStringLiteral("The relay of %1 is neither On nor Off: the timer takes %2 as Off.\n\n"
                          "Send the sequence with %2 as Off?")
        .arg(which, named.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

} // namespace

void TForm2::Button3Click()
{
    if (Form1->Sending())
        return; // one at a time: the arrays stay as the running Send took them
    const auto tell = [this](const QString &text) { Tell(Label11, text); };
    Memo1->clear();
    const std::vector<StepRow> table = Table();
    // The window's cells convert as the shared encoding does; a floored step
    // gets "100" in its ms cell, and each step is listed as it is stored. A
    // step whose total the 32 bits would wrap stops it, named.
    try {
        core::EncodeSequence(
            ToCoreTable(table), SequenceDurations, SequenceStates,
            [this, &table](int step, const core::EncodedStep &encoded) {
                if (encoded.wrapped)
                    RefuseWrappedDuration(
                        StepName(step),
                        ReadDurationFields(StepName(step), StepTexts(table[static_cast<std::size_t>(step)])));
                if (encoded.floored)
                    SetCell(step, kMillisecondsColumn, QStringLiteral("100"));
                Memo1->appendPlainText(QString::fromStdString(core::ListingLine(encoded)));
            });
    } catch (const core::Error &error) {
        // A cell that is no integer: the same conversion once more, step by
        // step, names it.
        QString text = QString::fromStdString(error.message());
        try {
            for (int step = 1; step + 1 < static_cast<int>(table.size()); ++step)
                ReadDurationFields(StepName(step), StepTexts(table[static_cast<std::size_t>(step)]));
        } catch (const AppError &named) {
            text = named.message();
        }
        tell(QStringLiteral("Nothing sent: ") + text);
        throw AppError(text);
    } catch (const AppError &error) {
        tell(QStringLiteral("Nothing sent: ") + error.message());
        throw;
    }
    // A typed relay text that is neither On nor Off goes out as Off, as the
    // timer has always taken it; the user learns so first and may stop.
    const QList<int> notOnOrOff = StepsNotOnOrOff(table);
    if (!notOnOrOff.isEmpty()) {
        const QMessageBox::StandardButton answer =
            Ask(this, {BoxCaption(), OffQuestion(table, notOnOrOff), QMessageBox::Yes | QMessageBox::Cancel,
                       QMessageBox::Cancel, QMessageBox::Cancel});
        if (answer != QMessageBox::Yes) {
            tell(QStringLiteral("Nothing sent: cancelled"));
            return;
        }
    }
    Form1->Send(Label11);
}

void TForm2::Readback()
{
    if (Form1->Sending())
        return;
    // Without a connection, zeros.
    std::array<std::uint8_t, 128> memory{};
    if (ostrid_timer *timer = Form1->Connection())
        ostrid_read(timer, memory.data());
    FlashImage = memory;
    Memo1->clear();
    for (const std::string &line : core::FlashListing(FlashImage))
        Memo1->appendPlainText(QString::fromStdString(line));
}

void TForm2::Button5Click() { Readback(); }

std::optional<QString> TForm2::ChooseSequenceFile(bool save)
{
    QString &name = save ? saveName_ : openName_;
    const QString folder = OpeningFolder();
    std::optional<QString> path =
        RunSystemFileDialog(this, {save, folder, name, kFileFilters, kDefaultSuffix});
    if (path) {
        if (path->isEmpty())
            return std::nullopt; // cancelled
    } else {
        path = RunDialog(save ? *SaveDialog1() : *OpenDialog1(), folder, name);
    }
    // The chosen file's folder and name are the ones offered next.
    if (path && !path->isEmpty()) {
        const QFileInfo chosen(*path);
        Folders().lastUsed = chosen.absolutePath();
        name = chosen.fileName();
    }
    return path;
}

void TForm2::SaveShow1Click()
{
    const std::optional<QString> path = ChooseSequenceFile(true);
    if (!path)
        return;
    SaveSequenceFile(*path, {CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked()},
                     Table());
    unsaved_ = false;
}

bool TForm2::SaveWithDialog()
{
    bool saved = false;
    Guarded([this, &saved] {
        SaveShow1Click();
        saved = !unsaved_;
    });
    return saved;
}

void TForm2::OpenShow1Click()
{
    if (Form1->Sending())
        return; // the table stays as the Send found it
    // A cancelled dialog changes nothing, the options included.
    const std::optional<QString> chosen = ChooseSequenceFile(false);
    if (!chosen)
        return;
    const QString &path = *chosen;
    // Throws before anything has changed, the caption included: unreadable
    // file, bad option line, or a row count the table cannot take.
    const SequenceFileData data = ReadSequenceFile(path);
    // The caption names a file only once it has opened.
    setWindowTitle(QStringLiteral("Timing Sequencer -> ") + QFileInfo(path).fileName());
    const int rows = static_cast<int>(data.table.size());
    SetRowCount(rows);
    if (selectedRow_ > rows - 1)
        selectedRow_ = rows - 1;
    for (int row = 0; row < rows; ++row)
        SetRowCells(row, data.table[static_cast<std::size_t>(row)]);
    ShowSelection();

    draw();
    EnableSend();
    CheckBox1->setEnabled(true);
    CheckBox2->setEnabled(true);
    CheckBox3->setEnabled(true);
    SetBoxChecked(CheckBox1, data.options.repeat);
    SetBoxChecked(CheckBox2, data.options.sustain);
    SetBoxChecked(CheckBox3, data.options.autoStart);

    // The option rules once more, so that one option at most stays set.
    ApplyOptionRule(CheckBox1, CheckBox2, CheckBox3, RepeatOption);
    const bool sustained = ApplyOptionRule(CheckBox2, CheckBox1, CheckBox3, SustainOption);
    Form1->draw(sustained ? QStringLiteral("10s.png") : QStringLiteral("10.png"));
    ApplyOptionRule(CheckBox3, CheckBox1, CheckBox2, AutoStartOption);
    unsaved_ = false;
}

} // namespace ostrid
