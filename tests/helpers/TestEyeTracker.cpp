// The test eye-tracker plug-in. One source, built once per variant (a compile definition):
// good, nodestroy (no DestroyEyeTracker), createfalse, createnull (success without an object),
// sethostfalse, sampler (a thread of its own that sends three messages and three samples at
// once) and keeper (it keeps the gaze data itself).
// Every variant writes each call it takes to a journal that tests read through the exported
// ZtTestTracker* functions, answers false for the operations a test names, and sends the samples
// a test scripts from a thread of its own.
#include "data/EyeTrackerPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using zentrel::EyeTrackerPlugin;
using zentrel::GazeSample;
using zentrel::IZTEyeTrackerHost;

namespace {

// Implements a scriptable eye-tracker plug-in whose behaviour is steered and observed through
// exported C functions. The host creates a TestTracker and calls it; most operations add a line to
// the journal and then look up their own name in the failing set to choose their answer. Journal,
// failing set, host pointer and sender thread sit in one process-wide object, so the exported
// functions work without a tracker pointer. Its mutex guards the journal, its joined text, the
// failing set and the host pointer, and is not held while a thread calls the host. Threads are
// joined before the host pointer is dropped.
struct Shared {
    std::mutex lock;
    std::vector<std::string> journal;
    std::string joined;
    std::set<std::string> failing;
    IZTEyeTrackerHost *host = nullptr;
    std::thread sender;
};

// Built at the first call, so it is ready whichever exported function or method comes first.
Shared &shared()
{
    static Shared s;
    return s;
}

// Takes the lock itself, and the mutex is not recursive: a caller that already holds it would
// deadlock. The same goes for answer().
void note(const std::string &line)
{
    std::lock_guard<std::mutex> guard(shared().lock);
    shared().journal.push_back(line);
}

// True unless the name was put in the failing set; the text must match exactly, as "calibrate"
// does for calibrate().
bool answer(const char *operation)
{
    std::lock_guard<std::mutex> guard(shared().lock);
    return shared().failing.count(operation) == 0;
}

// A null pointer is written as "-", which keeps it apart from an empty string in the journal.
std::string text(const char *s) { return s ? std::string(s) : std::string("-"); }

// %g keeps six significant digits and drops trailing zeros: 60.0 becomes "60" and 250.5 stays
// "250.5".
std::string number(double d)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", d);
    return buffer;
}

// Needed before the sender is assigned again, since assigning to a std::thread that is still
// joinable ends the process. After a join it is no longer joinable, so a second call does nothing.
void joinSender()
{
    if (shared().sender.joinable())
        shared().sender.join();
}

// One of them an attribute the language itself lists for the eye tracker.
const char *const kAttributeNames[] = {"trackermode", "gazeport", "calibrationmode"};
// propertyNames() reports the length as a literal 2, so a new entry needs that number changed too.
const char *const kPropertyNames[] = {"serial", "gain"};
// frameRates() reports the length as a literal 3, which has to follow this list.
const float kFrameRates[] = {60.0f, 120.0f, 250.5f};

