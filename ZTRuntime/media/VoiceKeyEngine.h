// The voice key: listens to the default audio input, detects the onset of speech (WebRTC's
// voice-activity detector on 10 ms blocks, or the sample level against /voicekeythreshold),
// reports it as WM_ZT_VOICE and, for voicerecord, records the answer until 600 ms of quiet
// (at most 10 s after the onset).
#pragma once

#include "media/VoiceKeyEngineBase.h"
#include "data/ZTDataFile.h"

#include <QAudio>
#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>

class QAudioInput;
class QAudioDeviceInfo;

namespace zentrel {

class WavFile;
class ZTEvent;

class VoiceKeyEngine : public QIODevice, public VoiceKeyEngineBase
{
    Q_OBJECT

public:
    VoiceKeyEngine();
    ~VoiceKeyEngine() override;

    static VoiceKeyEngine *instance();

    bool start(bool record) override;
    bool deactivate() override;
    bool stop(const PrecisionTimer &timer, qint64 deadline) override;
    void pauseInput() override;

    QString recordingFileName() const;
    // WM_WIM_DATA: an onset handed over as an event; consumed.
    static bool handleVoiceInputEvent(ZTEvent *event);

    void suspend();
    void shutdown();
    bool finishRecording();

    QAudioFormat format() const { return _format; }
    bool usesVad() const { return _useVad; }
    int blockSize() const { return _blockSize; }
    WavFile *recording() const { return _recording; }

    // Tests: the format and mode start would choose, without a device; writeData is fed by
    // the test. A recording goes to path.
    bool startWithFormatForTesting(const QAudioFormat &format, bool useVad, bool record, const QString &path);

protected:
    qint64 readData(char *data, qint64 maxLength) override;
    qint64 writeData(const char *data, qint64 length) override;

private slots:
    void handleStateChanged(QAudio::State state);

private:
    using Detector = bool (VoiceKeyEngine::*)(const char *block, int length);
    using BlockHandler = void (VoiceKeyEngine::*)(const char *block, int length);

    bool chooseFormat(const QAudioDeviceInfo &device);
    bool setupMode(bool useVad);
    void reserveBlocks();
    bool openRecording();
    void beginListening(bool record);
    void setState(int state);
    double threshold() const;
    int framesIn(int length) const { return _bytesPerFrame > 0 ? length / _bytesPerFrame : 0; }

    bool detectVad(const char *block, int length);
    bool quietVad(const char *block, int length);
    bool detectLevel(const char *block, int length, int width, double (*level)(const char *));
    bool detectLevel16(const char *block, int length);
    bool quietLevel16(const char *block, int length);
    bool detectLevel8(const char *block, int length);
    bool quietLevel8(const char *block, int length);
    // -1 after a detector error (the key is suspended), else 1 voice, 0 none.
    int runVad(const char *block, int length);

    void processBlock(const char *block, int length);
    void processBlockRecording(const char *block, int length);

    QAudioFormat _format;
    QAudioInput *_input = nullptr;
    WavFile *_recording = nullptr;
    ZTDataFilePointer _dataFile;
    Detector _detector = nullptr;
    Detector _quiet = nullptr;
    BlockHandler _handler = nullptr;
    QByteArray _partial;
    int _blockSize = 0;
    int _bytesPerSecond = 0;
    int _bytesPerFrame = 0;
    int _paddingLengthFrames = 0;
    int _maxPaddingLengthFrames = 0;
    qint64 _detectedSampleCount = 0;
    qint64 _paddingSampleCount = 0;
    bool _useVad = false;
    bool _connected = false;
};

} // namespace zentrel
