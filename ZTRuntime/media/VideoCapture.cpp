/*
 * Opens one camera on first need and turns its asynchronous notifications into blocking calls. The
 * probe and the photo request each start the camera, then pump events until a handler clears their
 * flag: _opening for the probe, _capturePending for the photo, with _photoSaved telling how the
 * photo ended. A photo's path and record wait in _nextCaptureFileName and _nextRecord until the
 * shot is issued; then they move into two hashes under the capture id, where a later error finds
 * them.
 */
#include "media/VideoCapture.h"

#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "app/PrecisionTimer.h"
#include "net/ResultsManager.h"
#include "script/Script.h"
#include "app/ZTRunLoop.h"

#include <QDebug>
#include <QMetaEnum>
#include <QTimer>

namespace zentrel {

namespace {

// Time between finding the camera ready and taking the shot.
constexpr int kCaptureDelayMs = 33;
constexpr qint64 kProbeTimeoutMs = 60000;
constexpr qint64 kPhotoTimeoutMs = 5000;
// Upper bound of a single wait, so that the deadline and an abort request are looked at again in
// between.
constexpr double kWaitSliceMs = 20;

// "QCamera::ActiveState": the class, "::" and the enumerator.
QString enumName(const QMetaObject &type, const char *enumeration, int value)
{
    // Value 2 of "State" gives "QCamera::ActiveState"; a value or enumeration that Qt's meta data
    // does not know gives "QCamera::?" instead of a null string.
    const QMetaEnum meta = type.enumerator(type.indexOfEnumerator(enumeration));
    const char *key = meta.isValid() ? meta.valueToKey(value) : nullptr;
    return QStringLiteral("%1::%2").arg(QLatin1String(type.className()), QLatin1String(key ? key : "?"));
}

QString cameraEnum(const char *enumeration, int value) { return enumName(QCamera::staticMetaObject, enumeration, value); }

QString reasonText(QCamera::LockChangeReason reason)
{
    switch (reason) {
    case QCamera::UserRequest: return QStringLiteral("User Request");
    case QCamera::LockAcquired: return QStringLiteral("Acquired");
    case QCamera::LockFailed: return QStringLiteral("Failed");
    case QCamera::LockLost: return QStringLiteral("Lost");
    case QCamera::LockTemporaryLost: return QStringLiteral("Temporarily Lost");
    default: return QString();
    }
}

void logLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

void writeLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->writeLine(text);
}

// Pumps events while the flag stays set, up to the timeout or an abort of the running script.
bool waitWhile(const bool &flag, qint64 timeoutMs)
{
    const PrecisionTimer timer(true);
    // The flag is a reference to a member that the handlers change while events are pumped, so
    // each round reads its present value.
    while (flag) {
        const double left = double(timeoutMs) - timer.elapsedMsecs();
        const Script *script = Script::current();
        if (left <= 0 || (script && script->isAbortRequested()))
            break;
        // The last wait is cut to the time left: 4990 ms into a 5000 ms timeout it is 10 ms, not
        // 20.
        ZTRunLoop::waitForFlag(&flag, qMin(left, kWaitSliceMs));
    }
    // The flag decides, not the clock: one cleared during the last wait still counts as success.
    return !flag;
}

} // namespace

VideoCapture::VideoCapture(QObject *parent) : QObject(parent), _layer(CameraLayer::create()) {}

VideoCapture::~VideoCapture()
{
    // The camera is not deleted here. As a child it goes with the QObject base, after the members
    // of this class, _layer among them, are gone.
    _fileNames.clear();
    _records.clear();
    _nextRecord.reset();
}