class TestTracker final : public EyeTrackerPlugin
{
public:
    ~TestTracker()
    {
        // Only the sampler variant starts this thread; elsewhere it is not joinable. Destroying a
        // joinable std::thread would end the process.
        if (_sampler.joinable())
            _sampler.join();
        joinSender();
        // Cleared last, when neither thread can still be using the host; from then on
        // ZtTestTrackerSend returns false.
        std::lock_guard<std::mutex> guard(shared().lock);
        shared().host = nullptr;
    }
    bool setHost(IZTEyeTrackerHost *host) override
    {
        {
            // The host is kept in every variant, even the one that answers false, and the call
            // leaves no journal line.
            std::lock_guard<std::mutex> guard(shared().lock);
            shared().host = host;
        }
#if defined(ZT_TRACKER_SETHOSTFALSE)
        return false;
#elif defined(ZT_TRACKER_SAMPLER)
        // The thread may reach the host before setHost has returned. It needs a non-null host, and
        // a second setHost on the same object would assign over a joinable thread.
        _sampler = std::thread([host] {
            for (int i = 1; i <= 3; ++i) {
                const std::string text = "sample " + std::to_string(i) + " \xc3\xa4";
                host->notify(1, text.c_str());
                GazeSample sample;
                // Zeroes the fields that are not set below, so that the whole sample has known
                // contents.
                std::memset(&sample, 0, sizeof sample);
                sample.marker = i;
                sample.timestamp = 1000 * i;
                // Each coordinate tells its sample and its position: sample 2 holds 2.0, 2.1 and
                // so on up to 2.5.
                for (int k = 0; k < 6; ++k)
                    sample.screen[k] = i + k / 10.0;
                // A different fill byte for each sample, 0xa1 to 0xa3, shows whether these bytes
                // arrive unchanged and with the right sample.
                std::memset(sample.unused268, 0xa0 + i, sizeof sample.unused268);
                host->postSample(&sample);
            }
        });
        return true;
#else
        return true;
#endif
    }
    bool setWindow(QWidget *window) override
    {
        note(std::string("setWindow ") + (window ? "window" : "null"));
        return answer("setWindow");
    }
    bool setRunInfo(const char *script, const char *group, const char *subject, const char *session,
                    const char *gazeFile) override
    {
        note("setRunInfo " + text(script) + "|" + text(group) + "|" + text(subject) + "|" + text(session) + "|"
             + text(gazeFile));
        return answer("setRunInfo");
    }
    void reserved3() override {}
    void reserved4() override {}
    bool initialize() override
    {
        note("initialize");
        return answer("initialize");
    }
    void shutdown() override { note("shutdown"); }
    bool calibrate(const char *stimulus, const char *screen, const char *target, const char *point) override
    {
        note("calibrate " + text(stimulus) + "|" + text(screen) + "|" + text(target) + "|" + text(point));
        return answer("calibrate");
    }
    bool startRecording(const char *block, const char *trial, int number) override
    {
        note("startRecording " + text(block) + "|" + text(trial) + "|" + std::to_string(number));
        return answer("startRecording");
    }
    void stopRecording() override { note("stopRecording"); }
    bool sendMarker(qint32 value) override
    {
        note("sendMarker " + std::to_string(value));
        return answer("sendMarker");
    }
    bool attributeNames(const char *const **names, int *count) override
    {
        *names = kAttributeNames;
        *count = int(sizeof kAttributeNames / sizeof *kAttributeNames);
        // The list and count are filled in before the answer is chosen, so they are set even when
        // it is false. They point at static storage that the caller must not free.
        return answer("attributeNames");
    }
    bool setAttribute(const char *name, const char *value) override
    {
        note("setAttribute " + text(name) + "=" + text(value));
        return answer("setAttribute");
    }
    bool propertyNames(const char *const **names, int *count) override
    {
        *names = kPropertyNames;
        *count = 2;
        return answer("propertyNames");
    }
    bool setProperty(const char *name, const char *value) override
    {
        note("setProperty " + text(name) + "=" + text(value));
        // Only "gain" is remembered, and a null value leaves the old one. It is stored before the
        // answer is chosen: with setProperty failing, setting "3" returns false, yet getProperty
        // then gives "3".
        if (name && std::strcmp(name, "gain") == 0 && value)
            _gain = value;
        return answer("setProperty");
    }
    bool getProperty(const char *name, char **out) override
    {
        *out = nullptr;
        std::string value;
        if (name && std::strcmp(name, "serial") == 0)
            value = "TT-1";
        else if (name && std::strcmp(name, "gain") == 0)
            value = _gain;
        else
            return false;
        // The caller frees the text with free().
        *out = static_cast<char *>(std::malloc(value.size() + 1));
        // The extra byte copies the terminating zero: "TT-1" takes five bytes.
        std::memcpy(*out, value.c_str(), value.size() + 1);
        return answer("getProperty");
    }
    void reserved16() override {}
    float frameRate() override { return _frameRate; }
    bool setFrameRate(float rate) override
    {
        note("setFrameRate " + number(rate));
        // Any rate is accepted, whether or not kFrameRates lists it, and it is kept even when the
        // answer is false.
        _frameRate = rate;
        return answer("setFrameRate");
    }
    const float *frameRates(int *count) override
    {
        *count = 3;
        return kFrameRates;
    }
    bool setScreen(int monitor, int widthPx, int heightPx, double widthMm, double heightMm) override
    {
        note("setScreen " + std::to_string(monitor) + " " + std::to_string(widthPx) + " " + std::to_string(heightPx)
             + " " + number(widthMm) + " " + number(heightMm));
        return answer("setScreen");
    }
    // Position 21: the host's forwardToPlugin answer.
#if defined(ZT_TRACKER_KEEPER)
    bool savesGazeData() override { return false; }
#else
    bool savesGazeData() override { return true; }
#endif
    bool sendMessage(const char *message) override
    {
        note("sendMessage " + text(message));
        return answer("sendMessage");
    }
    bool addAreaOfInterest(const char *stimulus, const char *item, int x, int y, int width, int height) override
    {
        note("addAreaOfInterest " + text(stimulus) + "|" + text(item) + "|" + std::to_string(x) + " " + std::to_string(y)
             + " " + std::to_string(width) + " " + std::to_string(height));
        return answer("addAreaOfInterest");
    }
    bool sendResponse(const char *response, bool correct) override
    {
        note("sendResponse " + text(response) + "|" + (correct ? "1" : "0"));
        return answer("sendResponse");
    }
    bool runStarted() override
    {
        note("runStarted");
        return answer("runStarted");
    }

private:
    std::thread _sampler;
    float _frameRate = 60.0f;
    std::string _gain = "1";
};

} // namespace

