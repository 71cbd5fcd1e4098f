/*
 * Listens to the default microphone and reports the moment a voice begins, recording the sound to
 * a WAV file if asked. The input writes its bytes into this object, which is an I/O device:
 * writeData() passes them to the recording, cuts them into 10 ms blocks and gives these to a
 * handler. The handler moves the state from WaitingForQuiet through Listening to Voice, asking a
 * detector and a quiet test that setupMode() picked to suit the format. A format must therefore be
 * set before blocks can flow. suspend() closes the device and so ends the flow, and
 * finishRecording() stores the sound.
 */
#include "media/VoiceKeyEngine.h"

#include "flow/Defaults.h"
#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "app/PrecisionTimer.h"
#include "net/ResultsManager.h"
#include "script/Script.h"
#include "script/Util.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/QtUtil.h"
#include "media/WavFile.h"
#include "script/ErrorTable.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QDebug>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace zentrel {

namespace {

// The engine built last; handleVoiceInputEvent() reaches it through this pointer.
VoiceKeyEngine *s_voiceKey = nullptr;

void voiceLog(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->log(text);
}

void voiceLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->writeLine(text);
}

const char kNoFormat[] = "No valid VAD audio formats supported on default audio device!";

// Levels in percent of full scale. Only negative excursions of 16-bit samples count; 8-bit
// samples count above their midpoint, in whole percents.
double level16(const char *sample) { return -qFromLittleEndian<qint16>(sample) * 100.0 / 32767.0; }

double level8(const char *sample)
{
    // Unsigned samples rest at 128. 192 gives 64 * 100 / 128 = 50 percent and 129 gives 0, as the
    // division drops the fraction. At or below the midpoint the result is minus infinity, which no
    // finite threshold can match, not even 0.
    const int b = quint8(*sample);
    return b > 128 ? (b - 128) * 100 / 128 : -std::numeric_limits<double>::infinity();
}

// The first sample of the block at or above the level, or -1.
int firstAtLevel(const char *block, int length, int width, double atLeast, double (*level)(const char *))
{
    // A sample cut off at the block's end is not read.
    for (int i = 0; i + width <= length; i += width) {
        if (level(block + i) >= atLeast)
            return i / width;
    }
    return -1;
}

} // namespace

VoiceKeyEngine::VoiceKeyEngine()
{
    s_voiceKey = this;
    // Queued connections can carry a QAudio::State argument only if the type is registered.
    qRegisterMetaType<QAudio::State>();
}

VoiceKeyEngine::~VoiceKeyEngine()
{
    // A newer engine may have taken the place; its entry must stay.
    if (s_voiceKey == this)
        s_voiceKey = nullptr;
    // The input is stopped first, so that it adds nothing while the recording is being stored.
    shutdown();
    finishRecording();
    // Deleted from the event loop rather than here, so that a call of the input still on the stack
    // can return.
    if (_input)
        _input->deleteLater();
    _input = nullptr;
    _dataFile.reset();
}

VoiceKeyEngine *VoiceKeyEngine::instance() { return s_voiceKey; }

double VoiceKeyEngine::threshold() const
{
    Script *script = Script::current();
    Defaults *defaults = script ? script->defaultsElement() : nullptr;
    // Percent of full scale; 5 applies without a script or its defaults. At 5 a 16-bit sample must
    // be -1639 or lower (-1639 gives 5.002, -1638 gives 4.999) and an 8-bit one 135 or higher.
    return defaults ? defaults->voiceKeyThreshold().evaluate().toDouble() : 5.0;
}

bool VoiceKeyEngine::setupMode(bool useVad)
{
    // Without a detector object the choice falls back to comparing levels, by sample size.
    _useVad = useVad && _vad;
    if (_useVad) {
        // Mode 3 is the strictest of the library's modes: it is the slowest to call a block
        // speech.
        WebRtcVad_set_mode(_vad, 3);
        _detector = &VoiceKeyEngine::detectVad;
        _quiet = &VoiceKeyEngine::quietVad;
    } else if (_format.sampleSize() == 8) {
        _detector = &VoiceKeyEngine::detectLevel8;
        _quiet = &VoiceKeyEngine::quietLevel8;
    } else if (_format.sampleSize() == 16) {
        _detector = &VoiceKeyEngine::detectLevel16;
        _quiet = &VoiceKeyEngine::quietLevel16;
    } else {
        return false;
    }
    // Ten ms blocks in either mode.
    _blockSize = _format.bytesForDuration(10000);
    // 16 kHz mono 16-bit gives 320 bytes. Zero, as from an invalid format, would leave writeData()
    // nothing to cut by.
    return _blockSize > 0;
}

