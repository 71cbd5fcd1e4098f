/*
 * Finds the system's cameras and takes still photos through Qt Multimedia, behind interfaces that
 * a test can replace. CameraLayer::create() gives either the replacement set by setFactory() or
 * the Qt layer; the layer lists the cameras as plain descriptions, chooseCamera() picks one, and
 * open() turns its device name into a device. The device passes calls on to one QCamera and its
 * QCameraImageCapture and repeats their signals as its own, so the outcome of start(),
 * searchAndLock() and capture() arrives through those signals.
 */
#include "media/CameraDevice.h"

#include <QCameraExposure>
#include <QCameraFocus>
#include <QCameraInfo>
#include <QImageEncoderSettings>

namespace zentrel {

namespace {

// A function-local static is built on first use, so setFactory() does not depend on the order of
// static initialisation. It starts empty, which create() takes as the Qt layer.
std::function<std::unique_ptr<CameraLayer>()> &factory()
{
    static std::function<std::unique_ptr<CameraLayer>()> f;
    return f;
}

CameraDescription describe(const QCameraInfo &info)
{
    CameraDescription d;
    // A null info leaves the device name empty, which makes the description null too.
    if (info.isNull())
        return d;
    d.deviceName = info.deviceName();
    d.description = info.description();
    d.frontFacing = info.position() == QCamera::FrontFace;
    return d;
}

class QtCameraDevice : public CameraDevice
{
public:
    QtCameraDevice(const QString &deviceName, QObject *parent)
        : CameraDevice(parent), _camera(new QCamera(deviceName.toUtf8(), this)), _capture(new QCameraImageCapture(_camera, this))
    {
        // Signals are tied straight to signals, with no slot between. QOverload picks the right
        // one where a name is shared, as error() is both a getter and a signal.
        connect(_camera, &QCamera::stateChanged, this, &CameraDevice::stateChanged);
        connect(_camera, &QCamera::statusChanged, this, &CameraDevice::statusChanged);
        connect(_camera, QOverload<QCamera::LockType, QCamera::LockStatus, QCamera::LockChangeReason>::of(&QCamera::lockStatusChanged),
                this, &CameraDevice::lockStatusChanged);
        connect(_camera, &QCamera::lockFailed, this, &CameraDevice::lockFailed);
        connect(_camera, QOverload<QCamera::Error>::of(&QCamera::error), this, &CameraDevice::cameraError);
        connect(_capture, QOverload<int, QCameraImageCapture::Error, const QString &>::of(&QCameraImageCapture::error), this,
                &CameraDevice::captureError);
        connect(_capture, &QCameraImageCapture::imageSaved, this, &CameraDevice::imageSaved);
        connect(_capture, &QCameraImageCapture::readyForCaptureChanged, this, &CameraDevice::readyForCaptureChanged);
    }

    void configure() override
    {
        _camera->setCaptureMode(QCamera::CaptureStillImage);
        if (QCameraExposure *exposure = _camera->exposure()) {
            exposure->setExposureMode(QCameraExposure::ExposureAuto);
            exposure->setFlashMode(QCameraExposure::FlashAuto);
        }
        if (QCameraFocus *focus = _camera->focus()) {
            focus->setFocusMode(QCameraFocus::AutoFocus);
            focus->setFocusPointMode(QCameraFocus::FocusPointAuto);
        }
        _capture->setCaptureDestination(QCameraImageCapture::CaptureToFile);
        QImageEncoderSettings settings;
        settings.setCodec(QStringLiteral("jpg"));
        settings.setQuality(QMultimedia::NormalQuality);
        _capture->setEncodingSettings(settings);
    }
    bool supportsStillImage() const override { return _camera->isCaptureModeSupported(QCamera::CaptureStillImage); }
    void start() override { _camera->start(); }
    void stop() override { _camera->stop(); }
    QCamera::LockStatus lockStatus() const override { return _camera->lockStatus(); }
    QCamera::LockTypes supportedLocks() const override { return _camera->supportedLocks(); }
    void searchAndLock(QCamera::LockTypes locks) override { _camera->searchAndLock(locks); }
    bool isReadyForCapture() const override { return _capture->isReadyForCapture(); }
    // The photo is not yet saved on return; the id ties a later imageSaved or captureError to this
    // request.
    int capture(const QString &path) override { return _capture->capture(path); }
    QCamera::Error error() const override { return _camera->error(); }
    QString errorString() const override { return _camera->errorString(); }
    QObject *cameraObject() override { return _camera; }
    QObject *captureObject() override { return _capture; }

private:
    QCamera *_camera;                // child
    QCameraImageCapture *_capture;   // child
};

class QtCameraLayer : public CameraLayer
{
public:
    QList<CameraDescription> cameras() const override
    {
        QList<CameraDescription> list;
        for (const QCameraInfo &info : QCameraInfo::availableCameras())
            list << describe(info);
        return list;
    }
    CameraDescription defaultCamera() const override { return describe(QCameraInfo::defaultCamera()); }
    CameraDevice *open(const CameraDescription &camera, QObject *parent) override
    {
        return new QtCameraDevice(camera.deviceName, parent);
    }
};

} // namespace

CameraDescription chooseCamera(const QList<CameraDescription> &cameras, const CameraDescription &defaultCamera)
{
    for (const CameraDescription &camera : cameras) {
        if (!camera.isNull() && camera.frontFacing)
            return camera;
    }
    if (!defaultCamera.isNull())
        return defaultCamera;
    // Reached when no camera faces front and there is no default: a list of a null entry and a
    // back camera gives the back camera.
    for (const CameraDescription &camera : cameras) {
        if (!camera.isNull())
            return camera;
    }
    // Callers have to test isNull(), since this is the result when there is no usable camera.
    return CameraDescription();
}

std::unique_ptr<CameraLayer> CameraLayer::create()
{
    // The factory runs on each call, so each caller owns the layer it gets; setting an empty
    // function brings the Qt layer back.
    if (factory())
        return factory()();
    return std::make_unique<QtCameraLayer>();
}

void CameraLayer::setFactory(std::function<std::unique_ptr<CameraLayer>()> f) { factory() = std::move(f); }

} // namespace zentrel
