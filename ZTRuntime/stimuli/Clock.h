// The clock stimulus: the time of day, a stopwatch, a countdown timer or a progress bar, drawn
// into a frame-buffer surface of its own and restaged by the display whenever what it shows
// would change. Its stopwatch resets by trial, block or experiment and pauses on request.
#pragma once

#include "app/PrecisionTimer.h"
#include "values/ScriptExpression.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

#include <QRect>
#include <QString>

namespace zentrel {

class Clock : public VisualStimulus
{
public:
    enum Mode { ClockMode = 0, ProgressBarMode = 1, StopwatchMode = 2, TimerMode = 3 };

    explicit Clock(const QString &name) : VisualStimulus(IT_CLOCK, name) {}

    void parse() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;
    bool prepare() override;
    void unprepare() override;
    void releaseImage() override;
    bool cachesImage() const override { return true; }
    bool stage() override;
    bool erase() override;
    bool isAnimating() const override;
    bool isDragSource() const override { return true; }
    bool isRestagePending() const override;
    bool measureContent() override;
    // Draws what changed and stages the surface; force draws and stages even without a change.
    virtual bool updateText(bool force = false);

    // Whole ms; every reading first settles a pending resume.
    qint64 elapsed() const;
    qint64 remaining() const;
    int mode() const { return _mode; }
    const QString &displayedText() const { return _displayedText; }
    const QString &format() const { return _format; }
    const QRect &contentRect() const { return _contentRect; }
    bool isShown() const { return _isShown; }
    bool isPausedClock() const { return _isPaused; }

private:
    void settleResume() const;
    qint64 timeoutMs() const;
    QString modeText() const;
    const ZTFontBase &effectiveFont();
    void resetIfDue();

    int _mode = ClockMode;
    FontExpression _font;
    FontExpression _defaultsFont;
    QString _format;
    mutable ScriptExpression _timeout;
    ColorExpression _textColor{ZTColor(0xFFFFFFFFu)};
    ColorExpression _textBackgroundColor{ZTColor(0xFF000000u)};
    int _resetRate = -1;
    QString _displayedText;
    QRect _contentRect;
    PrecisionTimer _stopwatch;
    mutable qint64 _pausedTotal = 0;
    mutable qint64 _pauseStart = 0;
    mutable bool _pauseNoted = false;
    bool _isPaused = false;
    mutable bool _resumePending = false;
    bool _resetRequested = false;
    bool _timeoutWritten = false;
    bool _startedOnce = false;
    int _seenTrials = -1;
    int _seenBlocks = -1;
    bool _isShown = false;
    mutable qint64 _lastDrawnRemaining = 0;
    bool _barDrawn = false;
    QSize _cachedSurfaceSize{-1, -1};
};

} // namespace zentrel
