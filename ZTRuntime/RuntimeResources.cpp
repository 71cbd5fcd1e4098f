#include "RuntimeResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope.
static void initializeImageResources() { Q_INIT_RESOURCE(images); }

namespace zentrel {

void initializeRuntimeResources()
{
    static const bool done = [] {
        initializeImageResources();
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace zentrel
