// First form: the native-widget hosting of the control widget is still missing; it holds and
// sizes the run widget.
// The page of a run window that hosts its run widget and the native widgets of a trial.
#pragma once

#include <QPointer>
#include <QWidget>

namespace zentrel {

class ZTControlWidget : public QWidget
{
public:
    explicit ZTControlWidget(QWidget *parent = nullptr) : QWidget(parent) {}

    // Reparents the widget and sizes it to this one.
    void setRunWidget(QWidget *widget);
    void clearRunWidget();
    QWidget *runWidget() const { return _runWidget; }
    // The run widget is shown and its OpenGL context exists.
    bool isReady() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _runWidget;
};

} // namespace zentrel