bool VideoCapture::setupCamera()
{
    // Later calls find the camera and return at once. After a failure _camera is still null, so
    // the next call searches again.
    if (!_camera) {
        const CameraDescription chosen = _layer ? chooseCamera(_layer->cameras(), _layer->defaultCamera()) : CameraDescription();
        qDebug().noquote() << "setupCamera() camera=" << chosen.deviceName << "description=" << chosen.description;
        if (chosen.isNull()) {
            writeLine(QStringLiteral("VideoCapture\tNo Camera Found"));
            return false;
        }
        writeLine(QStringLiteral("VideoCapture\tFound Camera\tName=%1\tDescription=%2").arg(chosen.deviceName, chosen.description));
        _camera = _layer->open(chosen, this);
        if (!_camera)
            return false;
        // Configured before the connections are made, so the handlers below see nothing of what
        // this step may signal.
        _camera->configure();
        connect(_camera, &CameraDevice::stateChanged, this, &VideoCapture::handleCameraState);
        connect(_camera, &CameraDevice::statusChanged, this, &VideoCapture::handleCameraStatus);
        connect(_camera, &CameraDevice::lockStatusChanged, this, &VideoCapture::handleLockStatus);
        connect(_camera, &CameraDevice::lockFailed, this, [] { qWarning().noquote() << "Camera lockFailed()"; });
        connect(_camera, &CameraDevice::cameraError, this, &VideoCapture::handleCameraError);
        qDebug() << "\tcamera=" << _camera->cameraObject();
        connect(_camera, &CameraDevice::captureError, this, &VideoCapture::handleCaptureError);
        connect(_camera, &CameraDevice::imageSaved, this, &VideoCapture::handleImageSaved);
        connect(_camera, &CameraDevice::readyForCaptureChanged, this, &VideoCapture::handleReadyForCapture);
        qDebug() << "imageCapture=" << _camera->captureObject();
    }
    return _camera != nullptr;
}

bool VideoCapture::checkAvailability()
{
    // A call that comes in while a probe is already waiting does not start the camera again; it
    // joins the wait.
    if (!_opening) {
        if (!setupCamera()) {
            setAvailable(false);
            return false;
        }
        _opening = true;
        _camera->start();
    }
    // Success here means that the camera answered, not that it is usable: handleCameraState() sets
    // the availability to true and handleCameraError() to false, and both clear _opening. On a
    // timeout no handler has done so, hence the reset.
    if (!waitWhile(_opening, kProbeTimeoutMs)) {
        setAvailable(false);
        _opening = false;
        return false;
    }
    return true;
}

bool VideoCapture::isPhotoCaptureAvailable()
{
    // This opens the camera but does not start it, so the answer is the one the last probe left. A
    // camera without still-image support withdraws that availability.
    if (setupCamera() && _camera->supportsStillImage())
        return isAvailable();
    setAvailable(false);
    return false;
}

bool VideoCapture::record()
{
    qDebug().noquote() << QStringLiteral("%1:%2 zentrel::VideoCapture::record: NOT IMPLEMENTED").arg(QLatin1String(__FILE__)).arg(__LINE__);
    return false;
}

bool VideoCapture::canCaptureNow() const
{
    // The file name is part of the test because performCapture() clears it: once the shot is
    // issued, further lock or ready notifications schedule nothing.
    return _camera && _capturePending && !_nextCaptureFileName.isEmpty() && _camera->isReadyForCapture();
}

void VideoCapture::scheduleCapture()
{
    QTimer::singleShot(kCaptureDelayMs, Qt::PreciseTimer, this, &VideoCapture::performCapture);
}

bool VideoCapture::takePhoto(Event *event, int trialNumber)
{
    Q_UNUSED(event)
    Q_UNUSED(trialNumber)
    if (!setupCamera())
        return false;
    ResultsManager *results = ResultsManager::instance();
    const Script *script = Script::current();
    const QString baseName = Path::getBaseName(script ? script->fileName() : QString());
    // Fills in both _nextRecord and _nextCaptureFileName, which the handlers and performCapture()
    // then work from.
    if (!results
        || !results->addMediaFile(_nextRecord, _nextCaptureFileName, baseName, QStringLiteral("photocaptures"), QStringLiteral("jpg")))
        return false;
    // Marked before the camera is touched: canCaptureNow() needs the mark, and a notification
    // during start() must already find the request.
    _capturePending = true;
    _photoSaved = false;
    // A camera that is ready gets its shot after the short delay. Otherwise it is started, and the
    // lock or ready handler schedules the shot.
    if (canCaptureNow())
        scheduleCapture();
    else
        _camera->start();
    // A capture or camera error clears the pending mark too: only a written photo is a success.
    return waitWhile(_capturePending, kPhotoTimeoutMs) && _photoSaved;
}

