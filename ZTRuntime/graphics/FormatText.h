// The text formatter of plain-text drawing and measuring: lays text out like the painter's
// rectangle text, but lines are half the font's leading apart and sit on whole pixels (rounded
// down), so measured and drawn sizes agree with the system's own spacing.
#pragma once

#include <QRectF>
#include <QString>

class QFont;
class QPainter;
class QTextOption;

namespace zentrel {

// flags: Qt::TextFlag and alignment flags; option may be null, so may boundingRect. Without a
// painter nothing is drawn. tabArray holds tabArrayLength stops.
void formatText(const QFont &font, const QRectF &rect, int flags, const QTextOption *option,
                const QString &text, QRectF *boundingRect, int tabStopDistance, int *tabArray,
                int tabArrayLength, QPainter *painter);

} // namespace zentrel
