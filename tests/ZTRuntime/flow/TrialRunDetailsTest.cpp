// Details of a trial's run: the cursor and pointer tracking it sets for its input device (the
// cursor shows for the pointing devices unless /showmousecursor says otherwise, tracking follows
// the device), and the wait for a play-through media stimulus before the response is taken.
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "stimuli/Stimulus.h"
#include "flow/Trial.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "app/ZTRuntimeApplication.h"

#include "support/BuiltScript.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

using namespace zentrel;

TEST(TrialCursor, TheInputDeviceAndTheSettingDecideCursorAndTracking)
{
    struct Row {
        const char *attributes;
        bool shown;
        bool tracking;
    };
    const Row rows[] = {
        {"", false, false},
        {"/inputdevice = mouse", true, true},
        {"/inputdevice = dragdrop", true, true},
        {"/inputdevice = mouseover", true, true},
        {"/inputdevice = mousekey", false, true},
        {"/inputdevice = touchscreen", false, true},
        {"/showmousecursor = true", true, false},
        {"/inputdevice = mouse\n/showmousecursor = false", false, true},
    };
    ZTRuntimeApplication::instance()->setScriptActive(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.attributes);
        const QByteArray text = QByteArray("<trial t>\n") + row.attributes + "\n/timeout = 0\n</trial>\n";
        BuiltScript built(text.constData());
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        // The run state of the last script goes with it, the run loop included.
        ZTRunLoop &loop = *new ZTRunLoop;
        ZTRuntimeApplication::instance()->setScriptActive(true);
        InputManager manager;
        Input input;
        // The opposite state first, so that the trial has to set both.
        loop.setMouseState(!row.tracking, !row.shown);
        auto *trial = dynamic_cast<Trial *>(built.event("t"));
        ASSERT_NE(trial, nullptr);
        ASSERT_TRUE(trial->run(1, 1));
        EXPECT_EQ(loop.isCursorVisible(), row.shown);
        EXPECT_EQ(loop.isMouseTrackingEnabled(), row.tracking);
    }
    ZTRuntimeApplication::instance()->setScriptActive(false);
    QCoreApplication::processEvents();
}

namespace {

// A sound-like stimulus that keeps playing until the test stops it.
class MediaStimulus : public Stimulus
{
public:
    explicit MediaStimulus(const QString &name) : Stimulus(IT_SOUND, name) {}
    void applyDefaults() override {}
    bool isMediaStimulus() const override { return true; }
    bool prepare() override { return true; }
    bool stage() override { return true; }
    bool startOutput() override { return true; }
    bool erase() override { return true; }
    bool isPlaying() const override { return playing; }
    bool playing = true;
};

} // namespace

