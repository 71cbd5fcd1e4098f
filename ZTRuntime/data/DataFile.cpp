/*
 * Names, writes and finishes one data file, by one of two routes: a plain local file takes each
 * row straight to disk, while encrypted and remote files gather their whole text in _buffer. open
 * must come first, as it settles the path kind, names and target; write then sends the rows on,
 * and flush turns the buffer into the final file or a stored upload. The single _file handle
 * serves the plain file, the growing encrypted file or the temporary copy, one at a time.
 * _openSize and _written follow whichever is open, so that closing a local file can check its
 * size.
 */
#include "data/DataFile.h"

#include "app/Environment.h"
#include "script/ErrorTable.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "model/PropertyBag.h"
#include "net/ResultsManager.h"
#include "script/Script.h"
#include "script/Util.h"
#include "platform/DurableFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace zentrel {

namespace {

// Every line written ends this way, so a file with another ending was cut short or changed, and is
// not appended to.
const char kCrLf[] = "\r\n";

// Gives the name of the state file that goes with a pending body. The dot of the extension becomes
// an underscore, so "a_raw.ztdat" gives "a_raw_ztdat.json" and bodies that differ in extension
// alone keep separate state files.
QString stateFileNameFor(const QString &tempName)
{
    // Either kind of slash may end the folder part. With neither present both searches give -1,
    // and mid(0) keeps the whole name.
    QString name = tempName.mid(qMax(tempName.lastIndexOf(QLatin1Char('/')), tempName.lastIndexOf(QLatin1Char('\\'))) + 1);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name + QStringLiteral(".json");
}

} // namespace

DataFileRun DataFileRun::current()
{
    DataFileRun run;
    Script *script = Script::current();
    // Without a script the texts stay empty and targets stays null, which makes open skip its
    // check for duplicate targets.
    if (!script)
        return run;
    run.subject = script->subjectId();
    run.start = script->startTimeText();
    run.scriptPath = script->fullPath();
    run.scriptFolder = Path::getDirectory(run.scriptPath);
    run.scriptFileName = script->fileName().isEmpty() ? Path::getFileName(run.scriptPath) : script->fileName();
    run.dataUrl = script->dataUrl();
    run.legacyScript = script->isLegacyScriptFile();
    // This points at the script's own list, to which open appends, so a run must not be kept
    // longer than its script.
    run.targets = &script->dataFileTargets();
    return run;
}

DataFile::DataFile(PropertyBag *owner, bool encrypt, const QString &passPhrase, bool separateFiles, bool audit)
    : _owner(owner), _encrypt(encrypt), _separateFiles(separateFiles), _audit(audit), _passPhrase(passPhrase)
{
}

// Only the handle is closed here. Text still in _buffer or _heldHeader is not written out, so
// owners call flush before they let go of the object.
DataFile::~DataFile()
{
    if (_temporary)
        closeTemporary();
    else
        closeLocal();
}

// The audit test comes first, so an audit file is a "log" whatever the script's age or the
// encryption. The legacy flag is taken from the run in open, so the answer holds only after that
// call.
QString DataFile::extension() const
{
    if (_audit)
        return QStringLiteral("log");
    if (_legacyScript)
        return _encrypt ? QStringLiteral("zen") : QStringLiteral("dat");
    return _encrypt ? QStringLiteral("ztdatc") : QStringLiteral("ztdat");
}