void VideoCapture::performCapture()
{
    // Lock and ready notifications can both schedule a shot within the same 33 ms. The first one
    // clears the name, so a later one ends here and no second photo is taken.
    if (!_camera || _nextCaptureFileName.isEmpty())
        return;
    const int id = _camera->capture(_nextCaptureFileName);
    qDebug().noquote() << "capture image to " + _nextCaptureFileName << " captureId=" << id;
    // The id is the key by which the saved and error handlers find this shot again.
    _fileNames.insert(id, _nextCaptureFileName);
    _records.insert(id, _nextRecord);
    // The next-photo fields are free from here on, and a camera error no longer discards this
    // record through them.
    _nextCaptureFileName.clear();
    _nextRecord.reset();
}

void VideoCapture::handleCameraState(QCamera::State state)
{
    qDebug().noquote() << "VideoCapture::handleCameraState(" + cameraEnum("State", state) + ")";
    switch (state) {
    case QCamera::UnloadedState: qDebug().noquote() << "Camera Unloaded"; break;
    case QCamera::LoadedState: qDebug().noquote() << "Camera Loaded"; break;
    case QCamera::ActiveState: {
        qDebug().noquote() << "Camera is active";
        // Kept because _opening is cleared before the choice below needs it.
        const bool wasOpening = _opening;
        if (_opening) {
            _opening = false;
            setAvailable(true);
        }
        if (_capturePending) {
            // Locks are sought only when the camera has some and holds none; the shot follows once
            // they are reported as locked. Without locks the ready notification brings it.
            if (_camera->lockStatus() == QCamera::Unlocked && _camera->supportedLocks() != QCamera::NoLock)
                _camera->searchAndLock(_camera->supportedLocks());
        } else if (wasOpening) {
            // A camera started just for the probe is stopped again. If a photo is pending by then,
            // it stays on.
            _camera->stop();
        }
        break;
    }
    }
}

void VideoCapture::handleCameraStatus(QCamera::Status status)
{
    qDebug().noquote() << "VideoCapture::handleCameraStatus(" + cameraEnum("Status", status) + ")";
}

void VideoCapture::handleLockStatus(QCamera::LockType lock, QCamera::LockStatus status, QCamera::LockChangeReason reason)
{
    qDebug().noquote() << "lockStatusChanged(" + cameraEnum("LockType", lock) + ", " + cameraEnum("LockStatus", status) + ", " + cameraEnum("LockChangeReason", reason) + ")";
    switch (status) {
    case QCamera::Locked:
        qDebug().noquote() << "Camera status locked " << lock;
        // Other lock notifications may come when no photo is waiting, and these must not trigger a
        // shot.
        if (canCaptureNow())
            scheduleCapture();
        break;
    case QCamera::Searching:
        qDebug().noquote() << "Camera status lock searching " << lock;
        break;
    case QCamera::Unlocked:
        qWarning().noquote() << "Camera status unlocked " << lock;
        // Only a failed search is logged for the script; a lock released or lost for another
        // reason is not. The request stays pending, so a ready notification can still bring the
        // shot before the timeout.
        if (reason == QCamera::LockFailed) {
            if (_nextRecord)
                logLine(QStringLiteral("VideoCapture\tFailed to Lock Camera\tLocks=%1\tReason=%2\tDataFile=%3")
                            .arg(int(lock))
                            .arg(reasonText(reason), _nextRecord->fileName()));
            else
                logLine(QStringLiteral("VideoCapture\tFailed to Lock Camera\tLocks=%1\tReason=%2").arg(int(lock)).arg(reasonText(reason)));
        }
        break;
    }
}

