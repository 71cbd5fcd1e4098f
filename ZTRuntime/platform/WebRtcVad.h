// WebRTC's voice-activity detector as webrtc-audio-processing 0.3 exports it; the package ships
// no header for it, so the declarations are ours (checked against the library by a test).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct WebRtcVadInst VadInst;

// Null when out of memory.
VadInst *WebRtcVad_Create(void);
void WebRtcVad_Free(VadInst *handle);
// 0 on success, -1 on error.
int WebRtcVad_Init(VadInst *handle);
// Mode 0 (least) to 3 (most aggressive); 0 on success, -1 on error.
int WebRtcVad_set_mode(VadInst *handle, int mode);
// 1 voice, 0 no voice, -1 error; frame_length in samples of 16-bit mono.
int WebRtcVad_Process(VadInst *handle, int fs, const int16_t *audio_frame, size_t frame_length);
// 0 when the rate and the frame length (10, 20 or 30 ms) are accepted, else -1.
int WebRtcVad_ValidRateAndFrameLength(int rate, size_t frame_length);
}
