/*
 * Turns captured audio into recognised answers on two threads. Fed bytes are numbered in samples
 * and queued; a worker cuts them into 10 ms frames, runs the voice detector, opens and closes
 * utterances and emits a signal. A queued connection brings that back to the object's own thread,
 * where the latency is worked out and the event posted. _queueLock covers the queue with its busy
 * and stop flags, _decoderLock the decoder, the utterance state and the rule switch. initialize
 * has to load the decoder before rules can be set, and a rule must be enabled before frames are
 * decoded.
 */
#include "platform/SpeechEngine.h"

#include "script/ErrorTable.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "platform/Settings.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <pocketsphinx.h>

#include <algorithm>
#include <cstring>

namespace zentrel {

namespace {

// The engine built last; a destructor clears this only when no newer engine has taken the place.
SpeechEngine *s_speech = nullptr;

// 160 samples, so 320 bytes of 16-bit audio.
constexpr int kFrame = SpeechEngine::kSampleRate / 100;  // 10 ms
constexpr int kStartFrames = 3;         // voiced frames in a row that open an utterance
// With the opening frames that makes 33 frames, 330 ms, so a soft onset before the detector fires
// still reaches the decoder.
constexpr int kPrespeechFrames = 30;    // kept before the opening frames
constexpr int kEndFrames = 50;          // 500 ms of quiet end it
constexpr int kLongestFrames = 1500;    // 15 s at most

// The microphone's bytes go straight to the engine.
class SpeechSink : public QIODevice
{
public:
    explicit SpeechSink(SpeechEngine *engine) : _engine(engine) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return 0; }
    qint64 writeData(const char *data, qint64 length) override
    {
        // The bytes are copied, because the buffer is the caller's and the worker reads the chunk
        // later.
        _engine->feedAudio(QByteArray(data, int(length)));
        return length;
    }

private:
    SpeechEngine *_engine;
};

// The search of the empty rule name: the language model.
const char kLanguageModelSearch[] = "zentrel-language-model";

QByteArray searchName(const QString &rule)
{
    return rule.isEmpty() ? QByteArray(kLanguageModelSearch) : rule.toUtf8();
}

QString speechSourceName(const char *path) { return QFileInfo(QString::fromUtf8(path)).fileName(); }

// Sentence marks, silence and noise entries begin with one of these characters. A null word counts
// as filler too, so endUtterance passes over it in its search for the first spoken word.
bool isFiller(const char *word)
{
    return !word || word[0] == '<' || word[0] == '[' || word[0] == '+' || std::strcmp(word, "<sil>") == 0;
}

} // namespace

SpeechEngine::SpeechEngine()
{
    s_speech = this;
    // The signal is emitted on the worker with _decoderLock held. The queued connection runs the
    // slot later on this object's thread, so the worker does not wait for it.
    connect(this, &SpeechEngine::recognized, this, &SpeechEngine::handleRecognition, Qt::QueuedConnection);
}

SpeechEngine::~SpeechEngine()
{
    if (s_speech == this)
        s_speech = nullptr;
    // The input goes first, so that nothing is captured any more, and the sink after the input
    // that writes to it.
    if (_input) {
        _input->stop();
        delete _input;
    }
    delete _sink;
    // The worker uses the decoder and the detector, so it is joined before either is freed. _stop
    // is set under the lock, or the worker could test it, miss the wake and sleep on.
    if (_worker.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(_queueLock);
            _stop = true;
        }
        _queueWake.notify_all();
        _worker.join();
    }
    if (_decoder)
        ps_free(_decoder);
    if (_config)
        cmd_ln_free_r(_config);
    if (_vad)
        WebRtcVad_Free(_vad);
}

SpeechEngine *SpeechEngine::instance() { return s_speech; }

// The result is false in every case, so a failing method can report and return in one statement.
bool SpeechEngine::reportSpeechError(int line, const QString &description)
{
    postNewNotification(NotificationType::ExecutionError,
                        errorText(ErrSpeech).arg(QStringLiteral("-1"), description, QString::number(line),
                                          speechSourceName(__FILE__)),
                        ErrSourceLineWithText);
    return false;
}