void VoiceKeyEngine::reserveBlocks()
{
    // Between two writes less than one block is held over, so this room is enough and the audio
    // path need not allocate.
    _partial.reserve(_blockSize + 1);
    // resize(0) keeps the reserved memory, which clear() would free.
    _partial.resize(0);
    _bytesPerSecond = _format.bytesForDuration(1000000);
    _bytesPerFrame = _format.bytesPerFrame();
    // 600 ms of quiet end a recording: 9600 frames at 16 kHz.
    _paddingLengthFrames = _format.framesForDuration(600000);
    // 10 s after the onset a recording ends whatever is heard: 160000 frames at 16 kHz.
    _maxPaddingLengthFrames = _format.framesForDuration(10000000);
}

bool VoiceKeyEngine::chooseFormat(const QAudioDeviceInfo &device)
{
    QAudioFormat candidate = pcm16Format(16000, 1);
    bool useVad = false;
    // Tried in order of preference; these are the rates the WebRTC detector accepts. A hundredth
    // of the rate is the 10 ms block in samples, 160 at 16 kHz, and 0 is the library's answer for
    // a valid pair.
    for (int rate : {16000, 32000, 8000, 48000}) {
        candidate.setSampleRate(rate);
        if (device.isFormatSupported(candidate) && WebRtcVad_ValidRateAndFrameLength(rate, size_t(rate / 100)) == 0) {
            // If the detector cannot be made, the search still ends here and levels are used.
            useVad = createVad();
            break;
        }
    }
    if (!useVad) {
        // The loop may have left another rate in the candidate, so the nearest format is sought
        // from 16 kHz again.
        candidate.setSampleRate(16000);
        candidate = device.nearestFormat(candidate);
        if (!device.isFormatSupported(candidate)) {
            reportSourceError(QLatin1String(kNoFormat), __LINE__, __FILE__);
            return false;
        }
        // The level functions read 8-bit and 16-bit samples and nothing else.
        if (candidate.sampleSize() != 8 && candidate.sampleSize() != 16) {
            voiceLine(QStringLiteral("VoiceKey\tFailed to find compatible format.\tName=%1\tOld VAD\tRate=%2\tChannels=%3\tSampleSize=%4")
                          .arg(device.deviceName())
                          .arg(candidate.sampleRate())
                          .arg(candidate.channelCount())
                          .arg(candidate.sampleSize()));
            reportSourceError(QStringLiteral("Default audio device's nearest format is an unsupported sample size %1!")
                                  .arg(candidate.sampleSize()),
                              __LINE__, __FILE__);
            return false;
        }
    }
    _format = candidate;
    setupMode(useVad);
    // Must follow setupMode(), which sets the block size that the buffer is reserved for.
    reserveBlocks();
    return true;
}

