// Builders for the windows' controls: each placed at its designed spot in its
// parent's client area and named as the windows' code refers to it.
#pragma once

#include <QRect>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ostrid {

// A label sized to its text.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int left, int top);
QLineEdit *MakeEdit(QWidget *parent, const char *name, const QString &text, QRect place);
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, QRect place);
QCheckBox *MakeCheckBox(QWidget *parent, const char *name, const QString &text, QRect place);

} // namespace ostrid
