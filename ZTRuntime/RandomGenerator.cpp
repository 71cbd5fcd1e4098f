/*
 * Picks the seed for a new engine: from the random device or, once a base is set, repeatably from
 * that base and a creation counter.
 */
#include "RandomGenerator.h"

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

void RandomGenerator::setSeedBaseForTesting(quint32 base)
{
    seedBase = base;
    // Restarting the ordinal makes the same creation order yield the same seeds.
    creationOrdinal = 0;
    seedBaseSet = true;
}

void RandomGenerator::clearSeedBaseForTesting() { seedBaseSet = false; }

} // namespace zentrel