TEST(TrialMedia, APlayThroughStimulusHoldsTheResponseUntilItStops)
{
    struct Row {
        const char *name;
        bool playThrough;
        bool stops;              // the stimulus stops playing between the two keys
        const char *response;    // null: the abort ends the trial
    };
    const Row rows[] = {
        {"still playing: no key counts, the abort ends the trial", true, false, nullptr},
        {"the key after the end counts, the one during the sound does not", true, true, "57"},
        {"a stimulus that does not play through never holds the response", false, false, "30"},
    };
    QWidget widget;
    widget.resize(40, 40);
    widget.show();
    auto postKey = [&widget](quint32 keycode, int key, const char *text) {
        QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, keycode, 0, 0,
                                                           QString::fromLatin1(text)));
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QObject guard;
        BuiltScript built("<trial t>\n/validresponse = (30, 57)\n</trial>\n");
        ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
        // The run state of the last script goes with it, the run loop included.
        new ZTRunLoop;
        ZTRuntimeApplication::instance()->setScriptActive(true);
        InputManager manager;
        Input input;
        auto *trial = dynamic_cast<Trial *>(built.event("t"));
        ASSERT_NE(trial, nullptr);
        // The script owns what is made while it is current.
        auto *media = new MediaStimulus(QStringLiteral("media"));
        media->setProperty(PROP_PLAYTHROUGH, ScriptValue(row.playThrough), -1);
        trial->setFrameStimuli(QList<Stimulus *>{media});
        Script &script = built.script;
        // Each step waits for the trial to reach its moment, not for a time: "a" (X keycode 38)
        // while the trial waits for the sound (or, with nothing to wait for, while it collects
        // keys), the stop once "a" has been delivered, space (65) once the trial collects keys
        // after the stop (or at once while the sound goes on), the abort once space has been
        // delivered.
        enum Step { A, Delivering, Space, SpaceThenAbort, Done };
        Step step = A;
        // Queued behind the key just posted, so it runs once that key has been delivered.
        auto afterDelivery = [&guard](std::function<void()> next) {
            QMetaObject::invokeMethod(&guard, std::move(next), Qt::QueuedConnection);
        };
        auto collectingKeys = [] { return g_runLoop && g_runLoop->waitMode() == IN_KEYBOARD; };
        QTimer cue;
        QObject::connect(&cue, &QTimer::timeout, [&] {
            switch (step) {
            case A:
                if (row.playThrough ? trial->framesPresented() < 1 : !collectingKeys())
                    return;
                postKey(38, Qt::Key_A, "a");
                step = Delivering;
                afterDelivery([&] {
                    if (row.playThrough && row.stops)
                        media->playing = false;
                    step = !row.playThrough ? Done : row.stops ? Space : SpaceThenAbort;
                });
                return;
            case Space:
                if (!collectingKeys())
                    return;
                postKey(65, Qt::Key_Space, " ");
                step = Done;
                return;
            case SpaceThenAbort:
                postKey(65, Qt::Key_Space, " ");
                step = Done;
                afterDelivery([&script] { script.setAbortScript(true); });
                return;
            default:
                return;
            }
        });
        cue.start(5);
        QTimer::singleShot(20000, &guard, [&script] { script.setAbortScript(true); });  // hang guard
        ASSERT_TRUE(trial->run(1, 1));
        EXPECT_EQ(step, Done);
        EXPECT_EQ(script.abortScript(), row.response == nullptr);
        if (row.response)
            EXPECT_EQ(trial->response(), QLatin1String(row.response));
        script.setAbortScript(true);
        QCoreApplication::processEvents();
    }
    ZTRuntimeApplication::instance()->setScriptActive(false);
    QCoreApplication::processEvents();
}

TEST(TrialStimuli, EveryStimulusTheRunMayShowIsCollected)
{
    BuiltScript built("<text cue>\n/items = (\"+\")\n</text>\n"
                      "<text right>\n/items = (\"right\")\n</text>\n"
                      "<text wrong>\n/items = (\"wrong\")\n</text>\n"
                      "<text pressed>\n/items = (\"space\")\n</text>\n"
                      "<trial t>\n/stimulusframes = [1 = cue]\n/correctresponse = (57)\n"
                      "/correctmessage = (right, 0)\n/errormessage = (wrong, 0)\n"
                      "/responsemessage = (57, pressed, 0)\n</trial>\n");
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    auto *trial = dynamic_cast<Trial *>(built.event("t"));
    ASSERT_NE(trial, nullptr);
    struct Row {
        Trial::StimulusScope scope;
        QStringList names;
    };
    const Row rows[] = {
        {Trial::StimulusScope::Every, {"cue", "right", "wrong", "pressed"}},
        {Trial::StimulusScope::Frames, {"cue"}},
        // No response yet: not correct, and the response message's set does not match.
        {Trial::StimulusScope::Outcome, {"cue", "wrong"}},
    };
    for (const Row &row : rows) {
        QList<Stimulus *> stimuli;
        trial->collectStimuli(stimuli, row.scope);
        QStringList names;
        for (Stimulus *stimulus : qAsConst(stimuli))
            names << stimulus->name();
        EXPECT_EQ(names, row.names) << "scope " << int(row.scope);
    }
}