void DataFile::log(const QString &text) const
{
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

void DataFile::postFileNotifications(NotificationType type, const QString &text) const
{
    postNotification(Notification::createForElement(type, 0, text, _owner, QStringLiteral("file")));
}

bool DataFile::open(const QString &fileSetting, const QString &fileTag, const QString &folderName, const QString &name)
{
    return open(DataFileRun::current(), fileSetting, fileTag, folderName, name);
}

// Returns false for a local run whose setting is not a local path, and for a target already taken
// during the run. Opening the same target a second time counts as taken too, even from the same
// object.
bool DataFile::open(const DataFileRun &run, const QString &fileSetting, const QString &fileTag,
                    const QString &folderName, const QString &name)
{
    _webMode = isWebMode();
    _start = run.start;
    _legacyScript = run.legacyScript;
    // The pending name is built from _fileName, so one chosen for an earlier name must not live
    // on.
    _pendingName.clear();
    // The subject id comes straight from the script and goes into file names below, so it is
    // cleaned here.
    const QString subject = Path::removeInvalidFileNameChars(run.subject);
    QString target;
    if (!_webMode) {
        _pathKind = fileSetting.isEmpty() ? 1 : Path::getPathType(fileSetting);
        if (_pathKind != 1)
            return false;
        // A setting gives the base name only if it has an extension. Otherwise it can still place
        // the file, and the base comes from the given name or, failing that, the script's file.
        QString base = Path::hasExtension(fileSetting) ? Path::getBaseName(fileSetting) : QString();
        if (base.isEmpty())
            base = name.isEmpty() ? Path::getBaseName(run.scriptPath) : name;
        if (_separateFiles) {
            // With base "stroop", tag "raw", subject 7 and start S, the file is
            // "stroop_raw_7_S.ztdat" and the base name "stroop_7_S". One arg call with several
            // texts fills the places in a single pass, so a percent sign in a subject id is not
            // taken for a place marker.
            _baseName = QStringLiteral("%1_%2_%3").arg(base, subject, run.start);
            _fileName = QStringLiteral("%1_%2_%3_%4.%5").arg(base, fileTag, subject, run.start, extension());
        } else {
            // Neither subject nor start is in this name, so later runs find the same file and
            // append to it. That is why openLocal checks how an existing file ends.
            _baseName = base;
            _fileName = QStringLiteral("%1_%2.%3").arg(base, fileTag, extension());
        }
        // A full path keeps its own directory, a relative one with a directory goes below the
        // script's folder, and a bare name or an empty setting goes into folderName beside the
        // script.
        QString folder;
        if (!fileSetting.isEmpty() && Path::isFullPath(fileSetting))
            folder = Path::getDirectory(fileSetting);
        else if (!fileSetting.isEmpty() && Path::hasDirectory(fileSetting))
            folder = Path::joinPath(run.scriptFolder, Path::getLocalDirectory(fileSetting));
        else
            folder = Path::joinPath(run.scriptFolder, folderName);
        _path = Path::joinPath(folder, _fileName);
        target = _path;
    } else {
        _scriptBaseName = Path::getBaseName(run.scriptFileName);
        // A survey gets a folder of its own, such as "survey/mood", so the pending name built from
        // it can contain a slash.
        _folder = fileTag == QLatin1String("survey") ? QStringLiteral("survey/") + name : fileTag;
        const int dataKind = Path::getPathType(run.dataUrl);
        const int settingKind = Path::getPathType(fileSetting);
        // The script's data URL wins over the owner's setting. Names on this branch carry neither
        // subject nor start, unlike those on the branch below.
        if (dataKind >= 2 || settingKind >= 2) {
            _pathKind = dataKind >= 2 ? dataKind : settingKind;
            _path = dataKind >= 2 ? run.dataUrl : fileSetting;
            _baseName = name.isEmpty() ? _scriptBaseName : name;
            _fileName = QStringLiteral("%1_%2").arg(_baseName, fileTag);
        } else {
            // With no remote address given, the upload goes to the results manager's base URL.
            // Without a manager the path stays empty, and flushRemote later returns false.
            _pathKind = 3;
            _baseName = Path::hasExtension(fileSetting) ? Path::getBaseName(fileSetting) : QString();
            if (_baseName.isEmpty())
                _baseName = name.isEmpty() ? _scriptBaseName : name;
            _fileName = QStringLiteral("%1_%2_%3_%4").arg(_baseName, fileTag, subject, run.start);
            ResultsManager *results = ResultsManager::instance();
            _path = results ? results->baseUrl().toString() : QString();
        }
        target = _fileName;
    }
    // Two owners writing to one target would mix their rows, so each target is taken once per run.
    // Local files are compared by full path, remote ones by file name.
    if (run.targets) {
        if (run.targets->contains(target)) {
            const QString text = QStringLiteral("Script attempts to save different data files to the same path '%1'.").arg(target);
            if (_owner)
                _owner->reportErrorText(text);
            else
                postNotification(Notification::create(NotificationType::ScriptError, ErrNone, text));
            return false;
        }
        run.targets->append(target);
    }
    return true;
}

// Text that is not data waits in _heldHeader until the first row, so a run without rows makes no
// file. Once there is data, such text goes out at once. Empty text succeeds and changes nothing.
bool DataFile::write(const QString &text, bool isData)
{
    if (text.isEmpty())
        return true;
    if (isData) {
        _hasData = true;
    } else if (!_hasData) {
        _heldHeader += text;
        return true;
    }
    bool ok = true;
    if (isDirect()) {
        // The order matters: open, then header, then row. The header is cleared only once it is
        // written, so after a failed open the next row still brings it along.
        ok = (_file.isOpen() || openLocal())
          && (_heldHeader.isEmpty() || writeBytes(_heldHeader.toUtf8()));
        if (ok) {
            _heldHeader.clear();
            ok = writeBytes(text.toUtf8());
        }
    } else {
        // This must run before the text joins _buffer: a fresh copy is filled from _buffer on
        // opening, and bytes already added would then be written twice. Its result is not needed,
        // since _buffer holds the text even without a copy.
        openTemporary();
        if (!_heldHeader.isEmpty()) {
            const QByteArray header = _heldHeader.toUtf8();
            _buffer += header;
            if (_temporary && !writeBytes(header))
                ok = false;
            // Cleared even if the copy could not take it, as _buffer now holds the header and a
            // rewritten copy gets it from there.
            _heldHeader.clear();
        }
        const QByteArray bytes = text.toUtf8();
        _buffer += bytes;
        // After a failed header write the copy is closed, so the row is not tried. The next
        // openTemporary writes the whole buffer anew.
        if (ok && _temporary && !writeBytes(bytes))
            ok = false;
        if (_pathKind == 1 && _encrypt)
            growEncryptedLocal();
    }
    if (!ok)
        raiseError(ErrSaveDataFailed, _path);
    return ok;
}

// Writes to whichever file _file has open, and flushes so that a row does not linger in Qt's
// buffer. For an encrypted copy the cipher moves on by as many bytes as it is given, so calls must
// come in text order.
bool DataFile::writeBytes(const QByteArray &bytes)
{
    // The cipher works in place, so it gets a copy and the caller's plain text stays as it was.
    QByteArray out = bytes;
    const bool mirrored = _temporary && _copyCipher.has_value();
    if (mirrored)
        _copyCipher->apply(out.data(), out.size());
    if (_file.write(out) != out.size() || !_file.flush()) {
        reportFileError(_file, __LINE__, __FILE__);
        if (_temporary) {
            // No longer a prefix of the text: closed, and written anew by the next open.
            _copyBytes = -1;
            _file.close();
        }
        return false;
    }
    _written += out.size();
    if (_temporary)
        _copyBytes += out.size();
    return true;
}

// Opens the plain file for appending, but only after checking that it ends in a full line. An
// empty or new file passes, a bad one is renamed and a new one started, and if the renaming fails
// nothing is opened.
bool DataFile::openLocal()
{
    if (_temporary)
        closeTemporary();
    else
        closeLocal();
    if (!Path::makeDataDirectory(_path))
        return false;
    _file.setFileName(_path);
    // Reading is needed to look at the last two bytes, and Append puts each write at the end
    // wherever the check has moved the position.
    if (!_file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        reportFileError(_file, __LINE__, __FILE__);
        return false;
    }
    const qint64 size = _file.size();
    log(QStringLiteral("Opened DataFile='%1'. Found FileSize=%2 bytes.").arg(_path).arg(size));
    _openSize = size;
    _written = 0;
    if (size == 0)
        return true;
    // A lone line ending counts as invalid as well, since it holds no row: a file needs at least
    // three bytes to pass.
    if (size <= 2) {
        log(QStringLiteral("Invalid content length of %1 byte(s) for DataFile='%2'!").arg(size).arg(_path));
    } else if (!_file.seek(size - 2)) {
        log(QStringLiteral("Failed seek to validate data from DataFile='%1'. Error: %2").arg(_path, _file.errorString()));
    } else {
        const QByteArray last = _file.read(2);
        if (last.size() < 2) {
            log(QStringLiteral("Failed to read validation data from DataFile='%1'. Error: %2").arg(_path, _file.errorString()));
        } else if (last == kCrLf) {
            _file.seek(size);
            return true;
        } else {
            log(QStringLiteral("Found invalid line termination at end of DataFile='%1'.").arg(_path));
        }
    }
    // All failed checks meet here. The file is closed before it is renamed, as some platforms
    // refuse to rename an open one.
    log(QStringLiteral("Closed invalid DataFile='%1'. Final FileSize=%2 bytes!").arg(_path).arg(size));
    _file.close();
    if (!moveAside(_path))
        return false;
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Truncate)) {
        reportFileError(_file, __LINE__, __FILE__);
        return false;
    }
    // The size found earlier belonged to the file now moved away. Keeping it would make closeLocal
    // expect too many bytes.
    _openSize = _file.size();
    log(QStringLiteral("Opened new DataFile='%1'. Found FileSize=%2 bytes.").arg(_path).arg(_openSize));
    return true;
}

