// The test eye-tracker plug-in. One source, built once per variant (a compile definition):
// good, nodestroy (no DestroyEyeTracker), createfalse, createnull (success without an object),
// sethostfalse, and sampler (a thread of its own that sends three messages and three samples).
#include "EyeTrackerPlugin.h"

#include <cstring>
#include <string>
#include <thread>

using zentrel::EyeTrackerPlugin;
using zentrel::GazeSample;
using zentrel::IZTEyeTrackerHost;

namespace {

// Answers a host's calls with fixed values, while compile definitions choose at which step loading
// fails. CreateEyeTracker hands an object to the caller, setHost then connects it to the host, and
// DestroyEyeTracker takes it back. In the sampler variant setHost also starts a thread that calls
// the host from outside the caller's thread, and the destructor waits for it to end.
class TestTracker : public EyeTrackerPlugin
{
public:
    ~TestTracker()
    {
        // Destroying a joinable std::thread ends the process, and after the join no call to the
        // host can still be under way.
        if (_sampler.joinable())
            _sampler.join();
    }
    bool setHost(IZTEyeTrackerHost *host) override
    {
        _host = host;
#if defined(ZT_TRACKER_SETHOSTFALSE)
        return false;
#elif defined(ZT_TRACKER_SAMPLER)
        // The thread holds the host pointer by value and touches no member. It may call the host
        // before setHost() has returned.
        _sampler = std::thread([host] {
            for (int i = 1; i <= 3; ++i) {
                // The two bytes are the UTF-8 form of ä, so a host that decodes the text otherwise
                // gives a wrong string.
                const std::string text = "sample " + std::to_string(i) + " \xc3\xa4";
                host->notify(1, text.c_str());
                GazeSample sample;
                // Clears the fields that are not set below, so they don't carry random stack
                // contents.
                std::memset(&sample, 0, sizeof sample);
                sample.marker = i;
                sample.timestamp = 1000 * i;
                // Each slot gets its own value: sample 2 holds 2.0, 2.1 and so on up to 2.5.
                for (int k = 0; k < 6; ++k)
                    sample.screen[k] = i + k / 10.0;
                std::memset(sample.unused268, 0xa0 + i, sizeof sample.unused268);
                host->postSample(&sample);
            }
        });
        return true;
#else
        return true;
#endif
    }
    bool setWindow(QWidget *) override { return true; }
    bool setRunInfo(const char *, const char *, const char *, const char *, const char *) override { return true; }
    void reserved3() override {}
    void reserved4() override {}
    bool initialize() override { return true; }
    void shutdown() override {}
    bool calibrate(const char *, const char *, const char *, const char *) override { return true; }
    bool startRecording(const char *, const char *, int) override { return true; }
    void stopRecording() override {}
    bool sendMarker(qint32) override { return true; }
    // Success with an empty list, as opposed to getProperty(), which reports failure.
    bool attributeNames(const char *const **names, int *count) override
    {
        *names = nullptr;
        *count = 0;
        return true;
    }
    bool setAttribute(const char *, const char *) override { return true; }
    bool propertyNames(const char *const **names, int *count) override
    {
        *names = nullptr;
        *count = 0;
        return true;
    }
    bool setProperty(const char *, const char *) override { return true; }
    bool getProperty(const char *, char **text) override
    {
        *text = nullptr;
        return false;
    }
    void reserved16() override {}
    float frameRate() override { return 60.0f; }
    bool setFrameRate(float) override { return true; }
    const float *frameRates(int *count) override
    {
        *count = 0;
        return nullptr;
    }
    bool setScreen(int, int, int, int, int) override { return true; }
    // Position 21: the host's forwardToPlugin answer.
    bool savesGazeData() override { return true; }
    bool sendMessage(const char *) override { return true; }
    bool addAreaOfInterest(const char *, const char *, int, int, int, int) override { return true; }
    bool sendResponse(const char *, bool) override { return true; }
    bool runStarted() override { return true; }

private:
    IZTEyeTrackerHost *_host = nullptr;
    std::thread _sampler;
};

} // namespace

// C linkage keeps the name unmangled, so it can be looked up by its plain text, and the visibility
// attribute exports it even from a build that hides symbols.
extern "C" __attribute__((visibility("default"))) bool CreateEyeTracker(EyeTrackerPlugin **plugin)
{
#if defined(ZT_TRACKER_CREATEFALSE)
    *plugin = nullptr;
    return false;
#elif defined(ZT_TRACKER_CREATENULL)
    *plugin = nullptr;
    return true;
#else
    *plugin = new TestTracker;
    return true;
#endif
}

#if !defined(ZT_TRACKER_NODESTROY)
extern "C" __attribute__((visibility("default"))) void DestroyEyeTracker(EyeTrackerPlugin *plugin)
{
    // Deleting through the concrete type runs ~TestTracker, and with it the join, whatever
    // destructor the interface declares.
    delete static_cast<TestTracker *>(plugin);
}
#endif