bool VoiceKeyEngine::start(bool record)
{
    _latency = 0;
    _sampleCount = 0;
    _record = record;
    // A monkey run needs no microphone: nothing is captured or read.
    Script *script = Script::current();
    if (script && script->isMonkeyMode()) {
        _state = Stopped;
        return true;
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    // Format and input are kept from one start to the next, so the device is examined on the first
    // start and again only after a failed one.
    if (!_format.isValid() || !_input) {
        if (!chooseFormat(device))
            return false;
        if (!device.isFormatSupported(_format)) {
            reportSourceError(QLatin1String(kNoFormat), __LINE__, __FILE__);
            return false;
        }
        _input = new QAudioInput(device, _format);
        _input->setNotifyInterval(10);
        voiceLine(QStringLiteral("VoiceKey\tFound Audio Input\t%1 VAD\tName=%2\tRate=%3\tChannels=%4\tSampleSize=%5\tVolume=%6")
                      .arg(_useVad ? QStringLiteral("New") : QStringLiteral("Old"), device.deviceName())
                      .arg(_format.sampleRate())
                      .arg(_format.channelCount())
                      .arg(_format.sampleSize())
                      .arg(_input->volume()));
    }
    // Connected once for the input's life; a second connection would report each error twice.
    if (!_connected) {
        connect(_input, &QAudioInput::stateChanged, this, &VoiceKeyEngine::handleStateChanged);
        _connected = true;
    }
    if (record) {
        // A recording still open from an earlier start is stored first, because the next call
        // replaces the record and path it belongs to.
        finishRecording();
        ResultsManager *results = ResultsManager::instance();
        if (!results
            || !results->addMediaFile(_dataFile, _recordingPath,
                                      Path::getBaseName(script ? script->fileName() : QString()),
                                      QStringLiteral("voicerecord"), QStringLiteral("wav")))
            return false;
        if (!Path::makeDataDirectory(_recordingPath) || !openRecording())
            return false;
    }
    // Opens this device, which has to be open before the input can write into it.
    beginListening(record);
    // Below one percent the input counts as muted and is raised to 0.35, else the key would hear
    // next to nothing.
    if (_input->volume() < 0.01) {
        const qreal old = _input->volume();
        _input->setVolume(0.35);
        voiceLine(QStringLiteral("VoiceKey\tAudio Input was MUTED.\tOldVolume=%1\tNewVolume=%2").arg(old).arg(_input->volume()));
    }
    // suspend() leaves the input suspended after a run, so later starts usually resume it.
    // start(this) makes the input push its data into writeData().
    if (_input->state() == QAudio::SuspendedState)
        _input->resume();
    else
        _input->start(this);
    setState(WaitingForQuiet);
    return true;
}

void VoiceKeyEngine::beginListening(bool record)
{
    if (record) {
        _handler = &VoiceKeyEngine::processBlockRecording;
    } else {
        // Clears what an earlier recording left, so that the voice event carries an empty file
        // name.
        _dataFile.reset();
        _recordingPath.clear();
        _handler = &VoiceKeyEngine::processBlock;
    }
    // suspend() closes the device at the end of a run, hence the reopening here.
    if (!isOpen())
        open(QIODevice::WriteOnly);
}

bool VoiceKeyEngine::startWithFormatForTesting(const QAudioFormat &format, bool useVad, bool record, const QString &path)
{
    _latency = 0;
    _sampleCount = 0;
    _record = record;
    _format = format;
    // Here a missing detector is a failure, whereas chooseFormat() falls back to levels. No input
    // is opened: the caller writes the audio into the device itself.
    if (useVad && !createVad())
        return false;
    if (!setupMode(useVad))
        return false;
    reserveBlocks();
    if (record) {
        finishRecording();
        _recordingPath = path;
        if (!openRecording())
            return false;
    }
    beginListening(record);
    _state = WaitingForQuiet;
    return true;
}

bool VoiceKeyEngine::deactivate()
{
    // A recording is left running, so that it can take in the rest of the utterance until it ends
    // itself or stop() is called.
    if (!_record)
        suspend();
    return false;
}

bool VoiceKeyEngine::stop(const PrecisionTimer &timer, qint64 deadline)
{
    if (_record) {
        // Without an input nothing more arrives to end the recording.
        while (_state != Stopped && _input) {
            Script *script = Script::current();
            // The wait gives up 15 ms before the deadline: with a deadline of 2000 ms it ends at
            // 1985. Pumping events lets audio arrive, and the block handler then sets Stopped
            // through suspend().
            if ((script && script->isAbortRequested())
                || (deadline != kNoDeadline && timer.elapsedWholeMsecs() >= deadline - 15)) {
                setState(Stopped);
                break;
            }
            ZTRunLoop::processEventsOnce();
        }
        finishRecording();
    }
    pauseInput();
    suspend();
    return true;
}

void VoiceKeyEngine::pauseInput()
{
    if (_input && _input->state() != QAudio::StoppedState)
        _input->suspend();
}

QString VoiceKeyEngine::recordingFileName() const
{
    return _recordingPath.isEmpty() ? QString() : QFileInfo(_recordingPath).fileName();
}

bool VoiceKeyEngine::handleVoiceInputEvent(ZTEvent *event)
{
    if (!event || event->subType() != WM_WIM_DATA)
        return false;
    // The event counts as handled even when there is no engine to tell.
    if (s_voiceKey)
        s_voiceKey->setState(Voice);
    return true;
}

void VoiceKeyEngine::setState(int state)
{
    // Taken before the state changes: the voice event is posted on the step into a triggered
    // state, not while staying in one. The state before must be Listening or lower, so sound that
    // resumes after a pause in a recording posts no second event.
    const bool wasTriggered = isTriggered();
    const int before = _state;
    _state = state;
    if (isTriggered() && !wasTriggered && before <= Listening && g_runLoop)
        ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(WM_ZT_VOICE, 1, state, recordingFileName()));
}

