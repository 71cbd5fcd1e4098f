// First form: the real vertical-blank source (X Present, DRM or a timer), the frame-due test and
// the scene-update connection are still missing; this pacer answers mode 1, starts and never
// waits.
// The vertical-blank pacer of the primary output: one per process.
#pragma once

namespace zentrel {

class GraphicsSyncBase
{
public:
    virtual ~GraphicsSyncBase() = default;
    virtual bool initialize() { return true; }
    virtual bool waitForVerticalBlank() { return false; }
    // 0 NotSupported, 1 WaitForVerticalBlank, 2 GetVerticalBlankStatus, 3 DXGIWaitForVBlankMode.
    virtual int videoSyncMode() const { return 1; }
    virtual void connectSceneUpdates() {}
    virtual void disconnectSceneUpdates() {}
};

class GraphicsSync : public GraphicsSyncBase
{
public:
    // Made on first use; deleteInstance ends it.
    static GraphicsSyncBase *instance()
    {
        if (!s_instance)
            s_instance = new GraphicsSync();
        return s_instance;
    }
    static void deleteInstance()
    {
        delete s_instance;
        s_instance = nullptr;
    }

private:
    static inline GraphicsSyncBase *s_instance = nullptr;
};

} // namespace zentrel
