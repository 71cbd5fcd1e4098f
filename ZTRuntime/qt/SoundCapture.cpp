/*
 * Records from the default audio input into a WAV file, for one event at a time. openInput settles
 * the format and creates the input, and checkAvailability probes it by a trial start that
 * handleStateChanged answers. record adds a result file and lets the input write through a WavFile
 * backed by _bytes; finish, or the size limit, leads to finishRecording, which stops, closes and
 * stores. _owner is the event in charge, while _error and _writeFailed decide the result reported
 * at the end.
 */
#include "qt/SoundCapture.h"

#include "Environment.h"
#include "Logger.h"
#include "Notification.h"
#include "Path.h"
#include "ResultsManager.h"
#include "Script.h"
#include "Util.h"
#include "qt/QtUtil.h"
#include "qt/WavFile.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>

namespace zentrel {

namespace {

bool s_probeRefused = false;
// 1200 seconds, or 20 minutes; record applies it in web mode only.
qint64 s_webLimitMs = 1200 * 1000;

constexpr int kProbeMs = 60000;

void captureLog(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

void captureLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->writeLine(text);
}

} // namespace

void SoundCapture::setProbeRefusedForTesting(bool refused) { s_probeRefused = refused; }

// Zero or a negative value restores the default of 20 minutes.
void SoundCapture::setWebLimitMsForTesting(qint64 ms) { s_webLimitMs = ms > 0 ? ms : 1200 * 1000; }

SoundCapture::SoundCapture() { qRegisterMetaType<QAudio::State>(); }

SoundCapture::~SoundCapture()
{
    // The input is stopped first because it writes into the recording, which in turn uses _bytes.
    if (_input) {
        _input->stop();
        _input->deleteLater();
    }
    _input = nullptr;
    _dataFile.reset();
    delete _recording;
    _recording = nullptr;
    _bytes.clear();
}

bool SoundCapture::openInput()
{
    if (_input)
        return true;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    // The format is chosen once and kept, so an input opened after a probe uses the same one.
    if (!_format.isValid()) {
        const QAudioFormat proposed = pcm16Format(16000, 1);
        if (device.isFormatSupported(proposed)) {
            _format = proposed;
        } else {
            const QAudioFormat nearest = device.nearestFormat(proposed);
            // The nearest format may differ in rate or channels, but its samples must be signed
            // and little-endian, as 16-bit PCM in a WAV file is.
            if (nearest.sampleType() != QAudioFormat::SignedInt || nearest.byteOrder() != QAudioFormat::LittleEndian) {
                captureLine(QStringLiteral("SoundCapture\tFailed to find compatible format."));
                postErrorText(QStringLiteral("Unsupported format!"));
                return false;
            }
            _format = nearest;
        }
    }
    _error = 0;
    _input = new QAudioInput(device, _format);
    const qreal volume = _input->volume();
    captureLine(QStringLiteral("SoundCapture\tFound Audio Input\tName=%1\tRate=%2\tChannels=%3\tSampleSize=%4\tVolume=%5")
                  .arg(device.deviceName())
                  .arg(_format.sampleRate())
                  .arg(_format.channelCount())
                  .arg(_format.sampleSize())
                  .arg(volume));
    // An input volume runs from 0.0 to 1.0; below 0.01 it counts as muted and is raised, or the
    // recording would be practically silent.
    if (volume < 0.01) {
        _input->setVolume(0.35);
        captureLine(QStringLiteral("SoundCapture\tAudio Input was MUTED.\tOldVolume=%1\tNewVolume=%2").arg(volume).arg(0.35));
    }
    _input->setNotifyInterval(10);
    connect(_input, &QAudioInput::stateChanged, this, &SoundCapture::handleStateChanged);
    return true;
}

// Waits in a local event loop until handleStateChanged clears _probing or 60 seconds have passed,
// then discards the input, so that record opens a new one. Other events run meanwhile: a nested
// call made by one of them finds _probing set and joins the wait instead of starting the input
// again.
bool SoundCapture::checkAvailability()
{
    if (s_probeRefused) {
        setAvailable(false);
        return false;
    }
    if (!_probing) {
        if (!openInput()) {
            setAvailable(false);
            return false;
        }
        // Set before the start, because the state change may be reported from within start itself
        // and must be taken as the probe's answer.
        _probing = true;
        _input->start();
        // An input that cannot start at all may never report a state.
        if (_probing && _input->state() == QAudio::StoppedState && _input->error() != QAudio::NoError)
            handleStateChanged(QAudio::StoppedState);
    }
    QElapsedTimer timer;
    timer.start();
    while (_probing) {
        const qint64 left = kProbeMs - timer.elapsed();
        if (left <= 0) {
            setAvailable(false);
            _probing = false;
            _input->deleteLater();
            _input = nullptr;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(left));
        // processEvents does not carry out deferred deletions, so objects given to deleteLater
        // would otherwise remain until control is back in an outer event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (_input) {
        _input->stop();
        _input->deleteLater();
        _input = nullptr;
    }
    return isAvailable();
}

// Serves two phases. During a probe the first state reported ends the wait: active, suspended or
// idle means available, a stop or interruption with an error means unavailable, and one without an
// error leaves the availability as it was. Outside a probe it keeps and reports the error of a
// stopped input and warns of an interruption.
void SoundCapture::handleStateChanged(QAudio::State newState)
{
    if (_probing) {
        if (!_input) {
            setAvailable(false);
        } else if (newState == QAudio::ActiveState || newState == QAudio::SuspendedState
                   || newState == QAudio::IdleState) {
            setAvailable(true);
        } else if (newState == QAudio::StoppedState || newState == QAudio::InterruptedState) {
            if (_input->error() != QAudio::NoError) {
                qDebug() << "SoundCapture::handleStateChanged(" << newState << ") error=" << _input->error();
                setAvailable(false);
            }
            _input->stop();
        }
        _probing = false;
        return;
    }
    if (newState == QAudio::StoppedState) {
        if (!_input)
            return;
        _error = int(_input->error());
        if (_error != 0) {
            const QString text = audioErrorText(_error);
            postErrorText(QStringLiteral("SoundCapture\tAudio Input encountered error: %1").arg(text));
            captureLog(QStringLiteral("SoundCapture\tStopped with Error\tErrorCode=%1\tErrorString=%2").arg(_error).arg(text));
        }
    } else if (newState == QAudio::InterruptedState) {
        postNewNotification(NotificationType::ScriptWarning, QStringLiteral("SoundCapture\tAudio Input Interrupted"), 0);
        captureLog(QStringLiteral("SoundCapture\tAudio Interrupted"));
    }
}

// Claims the input for the event, then prepares the file, buffer and limit before starting. While
// an owner is set, a further call returns true and leaves the running recording alone. A failure
// after the claim keeps _owner set, so finish must still be called for that event before another
// can record.
bool SoundCapture::record(Event *event)
{
    if (_owner)
        return true;
    _owner = event;
    // An input that is already open is reused, so the error of an earlier recording is cleared
    // here; openInput does the same for a new one.
    if (_input)
        _error = 0;
    else if (!openInput())
        return false;
    Script *script = Script::current();
    ResultsManager *results = ResultsManager::instance();
    if (!results
        || !results->addMediaFile(_dataFile, _capturePath, Path::getBaseName(script ? script->fileName() : QString()),
                                  QStringLiteral("soundcaptures"), QStringLiteral("wav")))
        return false;
    _limitHandled = false;
    _writeFailed = false;
    _recording = new WavFile(this);
    _bytes.reserve(_format.bytesForDuration(60LL * 1000000));
    _bytes.clear();
    _recording->setBuffer(&_bytes);
    // WAV sizes are 32-bit and byte arrays stop below 2 GiB: every recording has a ceiling.
    qint64 limit = WavFile::maximumBytes();
    // bytesForDuration takes microseconds, hence the factor 1000. At 16000 Hz, mono, 16 bits, a
    // second is 32000 bytes and the default 1200 seconds are 38400000 bytes; the smaller of the
    // two limits applies.
    if (isWebMode())
        limit = std::min(limit, qint64(_input->format().bytesForDuration(s_webLimitMs * 1000)));
    _recording->setSizeLimit(limit);
    // Queued: the input is stopped outside its own write.
    connect(_recording, &WavFile::sizeLimitReached, this, &SoundCapture::handleSizeLimitReached, Qt::QueuedConnection);
    if (!_recording->create(_format, _capturePath)) {
        reportSourceError(QStringLiteral("Failed to open wav file '%1' for write! Error: %2")
                              .arg(_recording->name(), _recording->errorString()),
                          __LINE__, __FILE__);
        delete _recording;
        _recording = nullptr;
        return false;
    }
    // From here the input writes into the WavFile on its own, so the file, buffer and limit have
    // to be in place by now.
    _input->start(_recording);
    _error = int(_input->error());
    if (_error == 0) {
        qDebug().noquote() << QStringLiteral("SoundCapture(0x%1)::record()=").arg(quintptr(this), 0, 16) + _capturePath;
        return true;
    }
    reportSourceError(QStringLiteral("Failed to start sound capture. Error: %1").arg(audioErrorText(_error)), __LINE__,
                      __FILE__);
    return false;
}

// Stops and stores the recording, then releases the file objects but keeps the input for the next
// record. Desktop mode saves the file and, on success, removes the state file; otherwise _bytes go
// to the results manager as a pending result. A storing failure is logged in preference to an
// audio error, and either one makes the result false.
bool SoundCapture::finishRecording()
{
    if (!_input)
        return true;
    QString failure;
    if (_input->state() != QAudio::StoppedState) {
        // Stopped before the recording is closed, so that no more audio is written into it.
        _input->stop();
        if (_recording) {
            _recording->close();
            ResultsManager *results = ResultsManager::instance();
            if (isDesktopMode()) {
                if (!_recording->save())
                    failure = _recording->errorString();
                else if (_dataFile)
                    _dataFile->removeStateFile();
            } else if (!results || !_dataFile) {
                failure = QStringLiteral("no result queue");
            } else if (!results->storePendingResult(_dataFile, _bytes)) {
                failure = _dataFile->lastError();
            }
        }
    }
    if (_recording) {
        // Let go only after storing, which needs the data file for its state file, the pending
        // result and the error text.
        _dataFile.reset();
        _recording->deleteLater();
        _recording = nullptr;
    }
    const QString errorText = audioErrorText(_error);
    qDebug().noquote() << QStringLiteral("SoundCapture::finish() - stop. _path=") + _capturePath
                              + QStringLiteral(" Error: ") + errorText;
    if (!failure.isEmpty()) {
        // A recording that was not written is never reported as written.
        _writeFailed = true;
        const QString line = QStringLiteral("SoundCapture\tFailed to write Sound Capture File='%1'. Error: %2")
                                 .arg(_capturePath, failure);
        captureLog(line);
        postErrorText(line);
    } else if (_error != 0) {
        captureLog(QStringLiteral("SoundCapture\tFailed to write Sound Capture File='%1'. Error: %2").arg(_capturePath, errorText));
    } else {
        captureLog(QStringLiteral("SoundCapture\tWrote Sound Capture File='%1'.").arg(_capturePath));
    }
    return _error == 0 && !_writeFailed;
}

// Only the owner can end a recording; a call for another event returns true and changes nothing.
// If the size limit has already ended it, the file has been dealt with and just the outcome is
// returned.
bool SoundCapture::finish(Event *event)
{
    if (event != _owner)
        return true;
    _owner = nullptr;
    if (_limitHandled)
        return _error == 0 && !_writeFailed;
    return finishRecording();
}

void SoundCapture::handleSizeLimitReached()
{
    // The signal is queued and may arrive after finish has released the recording; it is then
    // ignored.
    if (_limitHandled || !_recording)
        return;
    // Tells the later finish not to store again. _owner stays set, so no new recording begins
    // before that call.
    _limitHandled = true;
    finishRecording();
}

} // namespace zentrel
