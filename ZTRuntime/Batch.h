// First form: selecting by the script list's mode, group selection and running the
// /onscriptbegin and /onscriptend expressions are still missing; the files run in the order they
// were added.
// The batch element: names the script files that run one after another as child scripts.
#pragma once

#include "Element.h"
#include "Script.h"
#include "ZTKeywords.h"

#include <QStringList>

namespace zentrel {

class List;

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
    // The numbers and the total of /groups, /sessions or /subjects («(n of m)»), whichever came
    // last, and how a participant is assigned to them (-1 until set).
    const QList<int> &groupNumbers() const { return _groupNumbers; }
    int groupCount() const { return _groupCount; }
    int groupAssignment() const { return _groupAssignment; }
    // The list that /selectionmode sets up for the batch's scripts; null without the attribute.
    List *scriptOrder() const { return _scriptOrder; }

private:
    QStringList _folders;
    QList<int> _groupNumbers;
    int _groupCount = 0;
    int _groupAssignment = -1;
    List *_scriptOrder = nullptr;  // owned by the script
    QList<ScriptExpression> _onScriptBegin;
    QList<ScriptExpression> _onScriptEnd;
    QStringList _files;
    int _next = 0;
    QString _currentScript;
};

} // namespace zentrel
