// The thin camera layer under photo capture: the list of cameras and one opened camera with its
// still-image capture, as QCamera and QCameraImageCapture give them. Tests put a layer of their
// own in its place (setFactory) that saves a still JPEG without hardware.
#pragma once

#include <QCamera>
#include <QCameraImageCapture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zentrel {

struct CameraDescription {
    QString deviceName;
    QString description;
    bool frontFacing = false;
    bool isNull() const { return deviceName.isEmpty(); }
};

// The first front-facing camera, else the default camera, else the first camera that is not null.
CameraDescription chooseCamera(const QList<CameraDescription> &cameras, const CameraDescription &defaultCamera);

class CameraDevice : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraDevice() override = default;

    // Capture mode still image, automatic exposure, flash and focus; capture into files, JPEG of
    // normal quality.
    virtual void configure() = 0;
    virtual bool supportsStillImage() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual QCamera::LockStatus lockStatus() const = 0;
    virtual QCamera::LockTypes supportedLocks() const = 0;
    virtual void searchAndLock(QCamera::LockTypes locks) = 0;
    virtual bool isReadyForCapture() const = 0;
    // The capture id.
    virtual int capture(const QString &path) = 0;
    virtual QCamera::Error error() const = 0;
    virtual QString errorString() const = 0;
    // The objects behind the layer, for the traces.
    virtual QObject *cameraObject() { return this; }
    virtual QObject *captureObject() { return this; }

signals:
    void stateChanged(QCamera::State state);
    void statusChanged(QCamera::Status status);
    void lockStatusChanged(QCamera::LockType lock, QCamera::LockStatus status, QCamera::LockChangeReason reason);
    void lockFailed();
    void cameraError(QCamera::Error error);
    void captureError(int id, QCameraImageCapture::Error error, const QString &text);
    void imageSaved(int id, const QString &fileName);
    void readyForCaptureChanged(bool ready);
};

class CameraLayer
{
public:
    virtual ~CameraLayer() = default;
    virtual QList<CameraDescription> cameras() const = 0;
    virtual CameraDescription defaultCamera() const = 0;
    // The device is parented to parent.
    virtual CameraDevice *open(const CameraDescription &camera, QObject *parent) = 0;

    // The system's cameras through Qt Multimedia, unless a test layer is in place.
    static std::unique_ptr<CameraLayer> create();
    static void setFactory(std::function<std::unique_ptr<CameraLayer>()> factory);
};

} // namespace zentrel
