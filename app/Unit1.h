// The main window: connection, mode choice, mode pictures, the t1/t2 fields
// and Send.
#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>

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

    // Paints a mode picture from the program's folder into the picture area.
    // Raises AppError when the file cannot be opened or read.
    void draw(const QString &fileName);
    void hide_t1();
    void show_t1();
    void hide_t2();
    void show_t2();
    // Converts both time groups, floors them and programs the current mode.
    void Send();

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void RadioButtonClick(int mode);

    // What the picture area shows; null until the first successful draw.
    const QImage &DrawingSurface() const { return surface_; }

    QLabel *Image1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QGroupBox *RadioGroup1;
    std::array<QRadioButton *, 10> RadioButtons{}; // RadioButton1 ... RadioButton10
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QLineEdit *Edit3;
    QLineEdit *Edit4;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    QLabel *Label7;
    QLabel *Label8;
    QLineEdit *Edit5;
    QLineEdit *Edit6;
    QLineEdit *Edit7;
    QLineEdit *Edit8;
    QLabel *Label9;
    QLabel *Label10;
    QLabel *Label11;
    QLabel *Label12;
    QLabel *Label13;
    QPushButton *Button1;
    QLabel *Label14;
    QPushButton *Button2;
    QLabel *Label15; // which timer the window is connected to, shown where more than one is plugged in

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void CreateControls();
    void SetStatus(const QString &text);
    // The connected timer's name under the status; hidden when empty.
    void ShowTimer(const QString &caption);
    // The five labels and four fields of a time group.
    void SetT1Shown(bool shown);
    void SetT2Shown(bool shown);

    QButtonGroup *modeGroup_;
    QImage surface_;
    bool placed_ = false;
};

// Unit-level state of the main window's unit.
extern std::int32_t TimerMode;
extern TForm1 *Form1;

// The one library call that programs a mode; a mode outside 1 ... 10 sends
// nothing. Mode 10 sends the sequencer's arrays and options.
void ProgramDevice(std::int32_t mode, std::uint32_t t1, std::uint32_t t2);

// The mode pictures, by mode number 1 ... 10.
QString ModePicture(int mode);

} // namespace ostrid
