// Camera photos: chooses a camera, prepares still-image capture into JPEG files, and takes a
// photo on request into a media result of the run ("photocaptures"), logging each step. Video
// recording is not implemented.
#pragma once

#include "graphics/VideoCaptureBase.h"
#include "data/ZTDataFile.h"
#include "media/CameraDevice.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace zentrel {

class VideoCapture : public QObject, public VideoCaptureBase
{
    Q_OBJECT
public:
    explicit VideoCapture(QObject *parent = nullptr);
    ~VideoCapture() override;

    // Opens the camera and waits up to 60 s for it to become active.
    bool checkAvailability() override;
    // A camera with still-image capture that the probe found usable.
    bool isPhotoCaptureAvailable() override;
    bool isVideoCaptureAvailable() override { return false; }
    bool record() override;
    bool finish() override { return true; }
    // True only when the photo was saved without a capture or camera error within 5 s.
    bool takePhoto(Event *event, int trialNumber) override;

    bool setupCamera();
    CameraDevice *camera() const { return _camera; }
    bool isCapturePending() const { return _capturePending; }

private slots:
    void handleCameraError(QCamera::Error error);
    void handleCaptureError(int id, QCameraImageCapture::Error error, const QString &text);
    void handleImageSaved(int id, const QString &fileName);
    void handleCameraState(QCamera::State state);
    void handleCameraStatus(QCamera::Status status);
    void handleLockStatus(QCamera::LockType lock, QCamera::LockStatus status, QCamera::LockChangeReason reason);
    void handleReadyForCapture(bool ready);
    void performCapture();

private:
    bool canCaptureNow() const;
    void scheduleCapture();

    std::unique_ptr<CameraLayer> _layer;
    CameraDevice *_camera = nullptr;  // child
    QHash<int, QString> _fileNames;
    QHash<int, ZTDataFilePointer> _records;
    QString _nextCaptureFileName;
    ZTDataFilePointer _nextRecord;
    // Cleared by the notifications that run inside the wait for it, on the same GUI thread.
    bool _capturePending = false;
    // The last request's photo was written without an error.
    bool _photoSaved = false;
    bool _opening = false;
};

} // namespace zentrel
