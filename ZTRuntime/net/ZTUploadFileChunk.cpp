/*
 * Reads one part of a file as a whole device: callers see positions from 0, and each call shifts
 * them by the start offset before or after asking QFile.
 */
#include "net/ZTUploadFileChunk.h"

#include <QDebug>

namespace zentrel {

ZTUploadFileChunk::ZTUploadFileChunk(const QString &fileName, qint64 startOffset, qint64 maxLength,
                                     QObject *parent)
    : QFile(fileName, parent), _startOffset(startOffset), _maxLen(maxLength)
{
}

bool ZTUploadFileChunk::open(OpenMode mode)
{
    if (!QFile::open(mode))
        return false;
    // The base seek takes a file position; the override would add the offset twice.
    const bool ok = QFile::seek(_startOffset);
    if (!ok)
        qWarning().noquote() << QStringLiteral("Failed to seek to the start of an upload part of '%1': %2")
                                    .arg(fileName(), errorString());
    return ok;
}

qint64 ZTUploadFileChunk::pos() const { return QFile::pos() - _startOffset; }

qint64 ZTUploadFileChunk::size() const
{
    // With start 8 and length 4, a 10-byte file gives 2, a 20-byte file 4.
    const qint64 fileSize = QFile::size();
    return fileSize < _startOffset + _maxLen ? fileSize - _startOffset : _maxLen;
}

bool ZTUploadFileChunk::seek(qint64 pos) { return QFile::seek(pos + _startOffset); }

bool ZTUploadFileChunk::atEnd() const { return QFile::atEnd() || pos() >= size(); }

} // namespace zentrel
