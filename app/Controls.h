// Builders for the windows' controls: each placed at its designed spot in its
// parent's client area and named as the windows' code refers to it.
#pragma once

#include <QRect>
#include <QString>

class QCheckBox;
class QFont;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ostrid {

// A label sized to its text, in its parent's font or in the font given; the
// font is set first, so the text is measured once, in the font it shows in.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int left, int top);
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                  const QFont &font);
QLineEdit *MakeEdit(QWidget *parent, const char *name, const QString &text, QRect place);
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, QRect place);
QCheckBox *MakeCheckBox(QWidget *parent, const char *name, const QString &text, QRect place);

// Tells a screen reader that a label's text (its accessible name) changed:
// the status and the lines that say what happened are read out.
void Announce(QLabel *label);

// Puts `text` on one of the lines that say what happened (its tool tip shows
// it whole where it is cut) and announces it.
void Tell(QLabel *line, const QString &text);

} // namespace ostrid
