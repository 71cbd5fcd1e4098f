// First form: the selection modes, group selection and running the /onscriptbegin and
// /onscriptend expressions are still missing; the files run in the order they were added.
// The batch element: names the script files that run one after another as child scripts.
#pragma once

#include "Element.h"
#include "Script.h"
#include "ZTKeywords.h"

#include <QStringList>

namespace zentrel {

class Batch : public Element
{
public:
    // An unnamed batch takes the Script's next generated name.
    explicit Batch(const QString &name) : Element(IT_BATCH, name.isEmpty() ? nextBatchName() : name) {}

    bool setAttribute(const AttributeCommand &command) override;

    // Resolves the path against the script's folder and appends it.
    void addFile(const QString &scriptFolder, const QString &path);
    // The next path, or an empty text when the selection is used up.
    virtual QString selectNextScript();
    virtual bool hasScriptsLeft() const { return _next < _files.size(); }
    void setCurrentScript(const QString &fileName) { _currentScript = fileName; }
    QString currentScript() const { return _currentScript; }
    virtual void fireOnScriptBegin() {}
    virtual void fireOnScriptEnd() {}
    virtual void assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId,
                             int groupAssignmentCode);
    virtual bool isSelectedForGroup() const { return true; }

    const QStringList &files() const { return _files; }
    const QStringList &folders() const { return _folders; }
    const QList<int> &subjects() const { return _subjects; }
    int subjectTotal() const { return _subjectTotal; }

private:
    QStringList _folders;
    QList<int> _subjects;
    int _subjectTotal = 0;
    QList<ScriptExpression> _onScriptBegin;
    QList<ScriptExpression> _onScriptEnd;
    QStringList _files;
    int _next = 0;
    QString _currentScript;
};

} // namespace zentrel
