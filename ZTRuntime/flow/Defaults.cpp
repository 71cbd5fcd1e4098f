/*
 * Turns the attributes of a script's defaults element into stored settings and answers for them
 * while the script runs. Attribute text arrives in parseAttributeText, which keeps a copy before
 * handing it to Element's parser; setAttribute stores the value of a single command, and validate
 * checks the minimum version and the finish page. The kept texts are what the copy constructor
 * replays to build an independent element. Window properties go to a response element made in the
 * constructor, other properties are answered here or by Element. Window size waits for
 * applyWindowSettings, while canvas settings reach the GraphicsBase instance as soon as they are
 * parsed.
 */
#include "flow/Defaults.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "model/BuildConstants.h"
#include "script/ErrorTable.h"
#include "graphics/GraphicsBase.h"
#include "flow/Response.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "platform/Settings.h"
#include "model/ZTEngineTables.h"

#include <QDebug>
#include <QLocale>
#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace zentrel {

namespace {

// The properties the defaults pass on to their response element.
const int kWindowProperties[] = {
    PROP_WINDOWCENTER,    PROP_WINDOWDECTHRESHOLD, PROP_WINDOWDECUNIT,   PROP_WINDOWHITDURATION,
    PROP_WINDOWINCTHRESHOLD, PROP_WINDOWINCUNIT,   PROP_WINDOWMAXCENTER, PROP_WINDOWMINCENTER,
    PROP_WINDOWOFFSET,    PROP_WINDOWONSET,        PROP_WINDOWWIDTH,
};

// Both getProperty and setProperty ask this, so an id added to the table is read from and written
// to the response element alike.
bool isWindowProperty(int propertyId)
{
    for (int id : kWindowProperties) {
        if (id == propertyId)
            return true;
    }
    return false;
}

// The commands kept only so that old scripts still load.
bool isObsoleteCommand(int id)
{
    return id == MEM_DISPLAYMODE || id == MEM_ENDLOCK || id == MEM_FONTQUALITY || id == MEM_ITALIC
        || id == MEM_REFRESHRATE;
}

bool isWebPage(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

QString downloadPageAddress()
{
    return QStringLiteral("https://%1/download").arg(settingValue(SettingKey::WebHost).toString());
}

// S with its query replaced by R's items followed by S's items whose key R lacks.
QUrl mergeFinishPageQuery(const QUrl &launch, const QUrl &script)
{
    // The page stays the script's; the launch query wins where both give a key. With id=7 at
    // launch and id=1&x=2 in the script, the result is the script's page with id=7&x=2.
    QUrl result(script);
    if (!launch.hasQuery())
        return result;
    const QUrlQuery launchQuery(launch);
    const QUrlQuery scriptQuery(script);
    QUrlQuery merged;
    const auto launchItems = launchQuery.queryItems(QUrl::FullyDecoded);
    for (const auto &item : launchItems)
        merged.addQueryItem(item.first, item.second);
    const auto scriptItems = scriptQuery.queryItems(QUrl::FullyDecoded);
    for (const auto &item : scriptItems) {
        // The test is against the launch query, not the merged one, so a key the script repeats,
        // as in x=1&x=2, keeps both items when the launch query lacks it.
        if (!launchQuery.hasQueryItem(item.first))
            merged.addQueryItem(item.first, item.second);
    }
    result.setQuery(merged);
    return result;
}

} // namespace

Defaults::Defaults() : Element(IT_DEFAULTS, QString())
{
    _font.setDefaults();
    // The keyboard stands until an input device is read; the response attributes pass this device
    // to their parsers.
    _inputDevice._device = IN_KEYBOARD;
    const QString responseName = qualifiedItemName(this, QStringLiteral("response"));
    if (Script::current()) {
        // The script deletes the elements made under it, this one with the rest.
        _response = new Response(this, responseName, true);
    } else {
        // Without a current script this element has to own the response itself; _response then
        // merely points at it, so the other methods need not know which case applies.
        _ownedResponse = std::make_unique<Response>(this, responseName, true);
        _response = _ownedResponse.get();
    }
}

const QStringList &Defaults::builtInMouseButtonLabels()
{
    // A label's position is its button number, so inserting one in the middle would shift the
    // labels after it. The list is built on the first call and shared from then on.
    static const QStringList labels{QStringLiteral("Left"),     QStringLiteral("Right"),
                                    QStringLiteral("Middle"),   QStringLiteral("XButton1"),
                                    QStringLiteral("XButton2"), QStringLiteral("XButton3")};
    return labels;
}

// Delegating to the default constructor gives the copy its own response element and built-in
// values first. The members copied directly come next and the texts last, so an attribute in a
// text overrides the copied value. The replay goes through parseAttributeText, which refills
// _bodies, and so a copy can itself be copied.
Defaults::Defaults(const Defaults &source) : Defaults()
{
    _mouseButtonLabels = source._mouseButtonLabels;
    _screenColor = source._screenColor;
    _screenColorExpression = source._screenColorExpression;
    _screenColorGiven = source._screenColorGiven;
    _resetInterval = source._resetInterval;
    for (const QString &body : source._bodies)
        parseAttributeText(body, 0, body.size());
}

int Defaults::parseAttributeText(const QString &text, int start, int end)
{
    // The bounds are clamped for the kept copy alone; Element gets the caller's values. For a text
    // of 10 characters, start 4 and end 20 keep the 6 characters from 4 on, and an end before the
    // start keeps an empty string.
    const int from = qBound(0, start, text.size());
    _bodies << text.mid(from, qBound(from, end, text.size()) - from);
    return Element::parseAttributeText(text, start, end);
}

bool Defaults::setAttribute(const AttributeCommand &command)
{
    const QString &value = command.value;
    if (isObsoleteCommand(command.id)) {
        reportScriptWarning(ErrObsoleteCommand, command.name);
        return false;
    }
    switch (command.id) {
    case MEM_POSITION:
    case MEM_VIDEOSYNC:
        // Same warning as for the group above, but these two return true.
        reportScriptWarning(ErrObsoleteCommand, command.name);
        return true;
    case MEM_BIDIRECTIONAL: {
        bool on = false;
        if (!parseBoolAttribute(value, on))
            return false;
        // Stored as 1 or 0 because -1 means not given, which lets isBidirectional go on to the
        // system's direction.
        _bidirectional = on ? 1 : 0;
        return true;
    }
    case MEM_BLOCKFEEDBACK:
        return parseFeedbackAttribute(value, _feedbackLatency, _feedbackMedianLatency, _feedbackCorrect,
                                      _feedbackWindow);
    case MEM_CANVASASPECTRATIO:
        if (!parseAspectRatio(value, _canvasAspectWidth, _canvasAspectHeight))
            return false;
        // Takes effect during parsing, so replaying the texts in the copy constructor sets the
        // canvas again too. The window attributes below are just stored.
        GraphicsBase::instance()->setCanvasAspectRatio(ScriptValue(_canvasAspectWidth),
                                                       ScriptValue(_canvasAspectHeight));
        return true;
    case MEM_CANVASPOSITION:
        if (!parsePositionAttribute(value, _canvasX, _canvasY))
            return false;
        GraphicsBase::instance()->setCanvasPosition(_canvasX, _canvasY);
        return true;
    case MEM_CANVASSIZE:
        if (!parseSizeAttribute(value, _canvasWidth, _canvasHeight, sizeDefaultUnitFor(type(), command.id)))
            return false;
        GraphicsBase::instance()->setCanvasSize(_canvasWidth, _canvasHeight);
        return true;
    case MEM_COLOR:
    case MEM_TXCOLOR:
        return _textColor.parse(this, value);
    case MEM_TXBGCOLOR:
        return _textBackgroundColor.parse(this, value);
    case MEM_SCREENCOLOR:
        if (!_screenColorExpression.parse(this, value))
            return false;
        // The colour is evaluated once, here. The flag tells a script that asks for the built-in
        // colour from one that gives none.
        _screenColor = _screenColorExpression.evaluate();
        _screenColorGiven = true;
        return true;
    case MEM_COM1BAUDRATE:
    case MEM_COM2BAUDRATE:
        // COM1 is entry 0 and COM2 entry 1, matching baudRate, which reads entry port - 1. The
        // lower limit of 1 keeps 0 free to mean the port's own default.
        return parseIntegerAttribute(value, 1, std::numeric_limits<int>::max(),
                                     _baudRates[command.id == MEM_COM1BAUDRATE ? 0 : 1]);
    case MEM_COMBAUDRATES:
        return parseComBaudRates(value, _baudRates);
    case MEM_CORRECTKEYS:
    case MEM_CORRECTRESPONSE:
        return parseCorrectResponse(this, value, _validResponses, _correctResponses, _inputDevice._device);
    case MEM_VALIDKEYS:
    case MEM_VALIDRESPONSE:
        // A repeated attribute starts a new set instead of adding to the earlier one, which stays
        // with the script. Correct values read before are attached here, and the correct-response
        // case passes the valid set to its parser, so the two attributes are linked in either
        // order.
        _validResponses = new ValidResponseValues(this);
        if (_correctResponses)
            _validResponses->setCorrectValues(_correctResponses);
        return parseResponseList(this, value, _validResponses, _inputDevice._device);
    case MEM_FINISHPAGE:
        return parseQuotedString(value, _finishPage);
    case MEM_FONT:
        if (!parseFontAttribute(value, _font))
            return false;
        // Keeps the fontheight property in step with the font just parsed; without it a height set
        // earlier would still be reported. The font style case does the same.
        _fontHeight.setValue(ScriptValue(_font.evaluate().height()));
        return true;
    case MEM_FONTSTYLE:
        if (!parseFontStyleAttribute(_font, this, value))
            return false;
        _fontHeight.setValue(ScriptValue(_font.evaluate().height()));
        return true;
    case MEM_HALIGN:
        return parseKeywordAttribute(trimBlanks(value), horizontalAlignmentNames, kHorizontalAlignmentCount, _halign);
    case MEM_VALIGN:
        return parseKeywordAttribute(trimBlanks(value), verticalAlignmentNames, kVerticalAlignmentCount, _valign);
    case MEM_INPUTDEVICE:
        return parseInputDevice(value, _inputDevice);
    case MEM_JOYSTICKTHRESHOLD:
        return _joystickThreshold.parse(this, trimBlanks(value));
    case MEM_VOICEKEYTHRESHOLD:
        return _voiceKeyThreshold.parse(this, trimBlanks(value));
    case MEM_RESETINTERVAL:
        return _resetInterval.parse(this, trimBlanks(value));
    case MEM_PRETRIALPAUSE:
        return _pretrialPause.parse(this, trimBlanks(value));
    case MEM_POSTTRIALPAUSE:
        return _posttrialPause.parse(this, trimBlanks(value));
    case MEM_LPTADDRESSES:
        return parseLptAddresses(value);
    case MEM_MINIMUMVERSION:
        return parseQuotedString(value, _minimumVersion);
    case MEM_QUITCOMMAND:
        _hasQuitCommand = true;
        return parseHotKey(value, _quitCommand);
    case MEM_SKIPCOMMAND:
        _hasSkipCommand = true;
        return parseHotKey(value, _skipCommand);
    case MEM_REQUIREDPERMISSIONS:
        return parseRequiredPermissions(value);
    case MEM_WINDOWASPECTRATIO:
        return parseAspectRatio(value, _windowAspectWidth, _windowAspectHeight);
    case MEM_WINDOWSIZE:
        return parseSizeAttribute(value, _windowWidth, _windowHeight, sizeDefaultUnitFor(type(), command.id));
    default:
        return Element::setAttribute(command);
    }
}

bool Defaults::versionSatisfies(const QString &program, const QString &required)
{
    // Empty parts are dropped, so 6..5 counts as 6.5.
    const QStringList have = program.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList want = required.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (int i = 0; i < have.size() && i < want.size(); ++i) {
        bool haveOk = false;
        bool wantOk = false;
        const qint64 h = have.at(i).toLongLong(&haveOk, 10);
        const qint64 w = want.at(i).toLongLong(&wantOk, 10);
        // A part that is not a number fails the check, but just when the comparison gets that far:
        // 7.x still satisfies 6.2, since 7 against 6 has already decided.
        if (!haveOk || !wantOk)
            return false;
        // The first differing part decides, compared as a number: 6.10 satisfies 6.9 because 10 is
        // greater than 9, where comparing text would say the opposite.
        if (h != w)
            return h > w;
    }
    // The shared parts are equal, so 6.5 satisfies 6.5.3 as well as 6.
    return true;
}

bool Defaults::minimumVersionSatisfied() const
{
    return _minimumVersion.isEmpty() || versionSatisfies(QString::fromLatin1(build::versionText), _minimumVersion);
}

void Defaults::validate()
{
    Element::validate();
    if (!minimumVersionSatisfied()) {
        reportErrorText(QStringLiteral("This script requires Zentrel version %1 or higher to run. Download the "
                                       "latest version from ")
                            .arg(_minimumVersion)
                        + downloadPageAddress() + QLatin1Char('.'));
    }
    // An empty page is valid, as finishPage then falls back to another. The stored text is tested
    // before inline expressions are expanded, so the scheme has to be written out literally. The
    // element and attribute name are set ahead of the report.
    if (!_finishPage.isEmpty() && !isWebPage(_finishPage)) {
        if (Script *script = Script::current()) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("finishpage"));
        }
        reportErrorText(QStringLiteral("The finish page '%1' is invalid.").arg(_finishPage));
    }
}