bool DataFile::moveAside(const QString &path)
{
    const QFileInfo info(path);
    // With start S, "stroop_raw.ztdat" becomes "stroop_raw_S.altered.ztdat" in the same folder.
    // The start time keeps files set aside by different runs apart.
    const QString moved = info.dir().filePath(
        QStringLiteral("%1_%2.altered.%3").arg(info.completeBaseName(), _start, info.suffix()));
    // QFile::rename never replaces an existing file, unlike rename(2).
    if (!QFile::rename(path, moved)) {
        postNotification(Notification::create(
            NotificationType::ExecutionError, ErrSourceLineWithText,
            QStringLiteral("Failed to rename invalid data file '%1' to '%2'!\nCowardly refusing to overwrite or append to the file!")
                .arg(path, moved)));
        return false;
    }
    const QString text = QStringLiteral("Renamed invalid data file '%1' to '%2'.").arg(path, moved);
    postFileNotifications(NotificationType::ScriptWarning, text);
    // The renamed file still holds data, so it is announced as a data file in its own right.
    postFileNotifications(NotificationType::Data, moved);
    log(text);
    return true;
}

// Does nothing if no file is open, so callers need not check. A wrong size is logged and shown as
// a warning, but not returned to them.
void DataFile::closeLocal()
{
    if (!_file.isOpen())
        return;
    _file.close();
    const qint64 size = QFileInfo(_path).size();
    // A file of 100 bytes at opening that took 40 more should now have 140. Failed writes are not
    // counted in _written, so bytes they left behind show up as a difference.
    const qint64 expected = _openSize + _written;
    if (size == expected) {
        log(QStringLiteral("Closed DataFile='%1'. Final FileSize=%2 bytes.").arg(_path).arg(size));
        return;
    }
    log(QStringLiteral("Closed DataFile='%1'. Write size validation failure! Expected %2 bytes but found %3 bytes!")
            .arg(_path).arg(expected).arg(size));
    postWarningText(QStringLiteral("Data file write validation failure! Expected %1 bytes but found %2 bytes in file '%3'")
                        .arg(expected).arg(size).arg(_path));
}