bool SpeechEngine::initialize(bool notify)
{
    Q_UNUSED(notify);
    _modelFolder = settingValue(SettingKey::SpeechModelFolder).toString();
    const QDir folder(_modelFolder);
    const QByteArray hmm = QFile::encodeName(folder.filePath(QStringLiteral("en-us")));
    const QByteArray dict = QFile::encodeName(folder.filePath(QStringLiteral("cmudict-en-us.dict")));
    // Tested ahead of the load, so that a wrong folder gets a message of its own.
    if (!QFileInfo(folder.filePath(QStringLiteral("en-us"))).isDir() || !QFileInfo::exists(QString::fromLocal8Bit(dict))) {
        raiseError(ErrSpeechEngineLoad, QStringLiteral("No acoustic model and dictionary in '%1'").arg(_modelFolder));
        return false;
    }
    // Every frame reaches the search (our own detector cuts the utterances), so its frame
    // numbers are the audio's own 10 ms frames.
    _config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                          "-remove_silence", "no", "-logfn", "/dev/null", nullptr);
    _decoder = _config ? ps_init(_config) : nullptr;
    if (!_decoder) {
        raiseError(ErrSpeechEngineLoad, QStringLiteral("The model in '%1' failed to load").arg(_modelFolder));
        return false;
    }
    _vad = WebRtcVad_Create();
    // The detector's modes run from 0 to 3; a higher one is stricter about calling a frame speech.
    if (!_vad || WebRtcVad_Init(_vad) != 0 || WebRtcVad_set_mode(_vad, 2) != 0)
        return reportSpeechError(__LINE__);
    // Started last: the loop uses the decoder and the detector without testing them for null.
    _worker = std::thread([this] { workerLoop(); });
    return true;
}

// Builds one grammar of alternatives and stores it as the search of this name: "Red" and "dark
// blue" become "red | dark blue". Blank entries are skipped, one unknown word fails the whole list
// before any search is replaced, and a list with nothing left succeeds and changes nothing.
bool SpeechEngine::setRuleWords(const QString &name, const QStringList &words)
{
    if (!_decoder)
        return reportSpeechError(__LINE__);
    QStringList alternatives;
    const std::lock_guard<std::mutex> guard(_decoderLock);
    for (const QString &word : words) {
        const QString phrase = word.simplified();
        if (phrase.isEmpty())
            continue;
        // Every word of a phrase must be in the dictionary, else the search cannot hold it; the
        // author learns which one, as written.
        for (const QString &part : phrase.split(QLatin1Char(' '))) {
            // The lookup hands over an allocated string, which has to be freed although only its
            // presence matters.
            char *pronunciation = ps_lookup_word(_decoder, part.toLower().toUtf8().constData());
            if (!pronunciation)
                return reportSpeechError(__LINE__,
                                         QStringLiteral("The word '%1' is not in the speech recognizer's dictionary").arg(part));
            ckd_free(pronunciation);
        }
        alternatives << phrase.toLower();
    }
    if (alternatives.isEmpty())
        return true;
    const QByteArray grammar = QStringLiteral("#JSGF V1.0;\ngrammar responses;\npublic <words> = %1;\n")
                                   .arg(alternatives.join(QStringLiteral(" | ")))
                                   .toUtf8();
    // The decoder refuses a change of search in mid-utterance, so an open one is ended and its
    // text dropped.
    if (_inUtterance)
        endUtterance(false);
    if (ps_set_jsgf_string(_decoder, searchName(name).constData(), grammar.constData()) != 0)
        return reportSpeechError(__LINE__);
    // Setting a search makes it current: the rule stays off until enabled.
    _ruleActive = false;
    return true;
}

// The caller holds _decoderLock and has checked _decoder. The language model is loaded at the
// first request for the empty name; after a failure _lmLoaded stays false, so the next request
// tries again.
bool SpeechEngine::switchSearch(const QString &name)
{
    if (_inUtterance)
        endUtterance(false);
    if (name.isEmpty() && !_lmLoaded) {
        const QByteArray lm = QFile::encodeName(QDir(_modelFolder).filePath(QStringLiteral("en-us.lm.bin")));
        if (ps_set_lm_file(_decoder, kLanguageModelSearch, lm.constData()) != 0)
            return false;
        _lmLoaded = true;
    }
    return ps_set_search(_decoder, searchName(name).constData()) == 0;
}

bool SpeechEngine::enableRule(const QString &name)
{
    if (!_decoder)
        return reportSpeechError(__LINE__);
    const std::lock_guard<std::mutex> guard(_decoderLock);
    if (!switchSearch(name)) {
        // After a failed switch no frame is decoded, so speech is not matched against an earlier
        // rule's search.
        _ruleActive = false;
        return reportSpeechError(__LINE__);
    }
    _activeRule = name;
    _ruleActive = true;
    return true;
}