QString Defaults::finishPage()
{
    Script *script = owningScript();
    if (!script)
        script = Script::current();
    QString launch;
    QString own;
    if (script)
        expandInlineExpressions(script->finishPageArgument(), launch, expressionCache());
    // Expansion happens on each call and leaves _finishPage as written, so expressions in it can
    // follow the state of the run.
    expandInlineExpressions(_finishPage, own, expressionCache());
    // The player opens what this returns, so the link's page passes the same check as the
    // script's own.
    if (!launch.isEmpty() && !isWebPage(launch)) {
        qWarning().noquote() << "Ignoring the finish page" << launch << "of the launch link: not a web page";
        launch.clear();
    }
    const QUrl fallback = script ? script->defaultFinishPageUrl() : QUrl();
    // From here on a launch page takes precedence. Without one the script's page is used, then the
    // default, which is an empty URL when there is no script.
    if (launch.isEmpty())
        return own.isEmpty() ? fallback.toString() : QUrl(own).toString();
    const QUrl launchUrl(launch);
    // A launch link that names the default page does not displace the script's page and merely
    // contributes its query. Host and path alone are compared, so the launch query does not affect
    // the match.
    if (!own.isEmpty() && launchUrl.host() == fallback.host() && launchUrl.path() == fallback.path())
        return mergeFinishPageQuery(launchUrl, QUrl(own)).toString();
    return launchUrl.toString();
}