void VoiceKeyEngine::suspend()
{
    if (_input) {
        qDebug() << "VoiceKeyEngine::suspend() audioInput=" << _input << " state=" << _input->state();
        _input->suspend();
    }
    // The closed device is also the sign that makes the loop in writeData() stop handing out
    // blocks.
    if (isOpen())
        close();
    // A block begun before the suspension must not be completed with audio from the next run.
    _partial.resize(0);
    setState(Stopped);
}

void VoiceKeyEngine::shutdown()
{
    if (_input) {
        qDebug() << "VoiceKeyEngine::shutdown() audioInput=" << _input << " state=" << _input->state();
        _input->stop();
    }
}

bool VoiceKeyEngine::openRecording()
{
    _recording = new WavFile(this);
    if (_recording->create(_format, _recordingPath)) {
        // WAV sizes are 32-bit and byte arrays stop below 2 GiB.
        _recording->setSizeLimit(WavFile::maximumBytes());
        voiceLog(QStringLiteral("Opened VoiceKeyFile='%1' for write.").arg(_recordingPath));
        return true;
    }
    reportSourceError(QStringLiteral("Failed to open wav file '%1' for write! Error: %2")
                          .arg(_recording->name(), _recording->errorString()),
                      __LINE__, __FILE__);
    voiceLog(QStringLiteral("Failed to open VoiceKeyFile='%1' for write.").arg(_recordingPath));
    delete _recording;
    // A null pointer means no recording to both writeData() and finishRecording(), so a failed one
    // may not stay behind.
    _recording = nullptr;
    return false;
}

bool VoiceKeyEngine::finishRecording()
{
    // Nothing to store is a success, so start(), stop() and the destructor can call this without
    // checking.
    if (!_recording)
        return true;
    _recording->close();
    QString failure;
    // On the desktop the sound is saved as a file, and the record's state file goes once that has
    // worked. In the other modes the sound's bytes are handed to the results manager under the
    // record.
    if (isDesktopMode()) {
        if (!_recording->save())
            failure = _recording->errorString();
        else if (_dataFile)
            _dataFile->removeStateFile();
    } else {
        ResultsManager *results = ResultsManager::instance();
        if (!results || !_dataFile)
            failure = QStringLiteral("no result queue");
        else if (!results->storePendingResult(_dataFile, _recording->buffer()))
            failure = _dataFile->lastError();
    }
    // Record and WAV object are let go on success and on failure. The path stays, as the message
    // below and recordingFileName() use it.
    _dataFile.reset();
    delete _recording;
    _recording = nullptr;
    if (failure.isEmpty())
        return true;
    // A recording that was not written is never reported as written.
    const QString line = QStringLiteral("VoiceKey\tFailed to write VoiceKey File='%1'. Error: %2").arg(_recordingPath, failure);
    voiceLog(line);
    postErrorText(line);
    return false;
}

void VoiceKeyEngine::handleStateChanged(QAudio::State state)
{
    if (!_input)
        return;
    const int error = int(_input->error());
    // An ordinary stop() also arrives here, but without an error, and is passed over.
    if (state == QAudio::StoppedState && error != QAudio::NoError) {
        const QString text = audioErrorText(error);
        voiceLog(QStringLiteral("VoiceKey\tStopped with Error\tErrorCode=%1\tErrorString=%2").arg(error).arg(text));
        postErrorText(QStringLiteral("VoiceKey audio device encountered error: %1").arg(text));
    } else if (state == QAudio::InterruptedState && error != QAudio::NoError) {
        voiceLog(QStringLiteral("VoiceKey\tAudio Input Interrupted"));
        // An interruption is a warning to the script, whereas the stop above is posted as an
        // error.
        postNewNotification(NotificationType::ScriptWarning, QStringLiteral("Audio Input Interrupted"), ErrNone);
    }
}

