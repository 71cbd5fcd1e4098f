// The writer of one data file (trial rows, summary, stream, gaze, survey and audit files): names
// and places it, validates and appends to an existing local file, holds the header back until
// the first row, buffers encrypted and remote files (an encrypted local file also grows on disk
// row by row), and hands a finished remote file to the results manager. Owners build the lines;
// every line ends in "\r\n".
#pragma once

#include "data/Encryption.h"
#include "script/Notification.h"
#include "data/ZTDataFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

namespace zentrel {

class PropertyBag;

// What data file names and places are made of, taken from the current Script.
struct DataFileRun {
    QString subject;         // the subject id without the characters file names may not hold
    QString start;           // "yyyy-MM-dd-HH-mm-ss-zzz"
    QString scriptPath;
    QString scriptFolder;
    QString scriptFileName;
    QString dataUrl;
    bool legacyScript = false;
    QStringList *targets = nullptr;  // the data file targets opened during the run

    static DataFileRun current();
};

class DataFile
{
public:
    DataFile(PropertyBag *owner, bool encrypt, const QString &passPhrase, bool separateFiles, bool audit);
    ~DataFile();
    DataFile(const DataFile &) = delete;
    DataFile &operator=(const DataFile &) = delete;

    // fileSetting: the owner's /file (may be empty); fileTag: "raw", "summary", "stream", "gaze",
    // "survey" or "audit"; folderName: "data", "stream", "eyetracker" or "audit"; name: the
    // survey's name, else empty. Names the file; nothing on disk is touched.
    bool open(const QString &fileSetting, const QString &fileTag, const QString &folderName, const QString &name);
    bool open(const DataFileRun &run, const QString &fileSetting, const QString &fileTag,
              const QString &folderName, const QString &name);
    bool write(const QString &text, bool isData);
    bool flush();
    // The bytes already in the file ahead of this run's text (a valid existing file), plus what
    // a buffered file holds: owners write the header only when it is 0.
    qint64 existingSize();
    QString extension() const;

    QString path() const { return _path; }
    QString fileName() const { return _fileName; }
    QString baseName() const { return _baseName; }
    bool hasData() const { return _hasData; }
    int pathKind() const { return _pathKind; }
    QString folder() const { return _folder; }
    QString pendingName() const;
    QString temporaryFilePath() const;
    ZTDataFilePointer pendingResult() const { return _pendingResult; }

private:
    bool isDirect() const { return _pathKind == 1 && !_encrypt; }
    bool openLocal();
    void closeLocal();
    bool moveAside(const QString &path);
    bool openTemporary();
    void closeTemporary();
    void removeTemporary();
    bool writeBytes(const QByteArray &bytes);
    bool writeWhole(const QByteArray &bytes);
    bool flushRemote(const QByteArray &bytes);
    void growEncryptedLocal();
    bool loadExistingEncrypted();
    void postFileNotifications(NotificationType type, const QString &text) const;
    void log(const QString &text) const;

    PropertyBag *_owner;
    QString _path;
    QString _fileName;
    QString _baseName;
    QString _scriptBaseName;
    QString _folder;
    QByteArray _buffer;  // the whole text of a buffered file, as UTF-8
    int _pathKind = 0;
    bool _encrypt;
    bool _separateFiles;
    bool _audit;
    QString _passPhrase;
    bool _hasData = false;
    bool _temporary = false;
    QString _heldHeader;
    QFile _file;
    qint64 _openSize = 0;
    qint64 _written = 0;
    ZTDataFilePointer _pendingResult;

    QString _start;
    bool _legacyScript = false;
    bool _webMode = false;
    // The local name of the temporary copy and pending body, chosen once per run.
    mutable QString _pendingName;
    // The temporary copy is the RC4 ciphertext of its text, one keystream from its first byte,
    // so that it is always a prefix of the final file; _copyBytes counts what it holds.
    std::optional<Rc4> _copyCipher;
    qint64 _copyBytes = 0;
    bool _copyStarted = false;
    // An encrypted local file found valid: its decrypted text stays ahead of this run's rows.
    std::optional<QByteArray> _existingText;
    // An encrypted local file on disk: the keystream at its end and how much of _buffer it holds.
    std::optional<Rc4> _localCipher;
    qint64 _bufferInFile = 0;
    bool _growthStopped = false;
};

} // namespace zentrel
