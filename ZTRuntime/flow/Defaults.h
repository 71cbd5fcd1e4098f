// The defaults element: the script-wide settings that elements fall back on when they leave a
// setting unset, and the settings that only exist here (window and canvas layout, port
// parameters, quit and skip keys, the finish page, the minimum program version).
// Every script has one, made before its elements; a batch's scripts start from a copy of the
// parent script's one.
#pragma once

#include "model/Element.h"
#include "flow/Response.h"
#include "values/ScriptExpression.h"
#include "script/ScriptSupport.h"
#include "values/ZTColor.h"
#include "model/ZTKeywords.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace zentrel {

class CorrectResponseValues;
class Response;
class ResponseFeedback;
class ValidResponseValues;

class Defaults : public Element
{
public:
    // The built-in settings.
    Defaults();
    // Takes over all settings of the source (a batch script's defaults): the source's attribute
    // texts are parsed again, so the copy owns sets and expressions of its own.
    Defaults(const Defaults &source);
    Defaults &operator=(const Defaults &) = delete;

    int parseAttributeText(const QString &text, int start, int end) override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    // Hands the window size and aspect ratio to the display (100 x 100 pct in window mode).
    virtual void applyWindowSettings();

    // Right-to-left layout: /bidirectional when given, else the system locale's direction
    // (read once).
    static bool isBidirectional(const Defaults *defaults);
    // Tests: 1 or 0 forces the system's answer, -1 gives it back to the system.
    static void setBidirectionalOverride(int on) { s_bidirectionalOverride = on; }

    // The finish page the run reports at its end: the launch link's page, the script's page or
    // the service's default one.
    QString finishPage();
    bool minimumVersionSatisfied() const;
    // Part by part from the left; true when either list runs out first.
    static bool versionSatisfies(const QString &program, const QString &required);

    // The reset interval of counters without one of their own; -1 (never) while unset.
    int resetInterval();
    void setResetInterval(const ScriptExpression &interval) { _resetInterval = interval; }

    // ---- What elements inherit ----
    FontExpression &font() { return _font; }
    ColorExpression &textColor() { return _textColor; }
    ColorExpression &textBackgroundColor() { return _textBackgroundColor; }
    ColorExpression &screenColorExpression() { return _screenColorExpression; }
    ScriptExpression &pretrialPause() { return _pretrialPause; }
    ScriptExpression &posttrialPause() { return _posttrialPause; }
    const InputDeviceRef &inputDevice() const { return _inputDevice; }
    // The implicit response element holding the defaults' response settings.
    Response *responseSettings() const { return _response; }
    // Null until given; the script deletes them.
    ValidResponseValues *validResponses() const { return _validResponses; }
    CorrectResponseValues *correctResponses() const { return _correctResponses; }
    // Empty: no defaults attribute gives them; kept for the events' fallbacks.
    const QList<ResponseFeedback *> &errorMessages() const { return _errorMessages; }
    const QList<ResponseFeedback *> &correctMessages() const { return _correctMessages; }
    bool blockFeedbackCorrect() const { return _feedbackCorrect; }
    bool blockFeedbackWindow() const { return _feedbackWindow; }
    bool blockFeedbackLatency() const { return _feedbackLatency; }
    bool blockFeedbackMedianLatency() const { return _feedbackMedianLatency; }
    int horizontalAlignment() const { return _halign; }
    int verticalAlignment() const { return _valign; }
    int bidirectionalSetting() const { return _bidirectional; }
    ScriptExpression &voiceKeyThreshold() { return _voiceKeyThreshold; }
    ScriptExpression &joystickThreshold() { return _joystickThreshold; }
    int speechGrammarMode() const { return _speechGrammarMode; }
    // 0 is the port's own default; port 1 is COM1.
    int baudRate(int port) const { return port >= 1 && port <= 256 ? _baudRates[port - 1] : 0; }
    // Null until given.
    const HotKey *quitCommand() const { return _hasQuitCommand ? &_quitCommand : nullptr; }
    const HotKey *skipCommand() const { return _hasSkipCommand ? &_skipCommand : nullptr; }
    ScriptExpression &windowWidth() { return _windowWidth; }
    ScriptExpression &windowHeight() { return _windowHeight; }
    double windowAspectWidth() const { return _windowAspectWidth; }
    double windowAspectHeight() const { return _windowAspectHeight; }
    QString minimumVersionText() const { return _minimumVersion; }
    QString finishPageSetting() const { return _finishPage; }
    // The label of an on-screen mouse button (left 0, right 1, middle 2, extras 3 to 5); empty
    // past the last.
    QString mouseButtonLabel(int button) const { return _mouseButtonLabels.value(button); }
    static const QStringList &builtInMouseButtonLabels();

    ZTColor _screenColor{0xFFFFFFFFu};
    bool _screenColorGiven = false;

private:
    QStringList _bodies;
    FontExpression _font;
    ScriptExpression _fontHeight;  // the /font height, for the fontheight property
    ColorExpression _textColor{ZTColor(0xFF000000u)};
    ColorExpression _textBackgroundColor{ZTColor(0xFFFFFFFFu)};
    ColorExpression _screenColorExpression{ZTColor(0xFFFFFFFFu)};
    QStringList _mouseButtonLabels = builtInMouseButtonLabels();
    ScriptExpression _pretrialPause{ScriptValue(qint64(0))};
    ScriptExpression _posttrialPause{ScriptValue(qint64(0))};
    InputDeviceRef _inputDevice;
    Response *_response = nullptr;                      // owned by the script or below
    std::unique_ptr<Response> _ownedResponse;           // when no script owns it
    ValidResponseValues *_validResponses = nullptr;     // owned by the script
    CorrectResponseValues *_correctResponses = nullptr; // owned by the script
    QList<ResponseFeedback *> _errorMessages;
    QList<ResponseFeedback *> _correctMessages;
    bool _feedbackCorrect = false;
    bool _feedbackWindow = false;
    bool _feedbackLatency = false;
    bool _feedbackMedianLatency = false;
    int _halign = 0;
    int _valign = 1;
    int _bidirectional = -1;
    ScriptExpression _resetInterval;
    ScriptExpression _voiceKeyThreshold{ScriptValue(5.0)};
    ScriptExpression _joystickThreshold{ScriptValue(qint64(5000))};
    int _speechGrammarMode = 2;
    int _baudRates[256] = {};
    HotKey _quitCommand;
    HotKey _skipCommand;
    bool _hasQuitCommand = false;
    bool _hasSkipCommand = false;
    ScriptExpression _windowWidth;
    ScriptExpression _windowHeight;
    double _windowAspectWidth = 0.0;
    double _windowAspectHeight = 0.0;
    ScriptExpression _canvasWidth;
    ScriptExpression _canvasHeight;
    ScriptExpression _canvasX;
    ScriptExpression _canvasY;
    double _canvasAspectWidth = 0.0;
    double _canvasAspectHeight = 0.0;
    QString _minimumVersion;
    QString _finishPage;
    static inline int s_bidirectionalOverride = -1;
};

} // namespace zentrel
