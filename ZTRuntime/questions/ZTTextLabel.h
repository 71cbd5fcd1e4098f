// A label that shows plain or rich text and measures rich text as Qt measures plain text, so
// that rich labels wrap and size like plain ones.
#pragma once

#include "questions/ZTTextControl.h"

#include <QLabel>

#include <memory>

namespace zentrel {

class ZTTextLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZTTextLabel(QWidget *parent = nullptr);
    ~ZTTextLabel() override;

    void setup(const QString &text, const QFont &font, Qt::Alignment alignment, bool wordWrap);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    QSize sizeForWidth(int width) const;
    bool showsRichText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class ZTTextLabelPrivate;
    bool usesPlainLabel() const;

    std::unique_ptr<ZTTextLabelPrivate> _d;
};

} // namespace zentrel
