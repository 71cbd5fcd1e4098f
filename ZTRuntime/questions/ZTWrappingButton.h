// The shared body of ZTRadioButton and ZTCheckBox: a toolkit button whose label wraps to the
// width the layout gives it (its height follows its width), whose rich label a ZTTextControl
// lays out and draws, and whose indicator can stand centred above the label. Any point of the
// widget presses it, the wrapped label included.
#pragma once

#include "questions/ZTTextControl.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTextDocument>

namespace zentrel {

// The style elements that differ between the two buttons.
struct WrappingButtonStyle {
    QStyle::PixelMetric indicatorWidth;
    QStyle::PixelMetric indicatorHeight;
    QStyle::PixelMetric labelSpacing;
    QStyle::PrimitiveElement indicator;
    // The two rectangles serve the uncentred form only; the centred form works out its own from
    // the metrics above.
    QStyle::SubElement indicatorRect;
    QStyle::SubElement contentsRect;
};

// Measuring and painting both begin with refreshLabel, so a change of text or font on the button
// reaches the control without any setter having to pass it on. The width and height formulas in
// sizeForWidth have to stay in step with the rectangles in paintEvent, or the label is cut off.
template <class Button>
class ZTWrappingButton : public Button
{
public:
    ZTWrappingButton(QWidget *parent, const WrappingButtonStyle &style, QSizePolicy::ControlType type)
        : Button(parent), _style(style), _text(new ZTTextControl(this))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum, type);
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
        this->setFocusPolicy(Qt::StrongFocus);
    }

    void setCentred(bool centred)
    {
        _centred = centred;
        // The two arrangements have different sizes, so the layout must ask for the hints again.
        this->updateGeometry();
    }
    bool isCentred() const { return _centred; }

    QSize sizeHint() const override { return sizeForWidth(-1); }
    QSize minimumSizeHint() const override
    {
        // The two halves come from different layouts: the width of the most tightly wrapped label
        // and the height of the widest one. The real height for a given width comes from
        // heightForWidth.
        return QSize(sizeForWidth(0).width(), sizeForWidth(16777215).height());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return sizeForWidth(width).height(); }

