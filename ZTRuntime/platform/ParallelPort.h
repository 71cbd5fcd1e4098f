// First form: port addresses and the driver are still missing; the driver never opens.
// The process-wide parallel-port object.
#pragma once

namespace zentrel {

class ParallelPort
{
public:
    // The constructor makes the object the instance (driver closed); the destructor clears it.
    ParallelPort();
    virtual ~ParallelPort();
    ParallelPort(const ParallelPort &) = delete;
    ParallelPort &operator=(const ParallelPort &) = delete;

    static ParallelPort *instance();

    virtual bool openDriver() { return false; }
    virtual void closeDriver() {}
};

} // namespace zentrel
