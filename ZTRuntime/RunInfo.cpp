/*
 * Holds the current run information in a function-local static, built on first use and null until
 * setCurrent is called.
 */
#include "RunInfo.h"

namespace zentrel {

namespace {
QSharedPointer<RunInfo> &currentInfo()
{
    static QSharedPointer<RunInfo> info;
    return info;
}
} // namespace

QSharedPointer<RunInfo> RunInfo::current() { return currentInfo(); }

void RunInfo::setCurrent(const QSharedPointer<RunInfo> &info) { currentInfo() = info; }

} // namespace zentrel
