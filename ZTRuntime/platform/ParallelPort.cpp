#include "platform/ParallelPort.h"

#include <QFileInfo>
#include <QString>

namespace zentrel {

namespace {

ParallelPort *s_parallelPort = nullptr;

struct PortTable {
    quint16 address[ParallelPort::kPortCount] = {};
    bool registered[ParallelPort::kPortCount] = {};
};

PortTable &ports()
{
    static PortTable table;
    return table;
}

bool inTable(int n) { return n >= 1 && n <= ParallelPort::kPortCount; }

} // namespace

ParallelPort::ParallelPort() { s_parallelPort = this; }

ParallelPort::~ParallelPort()
{
    if (s_parallelPort == this)
        s_parallelPort = nullptr;
}

ParallelPort *ParallelPort::instance() { return s_parallelPort; }

int ParallelPort::findFirstPort()
{
    for (int n = 1; n <= kPortCount; ++n) {
        if (isInputBitSet(n))
            return n;
    }
    return 0;
}

bool ParallelPort::isInputBitSet(int n)
{
    return inTable(n) && QFileInfo::exists(QStringLiteral("/dev/parport%1").arg(n - 1));
}

void ParallelPort::registerPortAddress(int n, bool input)
{
    Q_UNUSED(input)
    if (inTable(n))
        ports().registered[n - 1] = true;
}

void ParallelPort::setPortAddress(int n, quint32 address)
{
    if (inTable(n))
        ports().address[n - 1] = quint16(address & 0xffffu);
}

quint16 ParallelPort::portAddress(int n) { return inTable(n) ? ports().address[n - 1] : 0; }

bool ParallelPort::isRegistered(int n) { return inTable(n) && ports().registered[n - 1]; }

} // namespace zentrel
