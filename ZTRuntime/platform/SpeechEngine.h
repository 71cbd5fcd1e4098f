// Speech recognition with pocketsphinx: one JSGF search of lower-case words per speech trial
// (named by the trial's qualified name), the language model under the empty name. The default
// input's 16 kHz mono audio is cut into utterances by WebRTC's voice-activity detector and
// decoded on a worker thread; each recognition becomes a WM_SPEECH event whose latency is the
// first word's start on the audio's own timeline, counted from markStart.
#pragma once

#include "platform/WebRtcVad.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QAudioInput;
class QIODevice;

struct ps_decoder_s;
struct cmd_ln_s;

namespace zentrel {

class SpeechEngine : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSampleRate = 16000;
    // The speech event ids: a recognition, a hypothesis.
    static constexpr int kRecognition = 38;
    static constexpr int kHypothesis = 39;

    SpeechEngine();
    ~SpeechEngine() override;

    static SpeechEngine *instance();

    virtual void markStart();
    virtual qint64 latency() const { return _latency; }
    virtual bool activate();
    virtual bool deactivate();
    virtual bool enableRule(const QString &name);
    virtual bool disableRule(const QString &name);
    virtual bool setRuleWords(const QString &name, const QStringList &words);
    // Loads the model of the setting Speech/modelFolder; error 68 when it does not load.
    virtual bool initialize(bool notify);
    // Recognitions not yet delivered are dropped.
    virtual bool discardPendingMessages();

    // The audio seam: 16 kHz mono 16-bit little-endian samples, as the input delivers them.
    void feedAudio(const QByteArray &pcm);
    // Blocks until everything fed so far has been decoded (tests).
    void waitUntilProcessed();
    // Listens to what feedAudio is given, without opening an input (tests).
    void listenWithoutInputForTesting() { _listening = true; }
    QString activeRule() const { return _activeRule; }
    bool isListening() const { return _listening; }

signals:
    // From the worker: a recognised text and the absolute sample where its first word starts.
    void recognized(const QString &text, qint64 wordStart, int generation);

private slots:
    void handleRecognition(const QString &text, qint64 wordStart, int generation);

private:
    struct Chunk {
        qint64 start;
        QByteArray pcm;
    };

    void workerLoop();
    void processFrame(const qint16 *frame, qint64 start);
    void startUtterance();
    void endUtterance(bool deliver);
    // Error 50; the description names what failed, where the engine knows it.
    bool reportSpeechError(int line, const QString &description = QStringLiteral("Speech Error"));
    bool openInput();
    bool switchSearch(const QString &name);

    ps_decoder_s *_decoder = nullptr;
    cmd_ln_s *_config = nullptr;
    VadInst *_vad = nullptr;
    QAudioInput *_input = nullptr;
    QIODevice *_sink = nullptr;
    QString _activeRule;
    QString _modelFolder;
    bool _lmLoaded = false;
    bool _ruleActive = false;
    bool _listening = false;
    qint64 _latency = 0;
    qint64 _received = 0;     // samples fed so far (GUI thread)
    qint64 _startSample = 0;  // markStart's position
    std::atomic<int> _generation{0};

    // Worker side; the decoder is used under _decoderLock only.
    std::mutex _decoderLock;
    std::thread _worker;
    std::mutex _queueLock;
    std::condition_variable _queueWake;
    std::condition_variable _idleWake;
    std::deque<Chunk> _queue;
    bool _busy = false;
    bool _stop = false;
    QByteArray _partial;
    qint64 _partialStart = 0;
    bool _inUtterance = false;
    qint64 _utteranceStart = 0;
    qint64 _utteranceFrames = 0;
    int _voicedRun = 0;
    int _silentRun = 0;
    std::deque<QByteArray> _prespeech;
    qint64 _prespeechStart = 0;
};

} // namespace zentrel
