// Finds an eye-tracker plug-in by name, loads it, creates its tracker object and hands it this
// host, through which the plug-in's messages and gaze samples reach the run.
#pragma once

#include "data/EyeTrackerPlugin.h"

#include <QString>

#include <memory>

class QLibrary;

namespace zentrel {

class EyeTrackerEngine;

class EyeTrackerHost : public IZTEyeTrackerHost
{
public:
    explicit EyeTrackerHost(EyeTrackerEngine *owner);
    virtual ~EyeTrackerHost();
    EyeTrackerHost(const EyeTrackerHost &) = delete;
    EyeTrackerHost &operator=(const EyeTrackerHost &) = delete;

    bool load(const QString &name);
    void unload();
    // ZTEYETRACKERS/<name>.so, else the settings EyeTrackers/<name> (user, then system scope; a
    // path or a list of paths): an existing regular file at an absolute path, else empty.
    static QString findPlugin(const QString &name);
    bool forwardToPlugin();

    void notify(int type, const char *text) override;
    bool postSample(const GazeSample *sample) override;

    EyeTrackerPlugin *plugin() const { return _plugin; }
    bool isLibraryLoaded() const;
    const QString &lastError() const { return _lastError; }

private:
    EyeTrackerEngine *_owner;  // not owned
    std::unique_ptr<QLibrary> _library;
    EyeTrackerPlugin *_plugin = nullptr;
    QString _lastError;
};

} // namespace zentrel
