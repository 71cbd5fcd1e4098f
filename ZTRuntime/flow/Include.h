// The include element: the script files named by its /file attributes, read when its
// /precondition expressions are all true; and IncludeFile, one script file read for a Script.
#pragma once

#include "model/Element.h"
#include "values/ScriptExpression.h"

#include <QList>
#include <QString>
#include <QVector>

namespace zentrel {

class Include;

class IncludeFile
{
public:
    // Without an owner the path and text are taken as given; an owner's file is read on first
    // use of text() and reports through the owner.
    IncludeFile(Include *owner, const QString &path, const QString &text = QString(),
                const QVector<int> &droppedLineFeeds = {});

    // The path with its inline expressions evaluated by the owner, computed once.
    QString path();
    // The file's decoded text without comments and the user manual; " " when unreadable.
    QString text();
    // The line feeds the stripping took out of text() (extractUserManual).
    const QVector<int> &droppedLineFeeds() const { return _droppedLineFeeds; }

private:
    Include *_owner;
    QString _givenPath;
    QString _resolvedPath;
    bool _pathResolved = false;
    QString _text;
    QVector<int> _droppedLineFeeds;
    bool _loaded = false;
};

class Include : public Element
{
public:
    // An unnamed include takes the Script's next generated name.
    explicit Include(const QString &name);
    ~Include() override;

    bool setAttribute(const AttributeCommand &command) override;
    // file with index i (from 0): the evaluated path of file i; not handled otherwise.
    bool getProperty(int propertyId, ScriptValue &value, int index) override;

    // Resolved against the current Script's current folder; false (nothing added) when the
    // Script has read that file already.
    bool addFile(const QString &path);
    bool preconditionsMet();
    const QList<IncludeFile *> &files() const { return _files; }

private:
    QList<IncludeFile *> _files;  // owned
    QList<ScriptExpression> _preconditions;
};

} // namespace zentrel
