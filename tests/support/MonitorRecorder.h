// Records what the test host's null sink plays, from its monitor (the default source there),
// 16-bit little-endian PCM in the format asked for. Tests that use it take RESOURCE_LOCK audio.
#pragma once

#include "app/QtUtil.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

class MonitorRecorder
{
public:
    MonitorRecorder(int rate, int channels)
    {
        _format.setSampleRate(rate);
        _format.setChannelCount(channels);
        _format.setSampleSize(16);
        _format.setSampleType(QAudioFormat::SignedInt);
        _format.setByteOrder(QAudioFormat::LittleEndian);
        _format.setCodec(QStringLiteral("audio/pcm"));
    }
    ~MonitorRecorder() { stop(); }

    static bool available()
    {
        return !qEnvironmentVariableIsEmpty("PULSE_SERVER") && !QAudioDeviceInfo::defaultInputDevice().isNull();
    }

    bool start()
    {
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
        if (device.isNull() || !device.isFormatSupported(_format))
            return false;
        _buffer.open(QIODevice::WriteOnly);
        _input = std::make_unique<QAudioInput>(device, _format);
        _input->setBufferSize(_format.bytesForDuration(20000));
        _input->start(&_buffer);
        return _input->error() == QAudio::NoError;
    }
    // Pumps events for ms (the input delivers on the event loop).
    static void pump(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            zentrel::processEventsWaiting(5);
    }
    QByteArray stop()
    {
        if (_input) {
            _input->stop();
            _input.reset();
            _buffer.close();
        }
        return _buffer.data();
    }
    QAudioFormat format() const { return _format; }
    // True once the last ms of the recording stayed below level (16-bit samples).
    bool endsInSilence(int ms, int level) const
    {
        const QByteArray &bytes = _buffer.data();
        const qint64 span = _format.bytesForDuration(qint64(ms) * 1000);
        if (span <= 0 || bytes.size() < span)
            return false;
        for (qint64 i = bytes.size() - span; i + 1 < bytes.size(); i += 2) {
            const int v = qint16(quint8(bytes[int(i)]) | (quint8(bytes[int(i) + 1]) << 8));
            if (v >= level || v <= -level)
                return false;
        }
        return true;
    }
    // Pumps events until the monitor carries a 16-bit sample of at least level, at most ms long;
    // false when none came.
    static bool waitForSound(int level, int ms)
    {
        MonitorRecorder recorder(16000, 1);
        if (!recorder.start())
            return false;
        QElapsedTimer timer;
        timer.start();
        int checked = 0;
        while (timer.elapsed() < ms) {
            zentrel::processEventsWaiting(20);
            const QByteArray &bytes = recorder._buffer.data();
            for (; checked + 1 < bytes.size(); checked += 2) {
                const int v = qint16(quint8(bytes[checked]) | (quint8(bytes[checked + 1]) << 8));
                if (v >= level || v <= -level)
                    return true;
            }
        }
        return false;
    }

private:
    QAudioFormat _format;
    QBuffer _buffer;
    std::unique_ptr<QAudioInput> _input;
};
