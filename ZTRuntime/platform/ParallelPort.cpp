#include "platform/ParallelPort.h"

namespace zentrel {

namespace {

ParallelPort *s_instance = nullptr;

} // namespace

ParallelPort::ParallelPort() { s_instance = this; }

ParallelPort::~ParallelPort()
{
    if (s_instance == this)
        s_instance = nullptr;
}

ParallelPort *ParallelPort::instance() { return s_instance; }

} // namespace zentrel
