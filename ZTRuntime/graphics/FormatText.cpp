/*
 * Lays text out in a rectangle, measures it and, given a painter, draws it. Flags and option are
 * first merged into one flag set; the text is then split into its length variants, and each is
 * prepared, laid out and measured until one is accepted. That variant's layout, bounds and
 * vertical offset outlive the loop and serve both the caller's bounding rectangle and the drawing.
 */
#include "graphics/FormatText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QVector>

#include <cmath>

namespace zentrel {

namespace {

// Lines are placed by the formatter itself, so without wrapping a line may be this long.
constexpr qreal kUnwrappedLineWidth = 16777216.0;
// Stands between alternative wordings of one text, which formatText tries from first to last.
const QChar kVariantSeparator(0x9C);

// Swaps left and right for right-to-left text unless the alignment is absolute. Everything after
// the call takes the flags as sides of the screen, so it must come before the tab test and the
// offsets.
int visualAlignment(Qt::LayoutDirection direction, int flags)
{
    if (direction != Qt::RightToLeft || (flags & Qt::AlignAbsolute))
        return flags;
    if (flags & Qt::AlignLeft)
        return (flags & ~Qt::AlignLeft) | Qt::AlignRight;
    if (flags & Qt::AlignRight)
        return (flags & ~Qt::AlignRight) | Qt::AlignLeft;
    return flags;
}

// The underline ranges count positions in the prepared text, which is shorter than the source once
// marks are removed.
struct Variant
{
    QString text;
    QVector<QTextLayout::FormatRange> underlines;
};

// One length variant with line breaks, tabs and mnemonic marks turned into what the layout
// draws.
Variant prepareVariant(const QString &source, bool singleLine, bool expandTabs, bool mnemonics,
                       bool underlineMnemonics, int &tabStopDistance, bool haveTabArray,
                       const QFontMetricsF &metrics)
{
    Variant variant;
    variant.text.reserve(source.size());
    for (int i = 0; i < source.size(); ++i) {
        QChar c = source.at(i);
        if (c == QLatin1Char('\r')) {
            c = QLatin1Char(' ');
        } else if (c == QLatin1Char('\n')) {
            c = singleLine ? QLatin1Char(' ') : QChar(QChar::LineSeparator);
        } else if (c == QLatin1Char('\t')) {
            // The first expanded tab without a given distance or stops sets the distance to eight
            // widths of "x": a width of 7.4 gives 59. The parameter is a reference, so later
            // variants keep that distance.
            if (!expandTabs)
                c = QLatin1Char(' ');
            else if (tabStopDistance == 0 && !haveTabArray)
                tabStopDistance = qRound(metrics.horizontalAdvance(QLatin1Char('x')) * 8);
        } else if (mnemonics && c == QLatin1Char('&') && i + 1 < source.size()) {
            // The mark is dropped and the next character is taken as it is, so "&&" gives one "&".
            // A mark that ends the text has nothing after it and stays visible.
            ++i;
            c = source.at(i);
            if (c != QLatin1Char('&') && underlineMnemonics) {
                QTextLayout::FormatRange range;
                // The length before the append is the index of the marked character: "S&ave"
                // underlines position 1 of "Save".
                range.start = variant.text.size();
                range.length = 1;
                range.format.setFontUnderline(true);
                variant.underlines.append(range);
            }
        }
        variant.text.append(c);
    }
    return variant;
}

} // namespace

void formatText(const QFont &font, const QRectF &rect, int flags, const QTextOption *option,
                const QString &text, QRectF *boundingRect, int tabStopDistance, int *tabArray,
                int tabArrayLength, QPainter *painter)
{
    int tf = flags;
    if (option) {
        tf |= int(option->alignment());
        if (option->wrapMode() != QTextOption::NoWrap)
            tf |= Qt::TextWordWrap;
        if (option->flags() & QTextOption::IncludeTrailingSpaces)
            tf |= Qt::TextIncludeTrailingSpaces;
        if (option->tabStopDistance() >= 0 || !option->tabArray().isEmpty())
            tf |= Qt::TextExpandTabs;
    }

    const bool dontClip = tf & Qt::TextDontClip;
    const bool wordWrap = tf & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    const bool singleLine = tf & Qt::TextSingleLine;
    const bool showMnemonic = tf & Qt::TextShowMnemonic;
    const bool hideMnemonic = tf & Qt::TextHideMnemonic;

    Qt::LayoutDirection direction = Qt::LeftToRight;
    if (tf & Qt::TextForceLeftToRight)
        direction = Qt::LeftToRight;
    else if (tf & Qt::TextForceRightToLeft)
        direction = Qt::RightToLeft;
    else if (option)
        direction = option->textDirection();
    else if (painter)
        direction = painter->layoutDirection();
    tf = visualAlignment(direction, tf);
    const bool rightToLeft = direction == Qt::RightToLeft;
    // Tabs are expanded only when the text starts at its own leading side, left for left-to-right
    // and right for right-to-left; elsewhere each tab becomes one blank.
    const bool expandTabs = (tf & Qt::TextExpandTabs)
                            && (((tf & Qt::AlignLeft) && !rightToLeft)
                                || ((tf & Qt::AlignRight) && rightToLeft));
    if (!painter)
        tf |= Qt::TextDontPrint;
    const bool print = !(tf & Qt::TextDontPrint);

    // Metrics and layout share the painter's device, so that they agree on its resolution.
    QPaintDevice *device = painter ? painter->device() : nullptr;
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    const QStringList variants = text.split(kVariantSeparator);
    const bool haveTabArray = tabArray && tabArrayLength > 0;

    QTextLayout layout(QString(), font, device);
    QRectF bounds;
    qreal yoff = 0;
    for (int v = 0; v < variants.size(); ++v) {
        const Variant variant =
            prepareVariant(variants.at(v), singleLine, expandTabs, showMnemonic || hideMnemonic,
                           showMnemonic && !hideMnemonic && print, tabStopDistance, haveTabArray,
                           metrics);
        layout.clearLayout();
        layout.setText(variant.text);

        QTextOption layoutOption = option ? *option : QTextOption();
        // A distance or stops set in the option win over the parameters, which only fill the gap.
        if (layoutOption.tabStopDistance() < 0 && tabStopDistance > 0)
            layoutOption.setTabStopDistance(tabStopDistance);
        if (layoutOption.tabArray().isEmpty() && haveTabArray) {
            QList<qreal> stops;
            for (int i = 0; i < tabArrayLength; ++i)
                stops.append(tabArray[i]);
            layoutOption.setTabArray(stops);
        }
        layoutOption.setTextDirection(direction);
        // The formatter places the lines; the layout keeps them at its own left edge.
        layoutOption.setAlignment((tf & Qt::AlignJustify) ? Qt::AlignJustify
                                                           : Qt::AlignLeft | Qt::AlignAbsolute);
        if (!option && (tf & Qt::TextWrapAnywhere))
            layoutOption.setWrapMode(QTextOption::WrapAnywhere);
        if (!wordWrap)
            layoutOption.setFlags(layoutOption.flags() | QTextOption::IncludeTrailingSpaces);
        layout.setTextOption(layoutOption);
        layout.setCacheEnabled(true);
        layout.setFormats(variant.underlines);

        qreal width = 0;
        qreal height = 0;
        // Empty text makes no line, yet it is measured as one line high and zero wide.
        if (variant.text.isEmpty()) {
            height = metrics.ascent() + metrics.descent();
        } else {
            const qreal lineWidth = wordWrap ? qMax<qreal>(0, rect.width()) : kUnwrappedLineWidth;
            const qreal half = metrics.leading() * 0.5;
            qreal y = -half;
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(lineWidth);
                y = std::floor(y + half);
                line.setPosition(QPointF(0, y));
                y += line.ascent() + line.descent();
                width = qMax(width, line.naturalTextWidth());
                // Lines below the rectangle would be clipped away, so layout stops there, unless
                // the caller wants the full bounds or no clipping.
                if (!dontClip && !boundingRect && y >= rect.height())
                    break;
            }
            layout.endLayout();
            height = y;
        }

        yoff = 0;
        qreal xoff = 0;
        if (tf & Qt::AlignBottom)
            yoff = rect.height() - height;
        else if (tf & Qt::AlignVCenter)
            yoff = (rect.height() - height) * 0.5;
        if (tf & Qt::AlignRight)
            xoff = rect.width() - width;
        else if (tf & Qt::AlignHCenter)
            xoff = (rect.width() - width) * 0.5;
        bounds = QRectF(rect.x() + xoff, rect.y() + yoff, width, height);
        // With variants 120 and 70 wide and a rectangle 100 wide, the first is passed over and the
        // second taken. The last one is taken whatever its size, and TextLongestVariant takes the
        // first.
        if (v + 1 < variants.size() && !(tf & Qt::TextLongestVariant) && !rect.contains(bounds))
            continue;
        // There is nothing to draw, but the bounds are still handed out below.
        if (variant.text.isEmpty())
            tf |= Qt::TextDontPrint;
        break;
    }

    if (boundingRect)
        *boundingRect = bounds;
    if (tf & Qt::TextDontPrint)
        return;
    // The painter's state is saved and clipped only when the text really leaves the rectangle.
    const bool clip = !dontClip && !rect.contains(bounds);
    if (clip) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Each line is aligned by its own advance, while the bounds used the widest line: in a
        // width of 100, a right-aligned line of 60 starts at 40. The line's own y comes from its
        // position in the layout.
        const qreal advance = line.horizontalAdvance();
        qreal lx = 0;
        if (tf & Qt::AlignRight)
            lx = rect.width() - advance;
        else if (tf & Qt::AlignHCenter)
            lx = (rect.width() - advance) * 0.5;
        line.draw(painter, QPointF(rect.x() + lx, rect.y() + yoff));
    }
    if (clip)
        painter->restore();
}

} // namespace zentrel