// An encrypted local file grows with its text, so that a run killed part-way leaves every row it
// wrote: the file stays the ciphertext of its whole text from the first byte, one keystream on
// from the text of earlier runs. The flush still writes it whole; a write that fails here only
// leaves that to the flush.
void DataFile::growEncryptedLocal()
{
    // Once growth has stopped it stays stopped for this object, and the rows reach the file when
    // flush writes it whole.
    if (_growthStopped)
        return;
    if (!_file.isOpen()) {
        if (!_localCipher) {
            if (!loadExistingEncrypted() || !QDir().mkpath(Path::getDirectory(_path))) {
                _growthStopped = true;
                return;
            }
            _localCipher = Rc4::fromPassPhrase(latin1PassPhrase(_passPhrase));
            // The earlier text is run through the cipher only to move the keystream on, and the
            // result is dropped. After 100 earlier bytes, the first new byte is encrypted with
            // keystream byte 101.
            QByteArray earlier = *_existingText;
            _localCipher->apply(earlier.data(), earlier.size());
            _bufferInFile = 0;
        }
        // Reached on the first growth and again when rows follow a flush, which closes the file.
        // The cipher and _bufferInFile carry over, so 100 earlier bytes and 40 grown ones must be
        // found as 140.
        _file.setFileName(_path);
        // A file that is not what this run left there is not appended to.
        if (!_file.open(QIODevice::ReadWrite | QIODevice::Append)
            || _file.size() != _existingText->size() + _bufferInFile) {
            log(QStringLiteral("Left encrypted DataFile='%1' to be written whole.").arg(_path));
            _file.close();
            _growthStopped = true;
            return;
        }
        _openSize = _file.size();
        _written = 0;
    }
    // Takes all that the file lacks, not just the latest row: the first time this is the held
    // header together with its row.
    QByteArray out = _buffer.mid(int(_bufferInFile));
    if (out.isEmpty())
        return;
    _localCipher->apply(out.data(), out.size());
    if (_file.write(out) != out.size() || !_file.flush()) {
        log(QStringLiteral("Failed to grow encrypted DataFile='%1'. Error: %2").arg(_path, _file.errorString()));
        _file.close();
        // The cipher has already moved past these bytes and part of them may be on disk, so a
        // retry could not line up with the keystream again.
        _growthStopped = true;
        return;
    }
    _written += out.size();
    _bufferInFile = _buffer.size();
}

