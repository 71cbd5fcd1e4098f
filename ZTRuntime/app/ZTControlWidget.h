// The fixed-size page of a run window that hosts its run widget; the native widgets of stimuli
// and questions are created as its children.
#pragma once

#include <QPointer>
#include <QWidget>

namespace zentrel {

class ZTControlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ZTControlWidget(const QSize &size, QWidget *parent = nullptr);

    // Reparents the widget and sizes it to this one.
    void setRunWidget(QWidget *widget);
    void clearRunWidget();
    QWidget *runWidget() const { return _runWidget; }
    // The hosted run widget's OpenGL context exists and is valid.
    bool isReady() const;

protected:
    bool event(QEvent *event) override;
    // The run widget covers the page: nothing of its own to paint.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _runWidget;
};

} // namespace zentrel
