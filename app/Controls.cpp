#include "Controls.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>

namespace ostrid {

namespace {

template <typename Control> Control *Placed(Control *control, const char *name, QRect place)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(place);
    return control;
}

// The classic check box puts its caption 17 pixels in, after a 13-pixel box
// and a 4-pixel gap, and the captions' widths are laid out for that; Qt's
// styles take more (Fusion: 14 and 6), which would cut the longest caption.
class ClassicCheckBoxStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
            return 13;
        case PM_CheckBoxLabelSpacing:
            return 4;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

QStyle *CheckBoxStyle()
{
    // One for the application, gone with it.
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new ClassicCheckBoxStyle;
        style->setParent(qApp);
    }
    return style;
}

// Enter and Return press a focused button, as Space does: the windows are
// no dialogs, where Qt would give them that through autoDefault.
class EnterPressesButton : public QObject {
  public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button == nullptr || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

QObject *EnterFilter()
{
    static QPointer<QObject> filter;
    if (filter.isNull()) {
        filter = new EnterPressesButton;
        filter->setParent(qApp);
    }
    return filter;
}

QLabel *SizedLabel(QLabel *label, const char *name, int left, int top)
{
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    return SizedLabel(new QLabel(text, parent), name, left, top);
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                  const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    return SizedLabel(label, name, left, top);
}

QLineEdit *MakeEdit(QWidget *parent, const char *name, const QString &text, QRect place)
{
    return Placed(new QLineEdit(text, parent), name, place);
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, QRect place)
{
    auto *button = Placed(new QPushButton(text, parent), name, place);
    button->installEventFilter(EnterFilter());
    return button;
}

void Announce(QLabel *label)
{
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void Tell(QLabel *line, const QString &text)
{
    line->setText(text);
    line->setToolTip(text);
    Announce(line);
}

QCheckBox *MakeCheckBox(QWidget *parent, const char *name, const QString &text, QRect place)
{
    auto *box = Placed(new QCheckBox(text, parent), name, place);
    box->setStyle(CheckBoxStyle());
    return box;
}

} // namespace ostrid