void Defaults::applyWindowSettings()
{
    GraphicsBase *display = GraphicsBase::instance();
    Script *script = owningScript();
    // Window mode fills the whole area and returns early, so the script's own size and aspect
    // ratio are ignored.
    if (script && script->parseWindowMode()) {
        display->setWindowSize(ScriptExpression(ScriptValue(Measure(100.0, UNIT_PCT))),
                               ScriptExpression(ScriptValue(Measure(100.0, UNIT_PCT))));
        return;
    }
    // One given dimension is enough; the other is passed on empty.
    if (!_windowWidth.isEmpty() || !_windowHeight.isEmpty())
        display->setWindowSize(_windowWidth, _windowHeight);
    // Zero means unset, so the ratio is applied when both sides are given.
    if (_windowAspectWidth > 0.0 && _windowAspectHeight > 0.0)
        display->setWindowAspectRatio(ScriptValue(_windowAspectWidth), ScriptValue(_windowAspectHeight));
}

bool Defaults::isBidirectional(const Defaults *defaults)
{
    if (!defaults) {
        Script *script = Script::current();
        defaults = script ? script->defaultsElement() : nullptr;
    }
    if (defaults && (defaults->_bidirectional == 0 || defaults->_bidirectional == 1))
        return defaults->_bidirectional == 1;
    // Comes before the cached locale below, so a test can force the direction even after the
    // system's has been read.
    if (s_bidirectionalOverride >= 0)
        return s_bidirectionalOverride == 1;
    static const bool systemRightToLeft = QLocale::system().textDirection() == Qt::RightToLeft;
    return systemRightToLeft;
}

