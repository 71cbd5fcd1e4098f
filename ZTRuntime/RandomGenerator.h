// A 32-bit Mersenne Twister seeded once, at construction, from the system's random device.
#pragma once

#include <QtGlobal>

#include <random>

namespace zentrel {

class RandomGenerator
{
public:
    RandomGenerator() : _engine(std::random_device()()) {}

    quint32 operator()() { return _engine(); }
    // Uniform in [low, high], both inclusive.
    qint64 uniform(qint64 low, qint64 high)
    {
        return std::uniform_int_distribution<qint64>(low, high)(_engine);
    }
    std::mt19937 &engine() { return _engine; }

private:
    std::mt19937 _engine;
};

} // namespace zentrel
// First form: the selection draws are still missing.
