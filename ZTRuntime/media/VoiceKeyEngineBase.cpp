/*
 * Creates and frees the voice-activity detector and turns counted audio frames into an onset
 * latency in milliseconds.
 */
#include "media/VoiceKeyEngineBase.h"

#include "input/Input.h"

#include <algorithm>

namespace zentrel {

VoiceKeyEngineBase::~VoiceKeyEngineBase()
{
    if (_vad)
        WebRtcVad_Free(_vad);
    _vad = nullptr;
}

bool VoiceKeyEngineBase::createVad()
{
    if (!_vad)
        _vad = WebRtcVad_Create();
    if (_vad && WebRtcVad_Init(_vad) == 0)
        return true;
    if (_vad)
        WebRtcVad_Free(_vad);
    _vad = nullptr;
    return false;
}

void VoiceKeyEngineBase::recordOnset(qint64 bytesPerSecond, int bytesPerSample)
{
    if (bytesPerSecond == 0)
        return;
    // With 2 bytes per sample and 32000 bytes per second, 4800 counted frames give 2 * 4800 * 1000
    // / 32000 = 300 ms.
    const qint64 audioMs = qint64(bytesPerSample) * _sampleCount * 1000 / bytesPerSecond;
    Input *input = Input::instance();
    _latency = input && input->isActive() ? std::min(input->elapsedMs(), audioMs) : audioMs;
}

} // namespace zentrel
