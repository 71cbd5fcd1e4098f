/*
 * Takes widget metrics from the Fusion style and adds a DPI-scaled length to the slider and
 * indicator metrics in its table, passing other metrics through unchanged.
 */
#include "app/ZTWindowsStyle.h"

#include "app/QtUtil.h"

#include <QDebug>
#include <QMetaEnum>
#include <QStyleOption>

namespace zentrel {

namespace {

struct Bump
{
    QStyle::PixelMetric metric;
    double length;
};

// Lengths are given before DPI scaling; pixelMetric uses the first entry that matches.
const Bump kBumps[] = {
    {QStyle::PM_SliderThickness, 6},          {QStyle::PM_SliderLength, 7},
    {QStyle::PM_IndicatorWidth, 6},           {QStyle::PM_IndicatorHeight, 6},
    {QStyle::PM_ExclusiveIndicatorWidth, 6}, {QStyle::PM_ExclusiveIndicatorHeight, 6},
};

} // namespace

ZTWindowsStyle::ZTWindowsStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

int ZTWindowsStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    for (const Bump &bump : kBumps) {
        if (bump.metric != metric)
            continue;
        const double sizeBump = dpiScaledF(bump.length);
        qDebug() << "ZTWindowsStyle::pixelMetric(" << QMetaEnum::fromType<QStyle::PixelMetric>().valueToKey(metric)
                 << ") rect=" << (option ? option->rect : QRect()) << " widget=" << widget << " pixMet=" << base
                 << " sizeBump=" << sizeBump;
        // The sum is cut to a whole pixel: a base of 13 with a scaled bump of 7.5 gives 20.
        return int(base + sizeBump);
    }
    return base;
}

} // namespace zentrel
