// The interfaces between the program and an eye-tracker plug-in (a shared library exporting
// extern "C" CreateEyeTracker and DestroyEyeTracker, built with g++'s C++ ABI). The order of the
// virtual operations is the plug-ins' binary interface: never reorder, insert or remove one.
#pragma once

#include "app/ZTEvent.h"

class QWidget;

namespace zentrel {

class IZTEyeTrackerHost
{
public:
    // type is a NotificationType value; text is UTF-8. Any thread.
    virtual void notify(int type, const char *text) = 0;
    // Copies the sample; any thread.
    virtual bool postSample(const GazeSample *sample) = 0;

protected:
    ~IZTEyeTrackerHost() = default;
};

class EyeTrackerPlugin
{
public:
    virtual bool setHost(IZTEyeTrackerHost *host) = 0;                                        // 0
    virtual bool setWindow(QWidget *window) = 0;                                              // 1
    virtual bool setRunInfo(const char *scriptPath, const char *groupId, const char *subjectId,
                            const char *sessionId, const char *gazeFilePath) = 0;             // 2
    virtual void reserved3() = 0;                                                             // 3
    virtual void reserved4() = 0;                                                             // 4
    virtual bool initialize() = 0;                                                            // 5
    virtual void shutdown() = 0;                                                              // 6
    virtual bool calibrate(const char *stimulusFile, const char *screenColor, const char *targetColor,
                           const char *pointColor) = 0;                                       // 7
    virtual bool startRecording(const char *blockName, const char *trialName, int trialNumber) = 0; // 8
    virtual void stopRecording() = 0;                                                         // 9
    virtual bool sendMarker(qint32 value) = 0;                                                // 10
    virtual bool attributeNames(const char *const **names, int *count) = 0;                   // 11
    virtual bool setAttribute(const char *name, const char *value) = 0;                       // 12
    virtual bool propertyNames(const char *const **names, int *count) = 0;                    // 13
    virtual bool setProperty(const char *name, const char *value) = 0;                        // 14
    // The text is allocated with malloc by the plug-in and freed by the caller.
    virtual bool getProperty(const char *name, char **text) = 0;                              // 15
    virtual void reserved16() = 0;                                                            // 16
    virtual float frameRate() = 0;                                                            // 17
    virtual bool setFrameRate(float rate) = 0;                                                // 18
    virtual const float *frameRates(int *count) = 0;                                          // 19
    virtual bool setScreen(int monitor, int widthPx, int heightPx, double widthMm, double heightMm) = 0; // 20
    virtual bool savesGazeData() = 0;                                                         // 21
    virtual bool sendMessage(const char *text) = 0;                                           // 22
    virtual bool addAreaOfInterest(const char *stimulusName, const char *itemText, int x, int y, int width,
                                   int height) = 0;                                           // 23
    virtual bool sendResponse(const char *text, bool correct) = 0;                            // 24
    virtual bool runStarted() = 0;                                                            // 25

protected:
    ~EyeTrackerPlugin() = default;
};

using CreateEyeTrackerFunction = bool (*)(EyeTrackerPlugin **plugin);
using DestroyEyeTrackerFunction = void (*)(EyeTrackerPlugin *plugin);

} // namespace zentrel
