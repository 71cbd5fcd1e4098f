// A push button over the run window whose click reaches the trial as an input event carrying
// the button's value; it can also be shown as a button that cannot be pressed but keeps its
// normal look.
#pragma once

#include "values/ScriptValue.h"
#include "platform/ZTFont.h"

#include <QPushButton>

namespace zentrel {

class PropertyBag;

class ZTButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZTButton(PropertyBag *owner, QWidget *parent = nullptr);

    // Empty sizes pad the button by a tenth of its size hint; unitless sizes are pct.
    virtual bool setup(QWidget *parent, const ScriptValue &width, const ScriptValue &height, const QString &text,
                       ZTFont font, int value, int eventType, int monitor, bool interactive);
    virtual bool setupAt(QWidget *parent, const QRect &rect, const QString &text, ZTFont font, int value,
                         int eventType, int monitor, bool interactive);

    int value() const { return _value; }
    int eventType() const { return _eventType; }
    bool isInteractive() const { return _interactive; }
    // The element the button belongs to; not owned.
    PropertyBag *buttonOwner() const { return _buttonOwner; }

public slots:
    virtual void onClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    PropertyBag *_buttonOwner = nullptr;  // not owned

private:
    int _value = 0;
    int _eventType = 0;
    bool _interactive = true;
};

} // namespace zentrel
