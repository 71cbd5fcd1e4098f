// Asks the schema registry from the destructor of a static object that was built before it, so
// the question comes after the registry is gone. Prints the answers before and after.
#include "model/ZTSchemaRegistry.h"

#include <cstdio>

namespace {

struct LateQuestion {
    ~LateQuestion()
    {
        std::printf("%d\n", zentrel::ZTSchemaRegistry::typeIdForName(QStringLiteral("trial")));
        std::fflush(stdout);
    }
};

} // namespace

int main()
{
    static LateQuestion question;  // constructed first, so destroyed after the registry
    std::printf("%d\n", zentrel::ZTSchemaRegistry::typeIdForName(QStringLiteral("trial")));
    std::fflush(stdout);
    return 0;
}