qint64 DataFile::existingSize()
{
    // Buffered files are counted in plain text bytes. A header still held back is not included, so
    // it does not make the file look as if it had one.
    if (!isDirect()) {
        qint64 existing = 0;
        if (_pathKind == 1 && _encrypt && loadExistingEncrypted())
            existing = _existingText->size();
        return existing + _buffer.size();
    }
    if (_file.isOpen())
        return _file.size();
    if (!QFileInfo(_path).isFile())
        return 0;
    // Opening also validates, and may move a bad file aside. The size is then 0, which tells the
    // owner to write a header into the new file.
    if (!openLocal())
        return 0;
    const qint64 size = _file.size();
    closeLocal();
    return size;
}

// An encrypted local file is appended to like a plain one: a file that decrypts to text ending in
// "\r\n" keeps its content, any other is moved aside.
bool DataFile::loadExistingEncrypted()
{
    // The earlier text is read once and kept. Read again after a flush, the file would hold this
    // run's rows too, and the next flush would put them in twice.
    if (_existingText)
        return true;
    QFile file(_path);
    if (!file.exists() || QFileInfo(_path).size() == 0) {
        _existingText = QByteArray();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        reportFileError(file, __LINE__, __FILE__);
        return false;
    }
    QByteArray plain;
    // RC4 has no check of its own, so a wrong pass phrase gives noise rather than an error. The
    // test for the line ending below is what tells good text from bad.
    decryptRc4(file.readAll(), latin1PassPhrase(_passPhrase), plain);
    file.close();
    log(QStringLiteral("Opened DataFile='%1'. Found FileSize=%2 bytes.").arg(_path).arg(plain.size()));
    if (plain.size() > 2 && plain.endsWith(kCrLf)) {
        _existingText = plain;
        return true;
    }
    log(QStringLiteral("Found invalid content at end of encrypted DataFile='%1'.").arg(_path));
    if (!moveAside(_path))
        return false;
    _existingText = QByteArray();
    return true;
}

