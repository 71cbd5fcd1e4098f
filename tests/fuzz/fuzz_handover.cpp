// libFuzzer target for the single-instance hand-over: the bytes a second start writes, read in
// two pieces through a data-stream transaction, then taken as a command line.
#include "ZTPApplication.h"

#include <QBuffer>
#include <QDataStream>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace zentrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QByteArray arrived;
    QBuffer buffer(&arrived);
    buffer.open(QIODevice::ReadWrite);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_5_6);
    const int split = size > 0 ? int(data[0]) % int(size) : 0;
    QStringList list;
    bool whole = false;
    for (const QByteArray &piece : {bytes.left(split), bytes.mid(split)}) {
        const qint64 at = buffer.pos();
        buffer.seek(buffer.size());
        buffer.write(piece);
        buffer.seek(at);
        const int read = ZTPApplication::readHandOver(stream, list);
        if (read < 0)
            return 0;
        if (read > 0) {
            whole = true;
            break;
        }
    }
    if (whole) {
        // What a whole message says can be written again to the same bytes.
        QByteArray again;
        QDataStream out(&again, QIODevice::WriteOnly);
        out << list;
        if (!bytes.startsWith(again))
            std::abort();
        (void)ZTPApplication::parseCommandLine(list);
    }
    return 0;
}
