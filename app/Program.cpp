#include "Program.h"

#include "Timer_main1.h"
#include "Unit1.h"

#include <QApplication>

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
    // One icon for every window of the program, its message boxes included.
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

} // namespace ostrid
