// The teardown of a Script's elements and the shutdown of its run.
#include "script/SharedRunState.h"

#include "flow/Batch.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "model/Element.h"
#include "values/ExpressionParser.h"
#include "flow/Expressions.h"
#include "data/EyeTrackerEngine.h"
#include "input/Joystick.h"
#include "input/Mouse.h"
#include "script/Script.h"
#include "script/ScriptSupport.h"
#include "flow/Values.h"
#include "flow/ZentrelElement.h"
#include "platform/Computer.h"
#include "net/ZTNetwork.h"

namespace zentrel {

void Script::shutdownRun()
{
    if (ZTNetwork *network = ZTNetwork::instance()) {
        network->abortPending();
        network->waitForPending();
    }
    teardown();
    shutdownSharedState();
}

void Script::forgetSingleton(const Element *element)
{
    if (static_cast<const Element *>(_defaults) == element)
        _defaults = nullptr;
    if (static_cast<const Element *>(_eyeTracker) == element)
        _eyeTracker = nullptr;
    if (_parameters == element)
        _parameters = nullptr;
    if (_values == element)
        _values = nullptr;
    for (int i = _runnableBatches.size() - 1; i >= 0; --i) {
        if (static_cast<const Element *>(_runnableBatches.at(i)) == element)
            _runnableBatches.removeAt(i);
    }
    if (static_cast<const Element *>(_currentBatch) == element)
        _currentBatch = nullptr;
}

void Script::teardown()
{
    _currentElement = nullptr;
    _currentAttributeName.clear();
    // The colour setting may be an expression of an element about to go.
    _screenColor = ColorExpression(_screenColor.color());
    // A reply that comes after this point would find nothing of the script.
    if (ZTNetwork *network = ZTNetwork::instance())
        network->abortPending();
    // The singletons first, in this order; each destructor takes the element out of the tables.
    Element *const singletons[] = {_parameters, _values, _expressions, _data, _defaults, _eyeTracker, _instruct,
                                   _monkey};
    for (Element *element : singletons) {
        if (element && ownsElement(element)) {
            unregisterElement(element);
            delete element;
        }
    }
    _parameters = _values = nullptr;
    _expressions = nullptr;
    _data = nullptr;
    _defaults = nullptr;
    _eyeTracker = nullptr;
    _instruct = _monkey = nullptr;
    _mouse.reset();
    _zentrelObject.reset();
    _joystick.reset();
    _computer.reset();
    // The next parse builds a fresh parser.
    ExpressionParser::destroyInstance();
    _dataFileTargets.clear();
    _recordingData = false;
    _currentBlock = _currentTrial = nullptr;
    releaseBuiltInObjects();
    clearIndexes();
    _objects.clear();
    // Every element this Script owns goes once; owned elements are owned by the Script too,
    // and the process-wide placeholders are not its own.
    deleteOwnedElements();
    deleteResponseValues();
    // After the elements that hold them.
    deleteExpressionNodes();
    _objects.insert(qualifiedName().toLower(), this);
    _includeCounter = _exptCounter = _batchCounter = 1;
}

} // namespace zentrel