int Defaults::resetInterval()
{
    // Testing for empty first keeps an interval of 0 distinct from an unset one. The expression is
    // evaluated anew on each call.
    return _resetInterval.isEmpty() ? -1 : int(_resetInterval.evaluate().toInteger());
}

bool Defaults::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_FINISHPAGE:
        // Reading gives the resolved page, launch link included, so it can differ from the text
        // setProperty stored.
        value = ScriptValue(finishPage());
        return true;
    case PROP_FONTHEIGHT:
        value = _fontHeight.isEmpty() ? ScriptValue(_font.evaluate().height()) : _fontHeight.evaluate();
        return true;
    case PROP_PRETRIALPAUSE:
        value = _pretrialPause.evaluate();
        return true;
    case PROP_POSTTRIALPAUSE:
        value = _posttrialPause.evaluate();
        return true;
    default:
        if (isWindowProperty(propertyId) && _response)
            return _response->getProperty(propertyId, value, index);
        return Element::getProperty(propertyId, value, index);
    }
}

bool Defaults::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_FINISHPAGE:
        _finishPage = value.toString();
        return true;
    case PROP_FONTHEIGHT:
        // Both are written: _fontHeight is what getProperty reports, and _font is what elements
        // inherit.
        _fontHeight.setValue(value);
        _font.setHeight(value);
        return true;
    case PROP_PRETRIALPAUSE:
        _pretrialPause.setValue(value);
        return true;
    case PROP_POSTTRIALPAUSE:
        _posttrialPause.setValue(value);
        return true;
    default:
        if (isWindowProperty(propertyId) && _response)
            return _response->setProperty(propertyId, value, index);
        return Element::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
