// A script built from script text through the real loader: the text is written to a file of
// its own, read, given its built-in objects and built. Events are found by name.
#pragma once

#include "flow/Event.h"
#include "net/Path.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A script built from text in a file of its own, as the loader reads it.
class BuiltScript
{
public:
    explicit BuiltScript(const char *text)
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("main.ztx"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        zentrel::clearRootScriptPath();
        QString read;
        EXPECT_TRUE(zentrel::Path::readScriptText(read, path, QString()));
        script.setScriptPath(path);
        script.createBuiltInObjects();
        built = script.build(path, read);
    }

    zentrel::Event *event(const char *name)
    {
        const QString key = QString::fromLatin1(name);
        if (zentrel::Element *trial = script.trialIndex().value(key, nullptr))
            return dynamic_cast<zentrel::Event *>(trial);
        return dynamic_cast<zentrel::Event *>(script.blockIndex().value(key, nullptr));
    }

    QStringList texts(zentrel::NotificationType type) const
    {
        QStringList texts;
        for (const zentrel::NotificationRef &n : recorder.all()) {
            if (n->type() == type)
                texts << n->text();
        }
        return texts;
    }
    QStringList errors() const { return texts(zentrel::NotificationType::ScriptError); }

    NotificationRecorder recorder;
    QTemporaryDir dir;
    zentrel::Script script;
    bool built = false;
};