// The name is kept once chosen. Searching again would find this run's own files and move on to
// another number.
QString DataFile::pendingName() const
{
    if (!_pendingName.isEmpty())
        return _pendingName;
    // A pending body or state file of the same name is another run's result waiting for upload:
    // this file takes a name of its own rather than write over it.
    QDir files;
    QDir pending;
    // If either folder is missing there is nothing to compare with, and the first candidate is
    // taken.
    const bool haveFolders = pendingFilesDirectory(files) && pendingDirectory(pending);
    const QString stem = QStringLiteral("%1_%2").arg(_folder, _fileName);
    const QString ext = extension();
    // The first candidate has no number and the second ends in "-2": "raw_stroop_raw_7_S.ztdat",
    // then "raw_stroop_raw_7_S-2.ztdat".
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? QStringLiteral("%1.%2").arg(stem, ext)
                                         : QStringLiteral("%1-%2.%3").arg(stem).arg(n).arg(ext);
        if (!haveFolders
            || (!QFileInfo::exists(files.filePath(candidate))
                && !QFileInfo::exists(files.filePath(candidate + QStringLiteral(".gz")))
                && !QFileInfo::exists(pending.filePath(stateFileNameFor(candidate))))) {
            _pendingName = candidate;
            return _pendingName;
        }
    }
}

QString DataFile::temporaryFilePath() const
{
    QDir files;
    if (!pendingFilesDirectory(files)) {
        qDebug().noquote() << QStringLiteral("Failed to create pending directory at '%1'").arg(files.path());
        // The temporary directory still lets the copy be made when the pending one cannot be.
        files = tempDirectoryOrSystemTemp();
    }
    return files.filePath(pendingName());
}

bool DataFile::openTemporary()
{
    if (_file.isOpen())
        return true;
    // Only remote files have a temporary copy. A local encrypted file grows in place, through the
    // same handle.
    if (!_webMode || _pathKind == 1)
        return _temporary;
    // Set before anything is written, because writeBytes looks at it to decide whether to encrypt
    // and to count the bytes. It is taken back below on failure.
    _temporary = true;
    const QString path = temporaryFilePath();
    bool ok = true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        reportSourceError(QStringLiteral("Failed to create directory for temporary file."), __LINE__, __FILE__);
        ok = false;
    }
    if (ok) {
        _file.setFileName(path);
        ok = _file.open(QIODevice::ReadWrite | QIODevice::Append);
        if (!ok)
            reportFileError(_file, __LINE__, __FILE__);
    }
    if (ok) {
        _file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        log(QStringLiteral("Opened Temporary DataFile='%1'. Found FileSize=%2 bytes.").arg(path).arg(_file.size()));
        _openSize = _file.size();
        _written = 0;
        // The copy holds exactly the text so far, encrypted from its first byte, or is written anew.
        if (!_copyStarted || _file.size() != _copyBytes) {
            _file.resize(0);
            _openSize = 0;
            _copyBytes = 0;
            _copyStarted = true;
            // The cipher starts over together with the emptied file, since the first byte of the
            // copy needs the first byte of the keystream.
            _copyCipher = _encrypt ? std::optional<Rc4>(Rc4::fromPassPhrase(latin1PassPhrase(_passPhrase)))
                                   : std::optional<Rc4>();
            if (!_buffer.isEmpty())
                ok = writeBytes(_buffer);
        }
    }
    // The record is made once. When the copy is opened again after a flush, the same record goes
    // on serving it.
    if (ok && !_pendingResult) {
        ResultsManager *results = ResultsManager::instance();
        ok = results
          && results->createTemporaryResult(_pendingResult, _path, _scriptBaseName, _folder, _fileName, pendingName(),
                                            extension());
    }
    if (!ok) {
        if (_file.isOpen())
            _file.close();
        _temporary = false;
    }
    return ok;
}

// _temporary stays true, so that flush still knows there is a copy to remove and a later row can
// reopen it.
void DataFile::closeTemporary()
{
    if (!_temporary || !_file.isOpen())
        return;
    _file.close();
    log(QStringLiteral("Closed Temporary DataFile='%1'. Found FileSize=%2 bytes").arg(_file.fileName()).arg(_file.size()));
}

void DataFile::removeTemporary()
{
    closeTemporary();
    // The record stays: it now describes the stored body, which a later flush replaces.
    QString error;
    if (!forceRemoveFile(_file.fileName(), error))
        log(QStringLiteral("Cleanup Temporary Failed DataFile='%1'. Error: %2!").arg(_file.fileName(), error));
    _temporary = false;
}

