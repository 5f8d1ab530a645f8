// The timing sequencer window: step table, options, diagram, sequence upload,
// memory listing and the sequence file menu.
#pragma once

#include "LazyWindow.h"
#include "SequenceUpload.h"
#include "StepRow.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace ostrid {

class StepGrid;

// The table's row limit, the one the sequence file is checked against too.
inline constexpr int MaxTableRows = kMaxTableRows;
// What the upload arrays hold; the device takes the first 24.
using core::kSequenceEntries;

class TForm2 : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm2(QWidget *parent = nullptr);

    void FormCreate();
    void CreateControls();
    void StringGrid1Click();
    void Button1Click();
    void Button4Click();
    void Button2Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void Button6Click();
    void draw();
    void Button3Click();
    void Readback();
    void Button5Click();
    void SaveShow1Click();
    void OpenShow1Click();

    // The step table as rows of six texts, and its selected row.
    int RowCount() const;
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    std::vector<StepRow> Table() const;
    int SelectedRow() const { return selectedRow_; }
    // Moves the selection as a user would and runs the selection rules.
    void SelectRow(int row);

    // Whether the table or the options changed since the sequence was last
    // saved or opened (or the window was built): closing then asks.
    bool Unsaved() const { return unsaved_; }
    // Saves through the dialog as File > Save does; false when nothing was
    // saved (cancelled, or the file could not be written: that is shown).
    bool SaveWithDialog();

    // The controls and menu entries that start a command or change what the
    // next one sends: held disabled while a Send runs (TForm1::Sending).
    QList<QWidget *> SendInputs() const;
    QList<QAction *> SendActions() const;

    QLabel *Label1;        // "h" over the hours field
    QLabel *Label2;        // "min" over the minutes field
    QLabel *Label3;        // "sec" over the seconds field
    QLabel *Label4;        // "ms" over the milliseconds field
    QLabel *Label5;        // "Relay", the diagram's row caption
    QLabel *Label6;        // "Relay" over the state entry
    QLabel *Label7;        // "Timing Sequence" over the step table
    QLabel *Label8;        // "On", the diagram's upper level
    QLabel *Label9;        // "Off", the diagram's lower level
    QLabel *Label10;       // "Relay       Time [ms]" over the side panel's listing
    QLabel *Label11;       // what the last Send did, under the options
    QComboBox *ComboBox2;  // the state entry, "On" or "Off"
    QLineEdit *Edit1;      // hours of the step to add or insert
    QLineEdit *Edit2;      // minutes
    QLineEdit *Edit3;      // seconds
    QLineEdit *Edit4;      // milliseconds
    QPushButton *Button1;  // Add (or Insert) a step
    QPushButton *Button2;  // "<<Copy Timing": the selected step into the entry fields
    QPushButton *Button3;  // Send the sequence
    QPushButton *Button4;  // "Delete Timing": the selected step
    QPushButton *Button5;  // "Read Flash", the memory readback; never shown
    QPushButton *Button6;  // "More >>": widens the window to the side panel
    QCheckBox *CheckBox1;  // "Repeat"
    QCheckBox *CheckBox2;  // "Sustain the first state until start signal OFF"
    QCheckBox *CheckBox3;  // "Auto Start && Repeat"
    StepGrid *StringGrid1; // the step table
    QFrame *Panel1;        // the frame of the timing diagram
    QLabel *Image1;        // the timing diagram
    QPlainTextEdit *Memo1; // the side panel: the sent steps and the memory listing
    QMenu *File1;          // the File menu
    QAction *SaveShow1;    // File > Save
    QAction *OpenShow1;    // File > Open
    QAction *N1;
    // The file dialogs, built on first use: they cost more than the rest of
    // the window together, and start-up should not wait for them.
    QFileDialog *SaveDialog1();
    QFileDialog *OpenDialog1();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void BuildWindow();
    void SetRowCount(int rows);
    void SetRowCells(int row, const StepRow &cells);
    StepRow RowCells(int row) const;
    void ShowSelection();
    // The row that a key moves the selection to, or -1 for a key that moves
    // nothing; keys that only scroll do so here.
    int KeyedRow(const QKeyEvent &key);
    // Sets the selected row from code, running the selection rules.
    void SetSelectedRow(int row);
    void Relabel();
    void EnableSend();
    // Add or Insert: the next press's mode, shown as Button1's caption. Kept
    // here, not read back from the caption, which a desktop may decorate
    // (KDE inserts '&' accelerators into button texts).
    void SetInsertMode(bool inserting);
    // Sets a box from code, running its handler when the state changes.
    void SetBoxChecked(QCheckBox *box, bool checked);
    // A checked box sets its flag and unchecks and disables the other two; an
    // unchecked one clears its flag. True when the box is checked.
    bool ApplyOptionRule(QCheckBox *box, QCheckBox *other1, QCheckBox *other2, std::int32_t &flag);
    void OptionClick(QCheckBox *box, QCheckBox *other1, QCheckBox *other2, std::int32_t &flag);
    // The system's dialog where the program uses it, else Qt's own: the
    // chosen path, or nothing when cancelled.
    std::optional<QString> ChooseSequenceFile(bool save);
    // Beside the main window at the designed size, whole on the screen.
    void PlaceBesideMainWindow();

    QFileDialog *saveDialog_ = nullptr;
    QFileDialog *openDialog_ = nullptr;
    // The name each dialog offers next: the one chosen last in it.
    QString saveName_ = QStringLiteral("Sequence1.txt");
    QString openName_;
    int selectedRow_ = 1;
    bool inserting_ = false;
    bool placed_ = false;
    bool unsaved_ = false;
};

// Unit-level state of the sequencer's unit. The window is built on its first
// use (LazyWindow): mode 10, or anything else that reaches it.
extern LazyWindow<TForm2> Form2;
extern std::array<std::int32_t, 4> StepTimeFields; // h, min, sec, ms
extern std::int32_t RepeatOption;
extern std::int32_t SustainOption;
extern std::int32_t AutoStartOption;
extern bool SidePanelShown;
extern std::array<std::uint32_t, kSequenceEntries> SequenceDurations;
extern std::array<std::uint8_t, kSequenceEntries> SequenceStates;
extern std::array<std::uint8_t, 128> FlashImage;

// Sets a check box from code the way the user's click would: when the state
// changes, its handler runs as a plain call nested in the caller, so an error
// in it ends the caller too.
void SetChecked(QCheckBox *box, bool checked, const std::function<void()> &handler);

// Takes the process's current directory as the folder it was started from,
// for the file dialogs' first folder (see DialogStartFolder); later uses offer
// the folder of the file chosen last, in either dialog. The start-up block
// calls it first.
void RememberStartFolder();

// Runs a file dialog; replaceable so that tests can choose without a modal
// dialog. True when the user accepted a file.
using FileDialogRunner = std::function<bool(QFileDialog &)>;
void SetFileDialogRunner(FileDialogRunner runner);

} // namespace ostrid
