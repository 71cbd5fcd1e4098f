// A 32-bit Mersenne Twister seeded once, at construction, from the system's random device.
#pragma once

#include <QtGlobal>

#include <random>

namespace zentrel {

class RandomGenerator
{
public:
    RandomGenerator();

    quint32 operator()() { return _engine(); }
    // Uniform in [low, high], both inclusive.
    qint64 uniform(qint64 low, qint64 high)
    {
        return std::uniform_int_distribution<qint64>(low, high)(_engine);
    }
    // Uniform in [0, n), unbiased; 0 without a draw for n <= 0, so an empty range cannot fail.
    quint32 uniformBelow(qint64 n);
    // Uniform in [0, 32767]: the draw that counters take modulo their item count.
    int draw15() { return int(_engine() >> 17); }
    // Uniform in [0, 1), from two 32-bit outputs.
    double canonical() { return std::generate_canonical<double, 53>(_engine); }
    std::mt19937 &engine() { return _engine; }

    // Tests only: every generator made from now on is seeded from the base and its creation
    // ordinal, which this call restarts at 0, so a run of draws repeats exactly.
    static void setSeedBaseForTesting(quint32 base);
    // Back to one draw of the random device per generator.
    static void clearSeedBaseForTesting();
    // At the start of each run: with ZTRANDOMSEED set (a decimal 32-bit number) that number
    // becomes the seed base and the log says so; with a base set either way, the creation
    // ordinals count again from 0, so that a run's draws repeat from run to run.
    static void beginRun();

private:
    std::mt19937 _engine;
};

} // namespace zentrel
