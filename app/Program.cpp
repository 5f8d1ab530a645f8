#include "Program.h"

#include "ProgramIconImage.h"
#include "Timer_main1.h"
#include "Unit1.h"

#include <QApplication>
#include <QPixmap>

namespace ostrid {

void CreateForms()
{
    TimerMode = 0;
    StepTimeFields = {};
    RepeatOption = SustainOption = AutoStartOption = 0;
    SidePanelShown = false;
    SequenceDurations = {};
    SequenceStates = {};
    FlashImage = {};

    // Before Form1: drawing its first picture makes the program's own folder
    // the current directory.
    RememberStartFolder();
    // Drawn once for every window of the program, its message boxes included.
    QApplication::setWindowIcon(ProgramIcon());
    // Form1 first: its creation handler runs before Form2 exists.
    Form1 = new TForm1;
}

void DestroyForms()
{
    Form2.Destroy();
    delete Form1;
    Form1 = nullptr;
}

QIcon ProgramIcon()
{
    // The sizes that title bars and task switchers ask for.
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addPixmap(QPixmap::fromImage(DrawProgramIcon(size)));
    return icon;
}

} // namespace ostrid
