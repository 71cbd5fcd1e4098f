/*
 * Each size or paint request is answered either by QLabel itself or by a private ZTTextControl
 * that measures and draws rich text. The setup method feeds both sides, and usesPlainLabel then
 * picks the side afresh in each call. The two size hints are measured together through
 * sizeForWidth and kept until setup runs again. A resize only marks the control's layout as dirty.
 */
#include "questions/ZTTextLabel.h"

#include "flow/Defaults.h"

#include <QApplication>
#include <QPainter>
#include <QPicture>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

namespace zentrel {

class ZTTextLabel::ZTTextLabelPrivate : public ZTTextControl
{
public:
    QSize _cachedMinimumSizeHint{-1, -1};
    QSize _cachedSizeHint{-1, -1};
    // Covers both cached sizes: minimumSizeHint sets it after filling them and setup clears it.
    bool _hintsValid = false;
};

ZTTextLabel::ZTTextLabel(QWidget *parent) : QLabel(parent), _d(std::make_unique<ZTTextLabelPrivate>())
{
    setContentsMargins(0, 0, 0, 0);
    setAlignment(Qt::AlignLeft);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum, QSizePolicy::Label);
    // Makes layouts ask heightForWidth, so the label grows taller as it wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
}

ZTTextLabel::~ZTTextLabel() = default;

void ZTTextLabel::setup(const QString &text, const QFont &font, Qt::Alignment alignment, bool wordWrap)
{
    setFont(font);
    setAlignment(alignment);
    setWordWrap(wordWrap);
    // The cached hints belong to the previous text and font, so the next query has to measure
    // again.
    _d->_hintsValid = false;
    if (Defaults::isBidirectional(nullptr))
        setLayoutDirection(Qt::RightToLeft);
    setText(text);
    // Plain text leaves the control without a document, and showsRichText then sends later calls
    // to QLabel.
    if (!Qt::mightBeRichText(text))
        _d->clearDocument();
    else
        _d->setText(text, font, int(alignment), wordWrap);
    updateGeometry();
}

bool ZTTextLabel::showsRichText() const { return _d->isRichText() && Qt::mightBeRichText(text()); }

bool ZTTextLabel::usesPlainLabel() const
{
    // A pixmap, movie or picture takes precedence over the text, and QLabel handles those itself.
    return text().isEmpty() || !pixmap(Qt::ReturnByValue).isNull() || movie()
        || !picture(Qt::ReturnByValue).isNull() || !showsRichText();
}

QSize ZTTextLabel::sizeForWidth(int w) const
{
    // This also turns a w of -1 into a real width: with a minimum of 200 the text is measured at
    // 200 and the limit below stays unset.
    if (minimumWidth() > 0)
        w = qMax(w, minimumWidth());
    const QMargins contents = contentsMargins();
    const int contentsH = contents.left() + contents.right();
    const int contentsV = contents.top() + contents.bottom();
    int hextra = 2 * margin();
    int vextra = hextra;
    Qt::Alignment align = QStyle::visualAlignment(
        Qt::mightBeRichText(text()) ? layoutDirection() : text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
        alignment());
    int flags = int(align);
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    int m = indent();
    // A negative indent on a framed label becomes the width of an x less twice the margin: 7 wide
    // with margin 1 gives 5.
    if (m < 0 && frameWidth())
        m = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
    if (m > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            hextra += m;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            vextra += m;
    }
    int textFlags = flags & ~(Qt::AlignHCenter | Qt::AlignVCenter);
    if (text().contains(QLatin1Char('&'))) {
        QStyleOption option;
        option.initFrom(this);
        textFlags |= style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic
                                                                                    : Qt::TextHideMnemonic;
    }
    int limit = -1;
    if (w < 0 && wordWrap()) {
        limit = maximumWidth();
        if (QWidget *top = window())
            limit = qMin(limit, top->maximumWidth());
    }
    QSize size;
    // Rich text is measured freely first and laid out again only when it passes the limit, so 900
    // wide under a limit of 600 wraps at 600.
    if (showsRichText()) {
        size = _d->sizeAtWidth(w);
        if (limit > 0 && size.width() > limit)
            size = _d->sizeAtWidth(limit);
        size += QSize(contentsH, contentsV);
    } else {
        int available = limit > 0 ? limit : w >= 0 ? w : maximumWidth();
        // The borders come off before measuring and go back on after it; the floor of 0 keeps a
        // very small w from giving a negative width.
        if (available >= 0)
            available = qMax(0, available - contentsH - hextra);
        const QRect measured = fontMetrics().boundingRect(0, 0, available, 2000, textFlags, text());
        size = measured.size() + QSize(hextra + contentsH, vextra + contentsV);
    }
    return size.expandedTo(minimumSize());
}

QSize ZTTextLabel::minimumSizeHint() const
{
    if (usesPlainLabel())
        return QLabel::minimumSizeHint();
    if (_d->_hintsValid)
        return _d->_cachedMinimumSizeHint;
    _d->_cachedSizeHint = sizeForWidth(-1);
    QSize minimum;
    minimum.setWidth(sizeForWidth(0).width());
    minimum.setHeight(qMin(sizeForWidth(QWIDGETSIZE_MAX).height(), _d->_cachedSizeHint.height()));
    _d->_cachedMinimumSizeHint = minimum;
    _d->_hintsValid = true;
    return minimum;
}

QSize ZTTextLabel::sizeHint() const
{
    if (usesPlainLabel())
        return QLabel::sizeHint();
    // Called for its side effect of filling _cachedSizeHint.
    if (!_d->_hintsValid)
        minimumSizeHint();
    return _d->_cachedSizeHint;
}

int ZTTextLabel::heightForWidth(int width) const
{
    if (usesPlainLabel())
        return QLabel::heightForWidth(width);
    return sizeForWidth(width).height();
}

void ZTTextLabel::paintEvent(QPaintEvent *event)
{
    if (usesPlainLabel()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect rect = _d->documentRect(this);
    // The document must wrap to the rectangle it is drawn in, so its width is set before painting.
    _d->setTextWidth(rect.width());
    _d->paintInWidget(&painter, rect, this);
}

void ZTTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    _d->markDirty();
}

} // namespace zentrel
