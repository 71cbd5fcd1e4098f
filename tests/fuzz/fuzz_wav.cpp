// libFuzzer target for WAV headers: readHeader over the bytes in memory, then map over the same
// bytes written to a cache file. Whatever is accepted must describe data inside the image.
#include "media/WavFile.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace zentrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        WavFile wav;
        wav.setData(bytes);
        wav.open(QIODevice::ReadOnly);
        if (wav.readHeader() && qint64(wav.dataOffset()) + wav.dataSize() != bytes.size())
            std::abort();
    }
    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz_wav_%1.pcmap").arg(::getpid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    // create names the backing file; map then reads it from disk.
    WavFile mapped;
    if (mapped.create(pcm16Format(44100, 2), path) && mapped.map(nullptr)) {
        if (qint64(mapped.dataOffset()) + mapped.dataSize() != bytes.size())
            std::abort();
        (void)mapped.buffer().mid(int(mapped.dataOffset())).size();
    }
    mapped.close();
    return 0;
}
