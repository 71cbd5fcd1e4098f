// The response view: a bar under the main run window's run widget with one button per on-screen
// response the current trial accepts; the buttons post what their device would.
#pragma once

#include "script/ScriptSupport.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

class QHBoxLayout;

namespace zentrel {

// "label_messageType_wParam_lParam": a button is kept when its key comes again.
QString responseButtonKey(const QString &label, qint32 messageType, quint64 wParam, qint64 lParam);

// One on-screen response; it never takes the focus from the run widget.
class ZTResponseButton : public QPushButton
{
    Q_OBJECT
public:
    ZTResponseButton(const ZTKeyButton &button, QWidget *parent = nullptr);

    qint32 messageType() const { return _messageType; }
    quint64 wParam() const { return _wParam; }
    qint64 lParam() const { return _lParam; }
    QString key() const { return responseButtonKey(text(), _messageType, _wParam, _lParam); }

private:
    qint32 _messageType;
    quint64 _wParam;
    qint64 _lParam;
};

class ZTResponseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ZTResponseWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Keeps the buttons when the same keys come again, else rebuilds them; enable activates
    // the widget's window (the widget is never disabled here).
    void setResponseButtons(const QList<ZTKeyButton> &buttons, bool enable);
    const QList<ZTResponseButton *> &buttons() const { return _buttons; }

public slots:
    void buttonPressed();
    void buttonReleased();

private:
    QHBoxLayout *_layout;
    QList<ZTResponseButton *> _buttons;
};

// The response view's height in whole pixels: 0.9 cm at the primary screen's vertical logical
// resolution, truncated; kept once it is not 0.
int controlBarHeight();

} // namespace zentrel
