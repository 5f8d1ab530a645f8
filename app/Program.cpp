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

    // The folder the program was started from, for the file dialogs.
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