void VideoCapture::handleReadyForCapture(bool ready)
{
    qDebug().noquote() << objectName() + "::handleReadyForCapture(" + (ready ? "true" : "false") + ")";
    if (ready && canCaptureNow())
        scheduleCapture();
}

void VideoCapture::handleImageSaved(int id, const QString &fileName)
{
    _fileNames.remove(id);
    _records.remove(id);
    qDebug().noquote() << "handleImageSaved(" << id << fileName << ") error=" << _camera->errorString();
    // The saved notification alone is not enough: a camera error present at this moment makes the
    // photo a failure.
    if (_camera->error() == QCamera::NoError) {
        logLine(QStringLiteral("VideoCapture\tWrote Captured Image\tFile=%1").arg(fileName));
        _photoSaved = true;
    } else {
        logLine(QStringLiteral("VideoCapture\tFailed to write Image Capture\tFile=%1\tError=%2\tErrorString=%3")
                    .arg(fileName)
                    .arg(int(_camera->error()))
                    .arg(_camera->errorString()));
        _photoSaved = false;
    }
    _capturePending = false;
}

void VideoCapture::handleCaptureError(int id, QCameraImageCapture::Error error, const QString &text)
{
    qDebug().noquote() << "handleCaptureError(" << id << enumName(QCameraImageCapture::staticMetaObject, "Error", error) + ", error=" + text;
    // take() removes the entry as it returns it. An unknown id gives an empty name and a null
    // record, and then no files are deleted.
    const QString fileName = _fileNames.take(id);
    const ZTDataFilePointer record = _records.take(id);
    if (record) {
        if (ResultsManager *results = ResultsManager::instance())
            results->deleteResultFiles(record);
    }
    logLine(QStringLiteral("VideoCapture\tFailed to Capture Image\tFile=%1\tError=%2\tErrorString=%3").arg(fileName).arg(int(error)).arg(text));
    postErrorText(QStringLiteral("Image Capture Error (%1): %2").arg(int(error)).arg(text));
    _photoSaved = false;
    // Ends the wait in takePhoto() at once, with false, rather than after the full 5 s.
    _capturePending = false;
}

void VideoCapture::handleCameraError(QCamera::Error error)
{
    qDebug().noquote() << "VideoCapture::handleCameraError(" + cameraEnum("Error", error) + ") errorString=" + _camera->errorString()
                              + " _nextCaptureFileName=" + _nextCaptureFileName;
    // An error during the probe is the probe's answer. It returns early, leaving the photo fields
    // as they are.
    if (_opening) {
        writeLine(QStringLiteral("VideoCapture\tCamera Error\tError=%1\tErrorString=%2").arg(int(error)).arg(_camera->errorString()));
        _opening = false;
        setAvailable(false);
        _camera->stop();
        return;
    }
    // A record is still here only while its shot has not been issued; afterwards it sits in
    // _records for handleCaptureError().
    if (_nextRecord) {
        logLine(QStringLiteral("VideoCapture\tCamera Error\tFile=%1\tError=%2\tErrorString=%3")
                    .arg(_nextRecord->fileName())
                    .arg(int(error))
                    .arg(_camera->errorString()));
        postErrorText(QStringLiteral("Camera error: %1").arg(_camera->errorString()));
        if (ResultsManager *results = ResultsManager::instance())
            results->discardResult(_nextRecord);
        _nextRecord.reset();
    } else {
        logLine(QStringLiteral("VideoCapture\tCamera Error\tError=%1\tErrorString=%2").arg(int(error)).arg(_camera->errorString()));
    }
    // Also cancels a shot already scheduled: performCapture() returns when it finds no name.
    _nextCaptureFileName.clear();
    _photoSaved = false;
    _capturePending = false;
}

} // namespace zentrel
