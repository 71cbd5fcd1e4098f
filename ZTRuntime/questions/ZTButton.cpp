/*
 * Turns a click, or Return or Enter on the focused button, into an input event with the button's
 * value. setup() can be repeated on the same button: it drops earlier sizes and padding before it
 * measures the text anew. A button that is not interactive is disabled in Qt but gets active
 * colours and is painted as enabled.
 */
#include "questions/ZTButton.h"

#include "flow/Defaults.h"
#include "values/Measure.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"

#include <cmath>

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace zentrel {

namespace {

// Rounds halves up: 12.5 becomes 13.
int paddingOf(double value) { return int(std::floor(value + 0.5)); }

} // namespace

ZTButton::ZTButton(PropertyBag *owner, QWidget *parent) : QPushButton(parent), _buttonOwner(owner)
{
    setContentsMargins(0, 0, 0, 0);
    // The lambda calls the virtual handler at click time, so a derived class's override is
    // reached.
    connect(this, &QPushButton::clicked, this, [this] { onClicked(); });
}

bool ZTButton::setup(QWidget *parent, const ScriptValue &width, const ScriptValue &height, const QString &text,
                     ZTFont font, int value, int eventType, int monitor, bool interactive)
{
    _value = value;
    _eventType = eventType;
    _interactive = interactive;
    // Reparenting hides a widget, so it is done only when the parent really changes.
    if (parent != parentWidget())
        setParent(parent);
    setText(text);
    setEnabled(_interactive);
    if (Defaults::isBidirectional(nullptr))
        setLayoutDirection(Qt::RightToLeft);
    if (!font.isUnset())
        setFont(font.toQFont(monitor));
    // A fixed size from an earlier set-up must not stretch the size hint.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Padding from an earlier set-up would count in the size hint and make the button grow each
    // time.
    setStyleSheet(QString());
    const QSize hint = sizeHint();
    QString sheet;
    // A hint 120 wide gives 12 pixels of padding on the left and on the right.
    if (width.isEmpty())
        sheet += QStringLiteral("padding-left:%1px;padding-right:%1px;").arg(paddingOf(hint.width() * 0.1));
    else
        setFixedWidth(int(width.toPixels(0, monitor, UNIT_PCT).number()));
    if (height.isEmpty())
        sheet += QStringLiteral("padding-top:%1px;padding-bottom:%1px;").arg(paddingOf(hint.height() * 0.1));
    else
        setFixedHeight(int(height.toPixels(1, monitor, UNIT_PCT).number()));
    if (!sheet.isEmpty())
        setStyleSheet(sheet);
    if (!_interactive) {
        // Copies the active brushes to the disabled state, so the label does not turn grey.
        QPalette colours = palette();
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::ButtonText})
            colours.setBrush(QPalette::Disabled, role, colours.brush(QPalette::Active, role));
        setPalette(colours);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return true;
}

bool ZTButton::setupAt(QWidget *parent, const QRect &rect, const QString &text, ZTFont font, int value,
                       int eventType, int monitor, bool interactive)
{
    setup(parent, ScriptValue(), ScriptValue(), text, font, value, eventType, monitor, interactive);
    // The rectangle overrides the size that the padded set-up arrived at.
    setGeometry(rect);
    return true;
}

void ZTButton::onClicked()
{
    // Either a value or an event type is enough to post; with both 0 there is nothing to tell.
    if (!_interactive || (_eventType == 0 && _value == 0))
        return;
    ZTRunLoop::postInputEvent(nullptr, new ZTEvent(ZTEventSubType(_eventType), quint64(_value), 0));
}

void ZTButton::keyPressEvent(QKeyEvent *event)
{
    // QPushButton itself takes these keys only as a default or auto-default button.
    if (isEnabled() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void ZTButton::paintEvent(QPaintEvent *event)
{
    if (_interactive) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.features &= ~QStyleOptionButton::Flat;
    option.state |= QStyle::State_Raised;
    // Pressed, hovered and checked looks are removed, so the button does not seem to react.
    option.state &= ~(QStyle::State_Sunken | QStyle::State_MouseOver | QStyle::State_On);
    option.state |= QStyle::State_Enabled;
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace zentrel
