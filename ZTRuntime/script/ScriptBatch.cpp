// Batch scripts: each selected script file runs as a child Script of its own, one after another,
// and the process is put back between two of them.
#include "script/Script.h"

#include "flow/Batch.h"
#include "net/Path.h"
#include "net/ResultsManager.h"
#include "script/ScriptLoad.h"
#include "script/SharedRunState.h"
#include "flow/Values.h"

namespace zentrel {

bool isInScriptChain(const Script *script, const QString &path)
{
    if (isActiveScriptFile(path))
        return true;
    const QString key = Path::fileIdentityKey(path);
    for (; script; script = script->parentScript()) {
        if (!script->fullPath().isEmpty() && Path::fileIdentityKey(script->fullPath()) == key)
            return true;
    }
    return false;
}

bool Script::runBatch()
{
    if (!prepareCaptures()) {
        _currentBatch = nullptr;
        return false;
    }
    bool stop = false;
    const QList<Batch *> batches = _runnableBatches;
    for (Batch *batch : batches) {
        _currentBatch = batch;
        while (!stop) {
            const QString path = batch->selectNextScript();
            if (path.isEmpty())
                break;
            const QString resolved = Path::resolvePath(path, _currentFolder);
            if (resolved.isEmpty()) {
                _currentBatch = nullptr;
                return false;
            }
            if (isInScriptChain(this, resolved)) {
                batch->reportErrorText(QStringLiteral("Re-entering file '%1' in batch.").arg(resolved));
                _currentBatch = nullptr;
                return false;
            }
            batch->setCurrentScript(Path::getFileName(path));
            batch->fireOnScriptBegin();
            auto *child = new Script;  // current until deleted below, with this Script as parent
            RunArguments arguments = _arguments;
            // The resolved path: a relative one would otherwise be read against the process's
            // working folder.
            arguments.scriptUrl = resolved;
            const bool loaded = child->load(arguments, _parameters, _values);
            if (!loaded) {
                delete child;
                _currentBatch = nullptr;
                return false;
            }
            const bool childAbortAll = child->abortAll();
            stop = childAbortAll || child->abortBatch();
            delete child;
            // An abort-all ends every batch up the chain and the run's outcome says so.
            if (childAbortAll)
                _runState.setAbortAll(true);
            clearRunState(this);
            batch->fireOnScriptEnd();
        }
    }
    ResultsManager *results = ResultsManager::instance();
    const bool result = results ? results->processResults(_parent != nullptr) : true;
    _currentBatch = nullptr;
    return result;
}

} // namespace zentrel
