// The two scans that cut a script text into elements: the next opening tag of an element type,
// and the close tag that matches it. Positions as in AttributeSyntax.h (-1 means none).
#pragma once

#include <QString>
#include <QVector>

namespace zentrel {

// The position behind the tag's '>', or -1. type is -1 when no type keyword was found; a tag
// without any '>' behind it ends the scan with -1 but keeps the type found.
int findElementOpenTag(const QString &text, int start, int &type, QString &name);
// The position of the close tag's '>', or -1; tagStart receives its '<' (-1 when not found).
// An opening tag of the same type before the close tag counts as no close tag.
int findElementCloseTag(const QString &text, int start, int type, int &tagStart);

// The line (from 1) of a position in a text, counting also the line feeds that were taken out
// of it before each position (as the comment and manual stripping records them); cheap when the
// positions asked for ascend, as a scan's do. The text must outlive it.
class TextLines
{
public:
    explicit TextLines(const QString &text, const QVector<int> &droppedLineFeeds = {})
        : _text(text), _dropped(droppedLineFeeds)
    {
    }
    int lineAt(int position);

private:
    const QString &_text;
    QVector<int> _dropped;
    int _counted = 0;
    int _line = 1;
};

} // namespace zentrel