// QIODevice demands this method; the device is opened for writing and has nothing to read.
qint64 VoiceKeyEngine::readData(char *, qint64) { return 0; }

qint64 VoiceKeyEngine::writeData(const char *data, qint64 length)
{
    // The recording gets the bytes as they come, before any detection, so it also holds the sound
    // from before the onset.
    if (_recording && _recording->isOpen()) {
        const qint64 written = _recording->write(data, length);
        if (written < length)
            qWarning().nospace() << "wrote " << written << " of " << length << " bytes";
    }
    if (_blockSize <= 0 || !_handler)
        return length;
    qint64 at = 0;
    // With blocks of 320 bytes, 100 held over and 500 arriving, 220 complete the held block and
    // the other 280 are kept for the next write.
    if (!_partial.isEmpty()) {
        const qint64 missing = std::min<qint64>(_blockSize - _partial.size(), length);
        _partial.append(data, int(missing));
        at = missing;
        if (_partial.size() == _blockSize) {
            (this->*_handler)(_partial.constData(), _blockSize);
            _partial.resize(0);
        }
    }
    // A handler may suspend the engine in the middle of the data; the remaining blocks are then
    // skipped.
    while (length - at >= _blockSize && isOpen()) {
        (this->*_handler)(data + at, _blockSize);
        at += _blockSize;
    }
    if (at < length && isOpen())
        _partial.append(data + at, int(length - at));
    // The full length is reported even if detection dropped a part, so the input does not see a
    // short write.
    return length;
}

// ---- Detectors ----

int VoiceKeyEngine::runVad(const char *block, int length)
{
    const int samples = length / 2;
    // The block may sit at any byte offset of the input's data.
    int16_t aligned[960];
    // 10 ms at 48 kHz are 480 samples, which fit. A longer block is not examined and counts as no
    // speech.
    if (samples > int(sizeof aligned / sizeof aligned[0]))
        return 0;
    // Copied because 16-bit access needs an aligned address, which the block need not have.
    std::memcpy(aligned, block, size_t(samples) * 2);
    const int answer = WebRtcVad_Process(_vad, _format.sampleRate(), aligned, size_t(samples));
    // A negative answer is neither speech nor quiet: detectVad() and quietVad() both return false
    // for it.
    if (answer < 0) {
        postErrorText(QStringLiteral("webRTCVad experienced an error!"));
        suspend();
    }
    return answer;
}

bool VoiceKeyEngine::detectVad(const char *block, int length)
{
    const int answer = runVad(block, length);
    if (answer == 1) {
        // The count is not advanced for the block with speech, so the onset lies at that block's
        // start, to within 10 ms.
        recordOnset(_bytesPerSecond, 2);
        return true;
    }
    if (answer == 0)
        _sampleCount += length / 2;
    return false;
}

bool VoiceKeyEngine::quietVad(const char *block, int length) { return runVad(block, length) == 0; }

bool VoiceKeyEngine::detectLevel(const char *block, int length, int width, double (*level)(const char *))
{
    // The threshold is evaluated for each block, so a change in the script takes effect while
    // listening.
    const int at = firstAtLevel(block, length, width, threshold(), level);
    if (at < 0) {
        _sampleCount += length / width;
        return false;
    }
    // The onset is placed at the very sample: after three silent blocks of 160 samples, a hit at
    // index 40 makes 520, or 32.5 ms at 16 kHz.
    _sampleCount += at;
    recordOnset(_bytesPerSecond, width);
    return true;
}

bool VoiceKeyEngine::detectLevel16(const char *block, int length) { return detectLevel(block, length, 2, level16); }

bool VoiceKeyEngine::quietLevel16(const char *block, int length)
{
    // Quiet needs half the threshold, so that sound near the limit does not flip the state. With
    // 5, a block peaking at 3 percent is neither an onset nor quiet.
    return firstAtLevel(block, length, 2, 0.5 * threshold(), level16) < 0;
}

