/*
 * Records sound from the default audio input into WAV files, one recording at a time.
 * checkAvailability() probes the input, record() opens it if needed, and an input that works is
 * left running between recordings. Its audio goes through one CaptureTap, whose target record()
 * sets and finishRecording() clears. The waits handle events, so slots can run in the middle of
 * them and change _input or _recording. A recording ends through finish() from the event that
 * started it or through the size limit, whichever comes first.
 */
#include "media/SoundCapture.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "net/ResultsManager.h"
#include "script/Script.h"
#include "script/Util.h"
#include "app/QtUtil.h"
#include "media/WavFile.h"
#include "script/ErrorTable.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>

namespace zentrel {

namespace {

bool s_probeRefused = false;
// Twenty minutes; record() turns it into a byte limit in web mode.
qint64 s_webLimitMs = 1200 * 1000;

constexpr int kProbeMs = 60000;
// How long a recording waits for a silent input to come alive, and at its end for the input
// to hand over the audio of its last moments.
constexpr int kLiveMs = 5000;
constexpr int kCatchUpMs = 3000;

bool abortRequested()
{
    Script *script = Script::current();
    return script && script->isAbortRequested();
}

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

// The input's device: its audio goes to the current recording, or nowhere between recordings.
class CaptureTap : public QIODevice
{
public:
    // QAudioInput::start() needs a device that is already open for writing.
    CaptureTap() { open(QIODevice::WriteOnly); }
    void setTarget(QIODevice *target) { _target = target; }
    qint64 delivered() const { return _delivered; }
    void resetDelivered() { _delivered = 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        // Counted even without a target, as waitForLiveInput() has to see audio before the
        // recording is attached.
        _delivered += length;
        if (_target)
            _target->write(data, length);
        // The whole length is reported whatever became of the data, so the input keeps streaming
        // between recordings.
        return length;
    }

private:
    QIODevice *_target = nullptr;
    qint64 _delivered = 0;
};

void SoundCapture::setProbeRefusedForTesting(bool refused) { s_probeRefused = refused; }

void SoundCapture::setWebLimitMsForTesting(qint64 ms) { s_webLimitMs = ms > 0 ? ms : 1200 * 1000; }

// The state type has to be registered for a stateChanged signal to travel through a queued
// connection.
SoundCapture::SoundCapture() { qRegisterMetaType<QAudio::State>(); }

SoundCapture::~SoundCapture()
{
    // The input goes first so that nothing writes to the tap or the recording once they are
    // deleted, and the recording goes before _bytes, the buffer it was given. A recording still
    // under way is dropped without finishRecording().
    dropInput();
    delete _tap;
    _tap = nullptr;
    _dataFile.reset();
    delete _recording;
    _recording = nullptr;
    _bytes.clear();
}

void SoundCapture::dropInput()
{
    // Detached and disconnected before stop(), so that audio flushed by stopping reaches no
    // recording and handleStateChanged() does not hear of a stop made on purpose.
    if (_tap)
        _tap->setTarget(nullptr);
    if (_input) {
        _input->disconnect(this);
        _input->stop();
        _input->deleteLater();
    }
    _input = nullptr;
}

bool SoundCapture::startInput()
{
    if (!_tap)
        _tap = new CaptureTap;
    _tap->resetDelivered();
    _input->start(_tap);
    return _input->error() == QAudio::NoError;
}

bool SoundCapture::waitForLiveInput()
{
    QElapsedTimer timer;
    timer.start();
    // Ends at once for an input left running, since its count is already above 0. The pointers are
    // tested on each round because the events handled here may drop the input.
    while (_input && _tap && _tap->delivered() == 0 && _input->state() != QAudio::StoppedState) {
        if (timer.elapsed() >= kLiveMs || abortRequested())
            return false;
        processEventsWaiting(10);
    }
    return _input && _tap && _tap->delivered() > 0;
}

void SoundCapture::waitForRecordedSpan()
{
    if (!_recording || !_recordingTimer.isValid())
        return;
    // The bytes the elapsed time should have brought, fixed on entry: 2 s at 16000 Hz mono 16-bit
    // make 64000. bytesForDuration() takes microseconds.
    const qint64 span = _format.bytesForDuration(_recordingTimer.elapsed() * 1000);
    QElapsedTimer timer;
    timer.start();
    // Handling events can run handleSizeLimitReached(), which clears _recording, hence the test on
    // each round. The header is not audio and is left out of the count.
    while (_input && _input->state() != QAudio::StoppedState && _recording && !_recording->isSizeLimitReached()
           && _recording->size() - WavFile::kHeaderSize < span && timer.elapsed() < kCatchUpMs && !abortRequested())
        processEventsWaiting(10);
}

bool SoundCapture::openInput()
{
    if (_input)
        return true;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    // Settled once: later inputs reuse the format found for the first.
    if (!_format.isValid()) {
        const QAudioFormat proposed = pcm16Format(16000, 1);
        if (device.isFormatSupported(proposed)) {
            _format = proposed;
        } else {
            const QAudioFormat nearest = device.nearestFormat(proposed);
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
    // A muted input would deliver nothing but silence, so its volume is raised.
    if (volume < 0.01) {
        _input->setVolume(0.35);
        captureLine(QStringLiteral("SoundCapture\tAudio Input was MUTED.\tOldVolume=%1\tNewVolume=%2").arg(volume).arg(0.35));
    }
    _input->setNotifyInterval(10);
    connect(_input, &QAudioInput::stateChanged, this, &SoundCapture::handleStateChanged);
    return true;
}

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
        // Set before the start, because the state change can arrive inside start() and
        // handleStateChanged() must take it as the answer to the probe.
        _probing = true;
        startInput();
        // An input that cannot start at all may never report a state.
        if (_probing && _input->state() == QAudio::StoppedState && _input->error() != QAudio::NoError)
            handleStateChanged(QAudio::StoppedState);
    }
    QElapsedTimer timer;
    timer.start();
    // handleStateChanged() ends this loop. A call made while another probe is waiting skips the
    // setup above and waits for the same answer.
    while (_probing) {
        const qint64 left = kProbeMs - timer.elapsed();
        if (left <= 0) {
            setAvailable(false);
            _probing = false;
            dropInput();
            return false;
        }
        processEventsWaiting(int(left));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // An input that answered runs on for the recordings; one that failed goes.
    if (_input && (!isAvailable() || _input->state() == QAudio::StoppedState))
        dropInput();
    return isAvailable();
}

void SoundCapture::handleStateChanged(QAudio::State newState)
{
    // Active, suspended and idle all count as proof that the input works. A stop without an error
    // leaves the availability as it was.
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
        // _error stays untouched, so an interruption alone does not make the recording count as
        // failed.
        postNewNotification(NotificationType::ScriptWarning, QStringLiteral("SoundCapture\tAudio Input Interrupted"), ErrNone);
        captureLog(QStringLiteral("SoundCapture\tAudio Interrupted"));
    }
}

bool SoundCapture::record(Event *event)
{
    // While an owner is set, a further call succeeds without starting anything, and finish() from
    // an event that is not the owner does nothing either.
    if (_owner)
        return true;
    // Kept even when a step below fails; finish() with the same event releases it.
    _owner = event;
    // An input that stopped (an error, or a finished recording of an older form) is made anew.
    if (_input && _input->state() == QAudio::StoppedState)
        dropInput();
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
    // At 16000 Hz mono 16-bit, twenty minutes come to 38400000 bytes; the smaller of the two
    // limits holds.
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
    if (_input->state() == QAudio::StoppedState)
        startInput();
    _error = int(_input->error());
    if (_error == 0) {
        // The recording starts once audio flows, not while a fresh input waits for its first bytes.
        if (!waitForLiveInput() && !abortRequested())
            captureLine(QStringLiteral("SoundCapture\tNo audio from the input after %1 ms").arg(kLiveMs));
        // Target and timer start together, as waitForRecordedSpan() compares the bytes written
        // with the time since this point. If no audio came during the wait, the recording still
        // starts here.
        _tap->setTarget(_recording);
        _recordingTimer.start();
        qDebug().noquote() << QStringLiteral("SoundCapture(0x%1)::record()=").arg(quintptr(this), 0, 16) + _capturePath;
        return true;
    }
    reportSourceError(QStringLiteral("Failed to start sound capture. Error: %1").arg(audioErrorText(_error)), __LINE__,
                      __FILE__);
    return false;
}

bool SoundCapture::finishRecording()
{
    if (!_input)
        return true;
    QString failure;
    if (_input->state() != QAudio::StoppedState) {
        // The input runs on for the next recording; this one takes no more of its audio.
        waitForRecordedSpan();
        // Detached before close(), so that no late audio reaches a closed recording.
        _tap->setTarget(nullptr);
        if (_recording) {
            _recording->close();
            ResultsManager *results = ResultsManager::instance();
            // On the desktop the recording is saved, and the state file is removed only after that
            // worked; otherwise the bytes are handed to the results manager.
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
    if (_tap)
        _tap->setTarget(nullptr);
    _recordingTimer.invalidate();
    if (_recording) {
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
    // Either failure counts: a save that fails gives false even with _error at 0.
    return _error == 0 && !_writeFailed;
}

bool SoundCapture::finish(Event *event)
{
    if (event != _owner)
        return true;
    _owner = nullptr;
    // The size limit has already ended this recording, so only its outcome is reported.
    if (_limitHandled)
        return _error == 0 && !_writeFailed;
    return finishRecording();
}

void SoundCapture::handleSizeLimitReached()
{
    // The signal is queued and may arrive after finish() has ended the recording; it is then
    // ignored.
    if (_limitHandled || !_recording)
        return;
    // _owner stays set, so no new recording can begin until the owner calls finish().
    _limitHandled = true;
    finishRecording();
}

} // namespace zentrel
