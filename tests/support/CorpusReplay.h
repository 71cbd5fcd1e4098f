// Replays a fuzz corpus in the normal build: every file must pass through the fuzz target's
// checks without a crash, leak or undefined behaviour, and leave no Script current.
#pragma once

#include "script/Notification.h"
#include "script/Script.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

inline void replayCorpus(const QString &folder, int minimumFiles, int (*target)(const uint8_t *, size_t))
{
    const QDir corpus(folder);
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), minimumFiles);
    const bool quiet = zentrel::isQuietMode();
    for (const QString &name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(target(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
        EXPECT_EQ(zentrel::Script::current(), nullptr);
    }
    zentrel::setQuietMode(quiet);
}