protected:
    bool hitButton(const QPoint &pos) const override { return this->rect().contains(pos); }

    void paintEvent(QPaintEvent *) override
    {
        refreshLabel();
        QPainter painter(this);
        QStyleOptionButton option;
        this->initStyleOption(&option);
        QStyle *style = this->style();
        QRect indicator;
        QRect text;
        Qt::Alignment alignment;
        if (!_centred) {
            indicator = style->subElementRect(_style.indicatorRect, &option, this);
            text = style->subElementRect(_style.contentsRect, &option, this);
            alignment = Qt::AlignLeft | Qt::AlignVCenter;
        } else {
            const int w = style->pixelMetric(_style.indicatorWidth, &option, this);
            const int h = style->pixelMetric(_style.indicatorHeight, &option, this);
            // A 13 wide indicator in a 200 wide button starts at (200 - 13) / 2 = 93.
            indicator = QRect(this->rect().left() + (this->width() - w) / 2, this->rect().top(), w, h);
            const int spacing = style->pixelMetric(_style.labelSpacing, &option, this);
            // QRect's bottom is the last row inside it, hence the extra 1: a 13 high indicator at
            // 0 ends at 12, and with spacing 6 the text starts at 19.
            text = QRect(QPoint(this->rect().left(), indicator.bottom() + spacing + 1), this->rect().bottomRight());
            alignment = Qt::AlignHCenter | Qt::AlignTop;
            indicator = QStyle::visualRect(this->layoutDirection(), this->rect(), indicator);
            text = QStyle::visualRect(this->layoutDirection(), this->rect(), text);
        }
        // A copy, so that the option used for the text flags keeps the whole button's rectangle.
        QStyleOptionButton indicatorOption = option;
        indicatorOption.rect = indicator;
        style->drawPrimitive(_style.indicator, &indicatorOption, &painter, this);
        const int flags = textFlags(option);
        if (!this->text().isEmpty()) {
            if (isRich()) {
                _text->setTextWidth(text.width());
                _text->paintInWidget(&painter, text, this);
            } else {
                style->drawItemText(&painter, text, int(alignment) | Qt::TextWordWrap | flags, this->palette(),
                                    this->isEnabled(), this->text(), QPalette::WindowText);
            }
        }
        if (this->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            const QRect bounds = style->itemTextRect(this->fontMetrics(), text,
                                                     int(alignment) | Qt::TextWordWrap | flags, this->isEnabled(),
                                                     this->text());
            // The frame stands 3 pixels outside the text at each side and 2 above and below, cut
            // to the widget: text of 80 by 16 gets a frame of 86 by 20.
            focus.rect = bounds.adjusted(-3, -2, 3, 2) & this->rect();
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    // The control's flag alone could describe an earlier text, so the present text is tested too.
    bool isRich() const { return _text->isRichText() && Qt::mightBeRichText(this->text()); }

    int textFlags(const QStyleOptionButton &option) const
    {
        // Both flags may be set together; hiding then wins, and Qt removes the ampersand without
        // drawing the underline.
        int flags = Qt::TextShowMnemonic;
        if (!this->style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        return flags;
    }

    void refreshLabel() const
    {
        if (Qt::mightBeRichText(this->text())) {
            const Qt::Alignment alignment =
                _centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter;
            // Running this on each paint and measurement is cheap, because the control ignores a
            // text, font and flags it already has. The alignment is part of those flags, so a
            // change of centring is picked up as well.
            _text->setText(this->text(), this->font(), int(alignment), true);
        } else {
            _text->clearDocument();
        }
    }

    // w -1 the preferred size, 0 the narrowest, 16777215 one line.
    QSize sizeForWidth(int w) const
    {
        refreshLabel();
        QStyleOptionButton option;
        this->initStyleOption(&option);
        QStyle *style = this->style();
        const int indicatorWidth = style->pixelMetric(_style.indicatorWidth, &option, this);
        const int indicatorHeight = style->pixelMetric(_style.indicatorHeight, &option, this);
        const int spacing = style->pixelMetric(_style.labelSpacing, &option, this);
        // The gap between indicator and label, dropped when there is neither text nor icon. A
        // spacing of 6 gives 10.
        const int s = !this->text().isEmpty() || !this->icon().isNull() ? spacing + 4 : 0;
        QSize text;
        if (isRich()) {
            text = _text->sizeAtWidth(w);
            const QWidget *top = this->window();
            // A button that is its own window has no outer window to bound it, so 160 average
            // characters serve as the limit.
            const int topLimit = top && top != this ? top->maximumWidth()
                                                    : 160 * this->fontMetrics().averageCharWidth();
            const int limit = qMin(this->maximumWidth(), topLimit);
            // The limit holds for each w, so even the one-line measurement of a long rich label
            // wraps here.
            if (text.width() > limit)
                text = _text->sizeAtWidth(limit);
        } else {
            const QFontMetrics metrics = this->fontMetrics();
            int flags = textFlags(option);
            if (_centred)
                flags |= Qt::AlignHCenter | Qt::AlignTop;
            int width = 0;
            if (w > 0) {
                // Beside the label the indicator and gap use up part of the width: 200 - 10 - 13
                // leaves 177. Above it they use none.
                width = _centred ? w : w - s - indicatorWidth;
                flags |= Qt::TextWordWrap;
            } else if (w == 0) {
                // Wrapping at width 0 breaks at each opportunity, which leaves the widest
                // unbreakable piece as the width.
                flags |= Qt::TextWordWrap;
            } else {
                // Only an estimate for the rectangle; without the wrap flag the measured text may
                // run past it and still report its true width.
                width = qMin(this->text().size() * metrics.averageCharWidth(), this->maximumWidth());
            }
            text = metrics.boundingRect(QRect(0, 0, qMax(0, width), 2000), flags, this->text()).size();
        }
        // For text of 80 by 16, an indicator of 13 by 13 and a gap of 10, the button is 103 by 20
        // here and 84 by 39 when centred.
        if (!_centred)
            return QSize(indicatorWidth + text.width() + s, qMax(text.height() + 4, indicatorHeight));
        return QSize(qMax(text.width() + 4, indicatorWidth), text.height() + s + indicatorHeight);
    }

    WrappingButtonStyle _style;
    ZTTextControl *_text;  // child
    bool _centred = false;
};

} // namespace zentrel
