#include "Controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ostrid {

namespace {

template <typename Control> Control *Placed(Control *control, const char *name, QRect place)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(place);
    return control;
}

} // namespace

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, const QString &text, QRect place)
{
    return Placed(new QLineEdit(text, parent), name, place);
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, QRect place)
{
    return Placed(new QPushButton(text, parent), name, place);
}

QCheckBox *MakeCheckBox(QWidget *parent, const char *name, const QString &text, QRect place)
{
    return Placed(new QCheckBox(text, parent), name, place);
}

} // namespace ostrid
