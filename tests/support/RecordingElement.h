// A small Element that records the commands it is handed and how often it is destroyed; ids in
// `handled` are accepted, every other command goes to the base class (errors 13 and 14).
#pragma once

#include "model/Element.h"
#include "script/Notification.h"

#include <QList>
#include <QSet>
#include <QStringList>

class RecordingElement : public zentrel::Element
{
public:
    RecordingElement(int type, const QString &name) : Element(type, name) {}
    RecordingElement(int type, zentrel::PropertyBag *parent, const QString &name, bool owned)
        : Element(type, parent, name, owned)
    {
    }
    ~RecordingElement() override { ++destroyedCount(); }

    bool setAttribute(const zentrel::AttributeCommand &command) override
    {
        applied << command;
        if (handled.contains(command.id))
            return true;
        return Element::setAttribute(command);
    }
    void applyDefaults() override { ++defaultsApplied; }

    // Commands as "name=value" in the order they were applied.
    QStringList appliedNames() const
    {
        QStringList names;
        for (const zentrel::AttributeCommand &command : applied)
            names << command.name;
        return names;
    }

    static int &destroyedCount()
    {
        static int count = 0;
        return count;
    }

    QList<zentrel::AttributeCommand> applied;
    QSet<int> handled;
    int defaultsApplied = 0;
};

// The codes and first arguments of the messages an element collected while its Script builds.
inline QStringList messagesOf(const zentrel::PropertyBag &element)
{
    QStringList texts;
    for (const zentrel::NotificationRef &n : element.notifications())
        texts << QStringLiteral("%1:%2").arg(n->code()).arg(n->text());
    return texts;
}