bool SpeechEngine::disableRule(const QString &name)
{
    const std::lock_guard<std::mutex> guard(_decoderLock);
    // Any other name succeeds without effect, so a late disable cannot switch off the rule that
    // replaced it. The search stays set in the decoder; the cleared flag is what stops
    // processFrame.
    if (name == _activeRule) {
        if (_inUtterance)
            endUtterance(false);
        _ruleActive = false;
    }
    return true;
}

bool SpeechEngine::openInput()
{
    if (_input)
        return true;
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    // The samples are used as they come, without resampling, so a device lacking this exact format
    // is refused. _input stays null then, and the next activate tries again.
    if (device.isNull() || !device.isFormatSupported(format))
        return false;
    _input = new QAudioInput(device, format);
    _input->setNotifyInterval(10);
    _sink = new SpeechSink(this);
    // QIODevice refuses writes until it is open.
    _sink->open(QIODevice::WriteOnly);
    return true;
}

bool SpeechEngine::activate()
{
    Script *script = Script::current();
    _listening = true;
    // A monkey run answers for the speaker: nothing is captured.
    if (script && script->isMonkeyMode())
        return true;
    if (!openInput()) {
        _listening = false;
        return reportSpeechError(__LINE__);
    }
    // A suspended input is resumed, a stopped one started, and one already running is left as it
    // is.
    if (_input->state() == QAudio::SuspendedState)
        _input->resume();
    else if (_input->state() != QAudio::ActiveState && _input->state() != QAudio::IdleState)
        _input->start(_sink);
    return true;
}

bool SpeechEngine::deactivate()
{
    _listening = false;
    if (_input && _input->state() != QAudio::StoppedState)
        _input->suspend();
    {
        const std::lock_guard<std::mutex> guard(_queueLock);
        _queue.clear();
    }
    // Called before _decoderLock is taken: the worker needs that lock to finish the chunk in hand,
    // and waiting with it held would block both threads.
    waitUntilProcessed();
    const std::lock_guard<std::mutex> guard(_decoderLock);
    if (_inUtterance)
        endUtterance(false);
    // Raised once the worker is idle, so a recognition from its last chunk carries the old number
    // and is dropped even if listening starts again before delivery.
    ++_generation;
    return true;
}

// _received and _startSample have no lock, so this belongs on the thread that feeds the audio.
void SpeechEngine::markStart()
{
    // On the audio's own timeline: the next sample fed is the response window's first.
    _startSample = _received;
    _latency = 0;
}

bool SpeechEngine::discardPendingMessages()
{
    // Recognitions already queued carry the old number and fail the test in handleRecognition. An
    // utterance still open is not cut; it takes the new number when it ends.
    ++_generation;
    return true;
}

void SpeechEngine::feedAudio(const QByteArray &pcm)
{
    const qint64 start = _received;
    // Two bytes a sample: 640 bytes move the timeline on by 320. It advances without a worker too,
    // but nothing is queued then, as nobody would empty the queue.
    _received += pcm.size() / 2;
    if (!_worker.joinable())
        return;
    {
        const std::lock_guard<std::mutex> guard(_queueLock);
        _queue.push_back({start, pcm});
    }
    _queueWake.notify_one();
}

void SpeechEngine::waitUntilProcessed()
{
    std::unique_lock<std::mutex> lock(_queueLock);
    // _busy is set under the same lock that takes a chunk off the queue, so an empty queue with a
    // chunk still being decoded does not pass for idle.
    _idleWake.wait(lock, [this] { return (_queue.empty() && !_busy) || _stop; });
}

void SpeechEngine::workerLoop()
{
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> lock(_queueLock);
            _busy = false;
            _idleWake.notify_all();
            _queueWake.wait(lock, [this] { return !_queue.empty() || _stop; });
            // Tested before a chunk is taken, so audio still queued at shutdown is dropped.
            if (_stop)
                break;
            chunk = std::move(_queue.front());
            _queue.pop_front();
            _busy = true;
        }
        const std::lock_guard<std::mutex> guard(_decoderLock);
        // Bytes short of a frame wait in _partial and keep their own start. Given 800 bytes from
        // sample 0, two frames (640 bytes) are processed, 160 bytes stay and _partialStart becomes
        // 320.
        if (_partial.isEmpty())
            _partialStart = chunk.start;
        _partial += chunk.pcm;
        const int frameBytes = kFrame * 2;
        int at = 0;
        qint16 frame[kFrame];
        while (_partial.size() - at >= frameBytes) {
            std::memcpy(frame, _partial.constData() + at, size_t(frameBytes));
            processFrame(frame, _partialStart + at / 2);
            at += frameBytes;
        }
        _partial.remove(0, at);
        _partialStart += at / 2;
    }
    const std::lock_guard<std::mutex> guard(_queueLock);
    _busy = false;
    _idleWake.notify_all();
}

