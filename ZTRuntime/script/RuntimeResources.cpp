#include "script/RuntimeResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE names a function of the global namespace.
static void initializeShaderResources() { Q_INIT_RESOURCE(shaders); }
static void initializeImageResources() { Q_INIT_RESOURCE(images); }

namespace zentrel {

void initializeRuntimeResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        initializeShaderResources();
        initializeImageResources();
    });
}

} // namespace zentrel