// C linkage keeps the name unmangled and default visibility exports it, so it can be looked up by
// name in the loaded library.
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
    // Deletes through the type that was created, so ~TestTracker runs and joins the threads
    // whatever destructor the interface declares.
    delete static_cast<TestTracker *>(plugin);
}
#endif

// The calls taken since the last reset, one a line.
extern "C" __attribute__((visibility("default"))) const char *ZtTestTrackerJournal()
{
    std::lock_guard<std::mutex> guard(shared().lock);
    // The text is kept in the shared object so that the returned pointer outlives this call; the
    // next call rebuilds it, so a reader must copy what it wants to keep.
    shared().joined.clear();
    for (const std::string &line : shared().journal)
        shared().joined += line + "\n";
    return shared().joined.c_str();
}

extern "C" __attribute__((visibility("default"))) void ZtTestTrackerReset()
{
    // Waits for the samples under way before clearing. The host, the gain and the frame rate
    // survive a reset.
    joinSender();
    std::lock_guard<std::mutex> guard(shared().lock);
    shared().journal.clear();
    shared().failing.clear();
}

// The named operation answers false from now on.
extern "C" __attribute__((visibility("default"))) void ZtTestTrackerFail(const char *operation)
{
    std::lock_guard<std::mutex> guard(shared().lock);
    // Works only for names that a method passes to answer(); "frameRate", for one, has no effect.
    // It lasts until the next reset.
    shared().failing.insert(operation);
}

// Sends copies of the samples, in order, from a thread of the plug-in's own.
extern "C" __attribute__((visibility("default"))) bool ZtTestTrackerSend(const GazeSample *samples, int count)
{
    // Lets the previous batch finish, which keeps batches in order and frees the thread object for
    // the assignment below.
    joinSender();
    IZTEyeTrackerHost *host = nullptr;
    {
        // The pointer is copied out so that postSample runs without the lock, and a host that
        // calls back into the tracker from there can still write to the journal.
        std::lock_guard<std::mutex> guard(shared().lock);
        host = shared().host;
    }
    if (!host)
        return false;
    // Copied before returning, so the caller may release its array at once. A count of 0 still
    // starts a thread, which sends nothing, and returns true.
    std::vector<GazeSample> copies(samples, samples + count);
    shared().sender = std::thread([host, copies] {
        for (const GazeSample &sample : copies)
            host->postSample(&sample);
    });
    return true;
}
