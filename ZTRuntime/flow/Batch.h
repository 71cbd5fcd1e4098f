// The batch element: names the script files that run one after another as child scripts, the
// order they run in, the groups it applies to, and handlers around each script.
#pragma once

#include "model/Element.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include <QList>
#include <QStringList>

namespace zentrel {

class List;

class Batch : public Element
{
public:
    // One file of the batch: only the path is used.
    struct FileEntry {
        QString path;
        QString auxiliary;
    };

    // An unnamed batch takes the Script's next generated name.
    explicit Batch(const QString &name);

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    // Resolves the path against the script's folder and appends it, unless it names a script
    // loaded at this moment (reported; false).
    bool addFile(const QString &auxiliary, const QString &path);
    // The next path as written in the file list, or an empty text when none is selected.
    virtual QString selectNextScript();
    virtual bool hasScriptsLeft() const;
    void setCurrentScript(const QString &fileName) { _currentScript = fileName; }
    QString currentScript() const { return _currentScript; }
    virtual void fireOnScriptBegin();
    virtual void fireOnScriptEnd();
    virtual void assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId,
                             int randomNumber);
    virtual bool isSelectedForGroup() const;

    QStringList files() const;
    const QList<FileEntry> &fileEntries() const { return _files; }
    const QStringList &folders() const { return _folders; }
    // The numbers and the total of /groups, /sessions or /subjects («(n of m)»), whichever came
    // last, and how a participant is assigned to them (-1 until set).
    const QList<int> &groupNumbers() const { return _groupNumbers; }
    int groupCount() const { return _groupCount; }
    int groupAssignment() const { return _groupAssignment; }
    int currentGroupNumber() const { return _currentGroupNumber; }
    // The selector over the file indexes; sequence unless /selectionmode says otherwise.
    List *scriptOrder() const { return _scriptOrder; }

private:
    static void runHandlers(const QList<ScriptExpression> &handlers);

    QStringList _folders;
    QList<int> _groupNumbers;
    int _groupCount = 0;
    int _groupAssignment = -1;
    int _currentGroupNumber = 0;
    List *_scriptOrder = nullptr;  // owned by the script
    QList<ScriptExpression> _onScriptBegin;
    QList<ScriptExpression> _onScriptEnd;
    QList<FileEntry> _files;
    QString _currentScript;
};

} // namespace zentrel
