// The window shown while a script downloads and builds: the logo on light grey, the progress
// text and a spinner glyph that advances with every progress message, both below the logo's
// drawing.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace zentrel {

class SplashWnd : public QWidget
{
    Q_OBJECT
public:
    SplashWnd();
    ~SplashWnd() override;

    // Shows the splash in place of the host's main window when that is visible; true.
    bool create();
    QString message() const { return _message; }
    int alignment() const { return _alignment; }
    QColor color() const { return _color; }
    int step() const { return _step; }
    QChar glyph() const;
    const QPixmap &pixmap() const { return _pixmap; }

public slots:
    void updateProgressMessage(const QString &message);
    void showMessage(const QString &message, int alignment, const QColor &color);
    void showMessage(const QString &message, int alignment);
    void showMessage(const QString &message);
    void clearMessage();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void repaintAndPump();

    QPixmap _pixmap;
    QColor _color = Qt::black;
    QString _message;
    int _alignment = Qt::AlignHCenter | Qt::AlignBottom;
    quint8 _pumpDepth = 0;
    double _width = -1;
    double _height = -1;
    int _step = 0;
    int _drawingBottom = -1;  // the pixmap's lowest row that the logo draws on
};

} // namespace zentrel
