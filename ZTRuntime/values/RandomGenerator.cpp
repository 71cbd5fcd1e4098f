/*
 * Seeds generators either from the random device or, once a base is set, from that base and a
 * running ordinal. The base, ordinal and flag are shared by the whole process, so repeatable draws
 * need generators created in the same order.
 */
#include "values/RandomGenerator.h"

#include "script/Logger.h"

#include <QString>

#include <atomic>

namespace zentrel {

namespace {

std::atomic<bool> seedBaseSet{false};
std::atomic<quint32> seedBase{0};
std::atomic<quint32> creationOrdinal{0};

quint32 nextSeed()
{
    if (!seedBaseSet.load())
        return std::random_device()();
    std::seed_seq sequence{seedBase.load(), creationOrdinal.fetch_add(1)};
    quint32 seed = 0;
    sequence.generate(&seed, &seed + 1);
    return seed;
}

} // namespace

RandomGenerator::RandomGenerator() : _engine(nextSeed()) {}

quint32 RandomGenerator::uniformBelow(qint64 n)
{
    if (n <= 0)
        return 0;
    // Capped at 2^32 so that the top fits 32 bits: 6 gives 0 to 5.
    const quint32 top = quint32(qMin<qint64>(n, qint64(1) << 32) - 1);
    return std::uniform_int_distribution<quint32>(0, top)(_engine);
}

void RandomGenerator::setSeedBaseForTesting(quint32 base)
{
    seedBase = base;
    creationOrdinal = 0;
    // Set last, so a thread that sees the flag also sees the new base.
    seedBaseSet = true;
}

void RandomGenerator::clearSeedBaseForTesting() { seedBaseSet = false; }

void RandomGenerator::beginRun()
{
    bool ok = false;
    const qulonglong base = qgetenv("ZTRANDOMSEED").trimmed().toULongLong(&ok, 10);
    if (ok && base <= 0xffffffffULL) {
        setSeedBaseForTesting(quint32(base));
        if (Logger *logger = Logger::instance())
            logger->log(QStringLiteral("Random seed fixed: %1").arg(base));
        return;
    }
    if (seedBaseSet.load())
        creationOrdinal = 0;
}

} // namespace zentrel
