// A participant made of real X input: on an X connection of its own it sends the key, button
// and pointer events of a list of steps, each once the run has reached the step's moment (the
// named trial's response collection active, or its response taken). A timer on the GUI thread
// watches the run; it fires inside the run's own event pumping, so a whole script can run while
// it answers. XTest events carry the server's time stamps, as a participant's input does.
#pragma once

#include "input/Input.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "stimuli/VisualStimulus.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class XTestResponder
{
public:
    enum class When {
        Active,    // the trial's collector is active (a later step of the same activation: `again`)
        Taken,     // the trial's response was taken and the trial has not ended yet
        Current,   // the trial is the script's current trial, whatever the collector does
    };

    struct Step {
        QString trial;        // the trial's name; empty: any trial
        When when = When::Active;
        qint64 delayMs = 0;   // how long the moment must have lasted (the collector's stopwatch when active)
        bool again = false;   // Active: the same activation as the step before, not a new one
        std::function<void(XTestResponder &)> send;

        // What the run showed: the collector's stopwatch right before the input was sent, and
        // what it held once it stopped collecting (its stopwatch then is the alternative latency).
        qint64 before = -1;
        bool sent = false;
        bool taken = false;
        qint64 takenAltLatency = -1;
        qint64 takenLatency = -1;
        QString takenResponse;
    };

    XTestResponder() : _display(XOpenDisplay(nullptr))
    {
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
    }
    ~XTestResponder()
    {
        _timer.stop();
        if (_display) {
            releaseAll();
            XCloseDisplay(_display);
        }
    }
    XTestResponder(const XTestResponder &) = delete;
    XTestResponder &operator=(const XTestResponder &) = delete;

    bool isUsable() const
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return _display && XTestQueryExtension(_display, &eventBase, &errorBase, &major, &minor);
    }

    Step &add(Step step)
    {
        _steps.push_back(std::move(step));
        return _steps.back();
    }
    Step &step(int i) { return _steps.at(size_t(i)); }
    int stepCount() const { return int(_steps.size()); }
    int sentCount() const
    {
        int n = 0;
        for (const Step &s : _steps)
            n += s.sent ? 1 : 0;
        return n;
    }

    // Starts watching; the pointer goes over the run window first (the focus follows it).
    void start()
    {
        moveTo(restingPoint());
        _timer.start();
    }
    void stop() { _timer.stop(); }

    // ---- Input, sent at once and flushed to the server ----
    void key(KeySym symbol, bool press)
    {
        XTestFakeKeyEvent(_display, XKeysymToKeycode(_display, symbol), press ? True : False, CurrentTime);
        XSync(_display, False);
    }
    void tap(KeySym symbol)
    {
        key(symbol, true);
        key(symbol, false);
    }
    // The key with modifiers held down around it, released in reverse order.
    void chord(std::initializer_list<KeySym> modifiers, KeySym symbol)
    {
        for (KeySym m : modifiers)
            key(m, true);
        tap(symbol);
        std::vector<KeySym> held(modifiers);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            key(*it, false);
    }
    void button(unsigned number, bool press)
    {
        XTestFakeButtonEvent(_display, number, press ? True : False, CurrentTime);
        XSync(_display, False);
    }
    void click(unsigned number)
    {
        button(number, true);
        button(number, false);
    }
    void moveTo(const QPoint &global)
    {
        XTestFakeMotionEvent(_display, -1, global.x(), global.y(), CurrentTime);
        XSync(_display, False);
    }

    // The centre of a staged visual stimulus in global screen coordinates (monitor 0 at the
    // primary screen's origin); the resting point when it is not staged.
    static QPoint centerOf(const char *name)
    {
        zentrel::Script *script = zentrel::Script::current();
        auto *stimulus = script ? dynamic_cast<zentrel::VisualStimulus *>(script->findStimulus(QString::fromLatin1(name)))
                                : nullptr;
        if (!stimulus || stimulus->hitBounds().isEmpty())
            return restingPoint();
        QPoint origin;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            origin = screen->geometry().topLeft();
        return origin + stimulus->hitBounds().center();
    }
    // A corner of the screen where no stimulus of the fixtures lies.
    static QPoint restingPoint()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry().topLeft() + QPoint(8, 8) : QPoint(8, 8);
    }

private:
    static QString currentTrialName()
    {
        zentrel::Script *script = zentrel::Script::current();
        auto *trial = script ? dynamic_cast<zentrel::Trial *>(script->currentTrial()) : nullptr;
        return trial ? trial->name() : QString();
    }

    // ZT_XTEST_TRACE=1 shows when the run activated and when each step went out.
    static void trace(const QString &text)
    {
        static const bool on = !qEnvironmentVariableIsEmpty("ZT_XTEST_TRACE");
        if (on)
            fprintf(stderr, "XTestResponder: %s\n", qPrintable(text));
    }

    void releaseAll()
    {
        for (KeySym m : {XK_Control_L, XK_Shift_L, XK_Alt_L})
            XTestFakeKeyEvent(_display, XKeysymToKeycode(_display, m), False, CurrentTime);
        XSync(_display, False);
    }

    void tick()
    {
        zentrel::Input *input = zentrel::Input::instance();
        const bool active = input && input->isActive() && input->trial();
        if (active && !_wasActive) {
            ++_activation;
            trace(QStringLiteral("activation %1 of %2").arg(_activation).arg(input->trial()->name()));
        }
        if (_pending >= 0 && (!active || _activation != _pendingActivation)) {
            // The collector stopped: the step before was taken (or the trial ended). The collector
            // may have been reset already; the trial keeps what it was told until it runs again.
            Step &s = _steps.at(size_t(_pending));
            s.taken = true;
            s.takenAltLatency = _pendingTrial->responseAltLatency();
            s.takenLatency = _pendingTrial->responseLatency();
            s.takenResponse = _pendingTrial->response();
            _pending = -1;
        }
        _wasActive = active;
        if (_next >= _steps.size())
            return;
        Step &s = _steps.at(_next);
        const QString trial = active ? input->trial()->name() : currentTrialName();
        bool ready = false;
        switch (s.when) {
        case When::Active:
            ready = active && (s.trial.isEmpty() || trial == s.trial)
                && (s.again ? _activation == _lastActivation : _activation != _lastActivation);
            break;
        case When::Taken:
            ready = !active && _lastActivation == _activation && (s.trial.isEmpty() || trial == s.trial)
                && !currentTrialName().isEmpty();
            break;
        case When::Current:
            ready = !currentTrialName().isEmpty() && (s.trial.isEmpty() || currentTrialName() == s.trial);
            break;
        }
        if (!ready) {
            _readySince.invalidate();
            return;
        }
        if (!_readySince.isValid())
            _readySince.start();
        const qint64 waited = s.when == When::Active ? input->elapsedMs() : _readySince.elapsed();
        if (waited < s.delayMs)
            return;
        _readySince.invalidate();
        s.before = active ? input->elapsedMs() : -1;
        trace(QStringLiteral("step %1 at %2").arg(_next).arg(s.before));
        s.send(*this);
        s.sent = true;
        if (s.when == When::Active) {
            _lastActivation = _activation;
            _pending = int(_next);
            _pendingActivation = _activation;
            _pendingTrial = input->trial();
        }
        ++_next;
    }

    Display *_display = nullptr;
    QTimer _timer;
    std::vector<Step> _steps;
    size_t _next = 0;
    int _activation = 0;
    int _lastActivation = 0;
    bool _wasActive = false;
    int _pending = -1;
    int _pendingActivation = 0;
    zentrel::Trial *_pendingTrial = nullptr;
    QElapsedTimer _readySince;
};