bool DataFile::flush()
{
    // No row came, so the header is dropped and no file is made, which counts as success.
    if (!_hasData) {
        _heldHeader.clear();
        return true;
    }
    postNotification(Notification::create(NotificationType::Text, ErrNone, QStringLiteral("Data file: %1\n").arg(_path)));
    postFileNotifications(NotificationType::Data, _path);
    if (isDirect()) {
        closeLocal();
        return true;
    }
    closeTemporary();
    // _buffer itself is kept, so a flush after further rows writes the whole text again rather
    // than just the new part.
    QByteArray body = _buffer;
    if (body.isEmpty())
        return false;
    if (_pathKind == 1 && _encrypt) {
        // The growing file must be closed before it is replaced as a whole.
        closeLocal();
        if (!loadExistingEncrypted()) {
            raiseError(ErrSaveDataFailed, _fileName);
            return false;
        }
        // Earlier runs' text goes in front and all of it is encrypted from the first byte, the
        // same layout that growEncryptedLocal keeps on disk.
        body.prepend(*_existingText);
    }
    if (_encrypt && !encryptRc4(QByteArray(body), latin1PassPhrase(_passPhrase), body))
        return false;
    bool ok = false;
    if (_pathKind == 1)
        ok = writeWhole(body);
    else if (_pathKind == 2 || _pathKind == 3)
        ok = flushRemote(body);
    else
        reportSourceError(QStringLiteral("Invalid path scheme"), __LINE__, __FILE__);
    // flushRemote clears _temporary when the copy's file has become the stored body. Removing it
    // then would delete what is waiting for upload.
    if (ok && _temporary)
        removeTemporary();
    return ok;
}

bool DataFile::writeWhole(const QByteArray &bytes)
{
    if (!Path::makeDataDirectory(_path)) {
        raiseError(ErrSaveDataFailed, _fileName);
        return false;
    }
    QString error;
    if (!replaceFileDurably(_path, bytes, false, error)) {
        postErrorText(QStringLiteral("File error %1 '%2'").arg(error, _path));
        raiseError(ErrSaveDataFailed, _fileName);
        return false;
    }
    // The size is read back from disk. A difference only brings a warning, and the write still
    // counts as done.
    const qint64 size = QFileInfo(_path).size();
    if (size == bytes.size()) {
        log(QStringLiteral("Wrote DataFile='%1'. Final FileSize=%2 bytes.").arg(_path).arg(size));
    } else {
        log(QStringLiteral("Wrote DataFile='%1'. File size validation failure! Expected %2 bytes but found %3 bytes!")
                .arg(_path).arg(bytes.size()).arg(size));
        postWarningText(QStringLiteral("Data file write size validation failure! Expected %1 bytes but found %2 bytes in file '%3'")
                            .arg(bytes.size()).arg(size).arg(_path));
    }
    return true;
}

// Nothing is sent here: the body and its request are stored as a pending result and the upload is
// scheduled. False means that no manager is there, or that the URL, record or body could not be
// made.
bool DataFile::flushRemote(const QByteArray &bytes)
{
    ResultsManager *results = ResultsManager::instance();
    if (!results)
        return false;
    QUrl url;
    if (!results->buildUploadUrl(QUrl(_path, QUrl::TolerantMode), _scriptBaseName, _folder, _fileName, extension(), url))
        return false;
    // The request is built with a copy of its own, while the body stored below is the unchanged
    // one.
    QByteArray requestBody = bytes;
    bool compressed = false;
    const QNetworkRequest request = results->createUploadRequest(url, extension(), requestBody, compressed);
    closeTemporary();
    // One record per file and run: a later flush replaces its body and request.
    if (_pendingResult)
        _pendingResult->setRequest(request);
    else if (!results->createResult(_pendingResult, _scriptBaseName, _folder, _fileName, pendingName(), extension(),
                                    QUrl(_path, QUrl::TolerantMode), request))
        return false;
    if (!results->storePendingResult(_pendingResult, bytes))
        return false;
    // An uncompressed body has replaced the temporary copy's file: the copy is the body now.
    if (_temporary && _pendingResult->isUncompressed())
        _temporary = false;
    log(QStringLiteral("PostHttpData\tWrite HTTP Scheduling Upload of %1").arg(_fileName));
    return true;
}

} // namespace zentrel
