#include "Program.h"

#include "Timer_main1.h"
#include "Unit1.h"

#include <QPainter>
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

    // Form1 first: its creation handler runs before Form2 exists.
    Form1 = new TForm1;
    Form1->setWindowIcon(ProgramIcon());
    Form2 = new TForm2;
    Form2->setWindowIcon(ProgramIcon());
}

void DestroyForms()
{
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

QIcon ProgramIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // A clock face over a relay trace, in the few flat colours of a
    // 16-colour icon.
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(3, 1, 22, 22);
    painter.drawLine(14, 12, 14, 5);
    painter.drawLine(14, 12, 19, 12);
    painter.setPen(QPen(Qt::darkBlue, 2));
    painter.drawPolyline(QPolygon({{1, 30}, {8, 30}, {8, 25}, {20, 25}, {20, 30}, {31, 30}}));
    painter.end();
    return QIcon(pixmap);
}

} // namespace ostrid