// Replays the held-back frames, at most 33, so the decoder hears what came before the detector
// fired. They count towards the utterance's length limit.
void SpeechEngine::startUtterance()
{
    ps_start_utt(_decoder);
    _inUtterance = true;
    _utteranceStart = _prespeechStart;
    _utteranceFrames = 0;
    _silentRun = 0;
    for (const QByteArray &frame : _prespeech) {
        ps_process_raw(_decoder, reinterpret_cast<const int16 *>(frame.constData()), size_t(kFrame), FALSE, FALSE);
        ++_utteranceFrames;
    }
    _prespeech.clear();
}

// The decoder's utterance is ended whatever deliver says, so that a new search or utterance can
// follow. Only processFrame asks for delivery; rule changes and deactivate discard the speech.
void SpeechEngine::endUtterance(bool deliver)
{
    _inUtterance = false;
    _voicedRun = 0;
    if (ps_end_utt(_decoder) < 0 || !deliver)
        return;
    int32 score = 0;
    const char *hypothesis = ps_get_hyp(_decoder, &score);
    if (!hypothesis || !*hypothesis)
        return;
    // Segment frames do not always restart with the utterance: the first segment starts at
    // the utterance's first frame, so the word's start counts from it.
    qint64 firstFrame = 0;
    int base = -1;
    for (ps_seg_t *seg = ps_seg_iter(_decoder); seg; seg = ps_seg_next(seg)) {
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        if (base < 0)
            base = startFrame;
        // If silence starts at frame 200 and the first word at 235, firstFrame is 35 and the word
        // lies 35 * 160 = 5600 samples after _utteranceStart. With fillers alone it stays 0, the
        // utterance's start.
        if (!isFiller(ps_seg_word(seg))) {
            firstFrame = std::max(0, startFrame - base);
            // Leaving early means freeing the iterator here; at the end of the list ps_seg_next
            // frees it.
            ps_seg_free(seg);
            break;
        }
    }
    emit recognized(QString::fromUtf8(hypothesis), _utteranceStart + firstFrame * kFrame, _generation.load());
}

void SpeechEngine::processFrame(const qint16 *frame, qint64 start)
{
    if (!_ruleActive)
        return;
    const bool voiced = WebRtcVad_Process(_vad, kSampleRate, frame, size_t(kFrame)) == 1;
    if (!_inUtterance) {
        if (_prespeech.empty())
            _prespeechStart = start;
        _prespeech.emplace_back(reinterpret_cast<const char *>(frame), kFrame * 2);
        // The 34th frame pushes out the oldest, and the start moves on by its 160 samples.
        if (int(_prespeech.size()) > kPrespeechFrames + kStartFrames) {
            _prespeech.pop_front();
            _prespeechStart += kFrame;
        }
        // One quiet frame restarts the count, so a click of 10 or 20 ms opens nothing. The frame
        // that does open an utterance is already in _prespeech and is decoded from there, hence
        // the return below.
        _voicedRun = voiced ? _voicedRun + 1 : 0;
        if (_voicedRun >= kStartFrames)
            startUtterance();
        return;
    }
    ps_process_raw(_decoder, reinterpret_cast<const int16 *>(frame), size_t(kFrame), FALSE, FALSE);
    ++_utteranceFrames;
    _silentRun = voiced ? 0 : _silentRun + 1;
    if (_silentRun >= kEndFrames || _utteranceFrames >= kLongestFrames)
        endUtterance(true);
}

void SpeechEngine::handleRecognition(const QString &text, qint64 wordStart, int generation)
{
    if (generation != _generation.load() || !_listening)
        return;
    Script *script = Script::current();
    if (script && script->isMonkeyMode())
        return;
    // Both ends on the audio's own timeline, whatever the clock of day does.
    _latency = (wordStart - _startSample) * 1000 / kSampleRate;
    // With the window at sample 48000 and the word at 60800, the latency is 12800 * 1000 / 16000 =
    // 800 ms. A word begun before the window gives a negative latency: the event is still posted,
    // with an empty answer. Division truncates, so less than 1 ms early counts as 0.
    const QString answer = _latency < 0 ? QString() : text;
    if (g_runLoop)
        ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(IN_SPEECH, quint64(kRecognition), answer));
}

} // namespace zentrel
