// The one place the element folders' tables are registered into the element factory. This object
// is linked into every program on its own (ZTRuntime/CMakeLists.txt), not taken from the archive,
// so that the linker cannot drop it though nothing calls into it.
#include "data/DataElementTypes.h"
#include "flow/FlowElementTypes.h"
#include "questions/QuestionElementTypes.h"
#include "stimuli/StimulusElementTypes.h"

namespace zentrel {
namespace {

// Before main: the tables are plain rows and the factory's table is constant-initialised.
[[maybe_unused]] const bool s_registered = [] {
    registerFlowElementTypes();
    registerStimulusElementTypes();
    registerQuestionElementTypes();
    registerDataElementTypes();
    registerBuiltInObjects();
    return true;
}();

} // namespace
} // namespace zentrel
