// A window of a file (a start offset and a largest length) that reads like a file of its own,
// so that one part of a large upload is sent without copying it.
#pragma once

#include <QFile>

namespace zentrel {

class ZTUploadFileChunk : public QFile
{
    Q_OBJECT
public:
    ZTUploadFileChunk(const QString &fileName, qint64 startOffset, qint64 maxLength, QObject *parent = nullptr);

    bool open(OpenMode mode) override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;

private:
    qint64 _startOffset;
    qint64 _maxLen;
};

} // namespace zentrel
