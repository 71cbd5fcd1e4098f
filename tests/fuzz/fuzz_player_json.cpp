// libFuzzer target for the player's JSON files: a test record, and a pending result's state
// file with the player's own object, each read from a file as the player reads them.
#include "ZTPDataManager.h"
#include "ZTPTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace zentrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("record.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ZTPTest test;
    if (test.load(path)) {
        // A record that loads names its cache and answers its finish page.
        if (test.cacheName().isEmpty() || test.runHistory().isEmpty())
            std::abort();
        (void)test.finalFinishPage(QStringLiteral("g"), QStringLiteral("s"), QStringLiteral("x"));
        (void)test.data(test.index(0, 0));
    }
    ZTPDataManager::DataFile state;
    if (state.load(path)) {
        if (state.attempts.size() < state.chunkStates().size())
            std::abort();
        (void)state.logText(true);
        (void)state.nextPendingChunk();
    }
    return 0;
}