bool VoiceKeyEngine::detectLevel8(const char *block, int length) { return detectLevel(block, length, 1, level8); }

bool VoiceKeyEngine::quietLevel8(const char *block, int length)
{
    // Whole percents make the limit coarser here: with a threshold of 5, sample 131 (2 percent) is
    // still quiet and 132 (3 percent) is not.
    return firstAtLevel(block, length, 1, 0.5 * threshold(), level8) < 0;
}

// ---- Block handlers ----

void VoiceKeyEngine::processBlock(const char *block, int length)
{
    if (_state == Listening) {
        if ((this->*_detector)(block, length)) {
            // Voice comes first, as this step posts the event; suspend() then sets Stopped. The
            // key thus fires once for each start.
            setState(Voice);
            suspend();
        }
    } else if (_state == WaitingForQuiet) {
        // The key first needs one quiet block before it listens.
        if ((this->*_quiet)(block, length))
            setState(Listening);
    }
}

void VoiceKeyEngine::processBlockRecording(const char *block, int length)
{
    if (length <= 0)
        return;
    switch (_state) {
    case WaitingForQuiet:
        // Unlike processBlock(), the first block leads to Listening without a quiet test, though
        // its frames are counted.
        _sampleCount += framesIn(length);
        setState(Listening);
        break;
    case Listening:
        if ((this->*_detector)(block, length)) {
            // Both counts begin at the onset. The first stays there for the 10 s cap, while the
            // second moves along with the last sound heard.
            _detectedSampleCount = _paddingSampleCount = _sampleCount;
            setState(Voice);
        }
        break;
    case Voice:
        _sampleCount += framesIn(length);
        // Sound without a single quiet block ends at the cap too, else the wait for the end
        // of the recording never returns.
        if (_sampleCount - _detectedSampleCount >= _maxPaddingLengthFrames) {
            qDebug().nospace() << "VK_PADDING: END - MAX! (_sampleCount - _detectedSampleCount)="
                               << _sampleCount - _detectedSampleCount << " _maxPaddingLengthFrames=" << _maxPaddingLengthFrames
                               << " _detectedSampleCount=" << _detectedSampleCount
                               << " _paddingSampleCount=" << _paddingSampleCount << " _sampleCount=" << _sampleCount;
            // Sets Stopped, which ends the wait in stop().
            suspend();
        } else if ((this->*_quiet)(block, length)) {
            // The padding count is left at the end of the last block with sound, so this quiet
            // block already counts towards the 600 ms.
            setState(TrailingQuiet);
        } else {
            // The quiet that ends a recording is counted from the last sound, not the onset.
            _paddingSampleCount = _sampleCount;
        }
        break;
    case TrailingQuiet: {
        _sampleCount += framesIn(length);
        if (_sampleCount - _detectedSampleCount >= _maxPaddingLengthFrames) {
            qDebug().nospace() << "VK_PADDING: END - MAX! (_sampleCount - _detectedSampleCount)="
                               << _sampleCount - _detectedSampleCount << " _maxPaddingLengthFrames=" << _maxPaddingLengthFrames
                               << " _detectedSampleCount=" << _detectedSampleCount
                               << " _paddingSampleCount=" << _paddingSampleCount << " _sampleCount=" << _sampleCount;
            suspend();
            break;
        }
        // With 160 frames to a block, the sixtieth quiet block in a row makes 9600 and ends the
        // recording.
        const bool quiet = (this->*_quiet)(block, length);
        if (!quiet) {
            // Sound within the pause starts the count of quiet over again; the cap still runs from
            // the onset.
            _paddingSampleCount = _sampleCount;
            setState(Voice);
        } else if (_sampleCount - _paddingSampleCount >= _paddingLengthFrames) {
            qDebug().nospace() << "VK_PADDING: END! (_sampleCount - _paddingSampleCount)="
                               << _sampleCount - _paddingSampleCount << " _paddingLengthFrames=" << _paddingLengthFrames
                               << " _detectedSampleCount=" << _detectedSampleCount
                               << " _paddingSampleCount=" << _paddingSampleCount << " _sampleCount=" << _sampleCount;
            suspend();
        }
        break;
    }
    default:
        break;
    }
}

} // namespace zentrel
