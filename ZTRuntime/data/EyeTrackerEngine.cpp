/*
 * Connects a script to an eye tracker plug-in and turns its gaze samples into script properties,
 * pupil statistics, hits on stimuli and rows of a gaze file. The plugin attribute loads the
 * plug-in, which then names its own attributes and properties; setWindow() later hands over the
 * collected settings and initializes it. During recording, recordSample() drops repeats, updates
 * _current and writes a row, and the gaze properties read from _current. Calls to the plug-in go
 * through plugin(), which is null until a load has succeeded, so the methods check it first.
 */
#include "data/EyeTrackerEngine.h"

#include "model/AttributeSyntax.h"
#include "data/DataFile.h"
#include "input/EyeTrackerHost.h"
#include "graphics/GraphicsBase.h"
#include "net/Path.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "stimuli/VisualStimulus.h"
#include "app/ZTRunLoop.h"
#include "app/RunWindow.h"

#include <QDebug>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zentrel {

namespace {

// A validity of 4 lies outside the 0 and 1 that recordSample accepts for the pupil statistics, so
// both eyes start as not valid.
GazeSample initialSample()
{
    GazeSample sample;
    std::memset(&sample, 0, sizeof sample);
    sample.leftValidity = 4;
    sample.rightValidity = 4;
    return sample;
}

// Reals compared exactly: a NaN never repeats.
bool sameReals(const double *a, const double *b, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

// The column entries of the gaze file and the expressions they stand for.
const QHash<QString, QString> &columnTable()
{
    // Built once, on the first call, and shared by all engines afterwards.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t{
            {QStringLiteral("date"), QStringLiteral("script.startdate")},
            {QStringLiteral("time"), QStringLiteral("script.starttime")},
            {QStringLiteral("group"), QStringLiteral("script.groupid")},
            {QStringLiteral("groupid"), QStringLiteral("script.groupid")},
            {QStringLiteral("subject"), QStringLiteral("script.subjectid")},
            {QStringLiteral("subjectid"), QStringLiteral("script.subjectid")},
            {QStringLiteral("session"), QStringLiteral("script.sessionid")},
            {QStringLiteral("sessionid"), QStringLiteral("script.sessionid")},
            {QStringLiteral("timestamp"), QStringLiteral("lasttimestamp")},
            {QStringLiteral("marker"), QStringLiteral("lastmarker")},
            {QStringLiteral("leftpixelx"), QStringLiteral("lastleftx")},
            {QStringLiteral("leftpixely"), QStringLiteral("lastlefty")},
            {QStringLiteral("rightpixelx"), QStringLiteral("lastrightx")},
            {QStringLiteral("rightpixely"), QStringLiteral("lastrighty")},
            {QStringLiteral("focuspixelx"), QStringLiteral("lastx")},
            {QStringLiteral("focuspixely"), QStringLiteral("lasty")},
            {QStringLiteral("leftpupilwidth"), QStringLiteral("lastleftpupilwidth")},
            {QStringLiteral("leftpupilheight"), QStringLiteral("lastleftpupilheight")},
            {QStringLiteral("rightpupilwidth"), QStringLiteral("lastrightpupilwidth")},
            {QStringLiteral("rightpupilheight"), QStringLiteral("lastrightpupilheight")},
            {QStringLiteral("leftvalidity"), QStringLiteral("lastleftvalidity")},
            {QStringLiteral("rightvalidity"), QStringLiteral("lastrightvalidity")},
            {QStringLiteral("hasleftfixation"), QStringLiteral("lastlefthasfixation")},
            {QStringLiteral("leftfixationpixelx"), QStringLiteral("lastleftfixationx")},
            {QStringLiteral("leftfixationpixely"), QStringLiteral("lastleftfixationy")},
            {QStringLiteral("hasrightfixation"), QStringLiteral("lastrighthasfixation")},
            {QStringLiteral("rightfixationpixelx"), QStringLiteral("lastrightfixationx")},
            {QStringLiteral("rightfixationpixely"), QStringLiteral("lastrightfixationy")},
            {QStringLiteral("hasfocusfixation"), QStringLiteral("lasthasfixation")},
            {QStringLiteral("focusfixationpixelx"), QStringLiteral("lastfixationx")},
            {QStringLiteral("focusfixationpixely"), QStringLiteral("lastfixationy")},
        };
        // Adds the 12 gaze and eye position entries by rule: "left", "gaze" and "x" give
        // "leftgazex", which stands for "lastleftgazex". The names must keep matching those that
        // enterDecimals composes in the same way.
        for (const char *side : {"left", "right"}) {
            for (const char *part : {"gaze", "eye"}) {
                for (const char *axis : {"x", "y", "z"}) {
                    const QString entry = QLatin1String(side) + QLatin1String(part) + QLatin1String(axis);
                    t.insert(entry, QStringLiteral("last") + entry);
                }
            }
        }
        return t;
    }();
    return table;
}

// clearColumns puts these entries into _columns in this order and as they stand, without the
// translation that addColumn does. The array size is fixed at 40, so a further entry needs a
// larger size; a removed one would leave a null pointer at the end.
const char *const kGazeDefaultColumns[40] = {
    "date", "time", "groupid", "subjectid", "sessionid", "timestamp", "marker", "leftpixelx", "leftpixely",
    "rightpixelx", "rightpixely", "focuspixelx", "focuspixely", "leftgazex", "leftgazey", "leftgazez",
    "rightgazex", "rightgazey", "rightgazez", "lefteyex", "lefteyey", "lefteyez", "righteyex", "righteyey",
    "righteyez", "leftpupilwidth", "leftpupilheight", "rightpupilwidth", "rightpupilheight", "leftvalidity",
    "rightvalidity", "hasleftfixation", "leftfixationpixelx", "leftfixationpixely", "hasrightfixation",
    "rightfixationpixelx", "rightfixationpixely", "hasfocusfixation", "focusfixationpixelx",
    "focusfixationpixely",
};

// Pupil sizes get 4 decimals, pixel positions and gaze and eye coordinates 2. Each value is
// entered under its column entry and also under a property name, because a column can be held in
// either form.
void enterDecimals(QHash<QString, int> &decimals)
{
    const char *const pixels[] = {"leftpixelx", "leftpixely", "rightpixelx", "rightpixely", "focuspixelx",
                                  "focuspixely", "leftfixationpixelx", "leftfixationpixely",
                                  "rightfixationpixelx", "rightfixationpixely", "focusfixationpixelx",
                                  "focusfixationpixely"};
    const char *const pixelProperties[] = {"lastleftx", "lastlefty", "lastrightx", "lastrighty", "lastx",
                                           "lasty", "lastleftfixationx", "lastleftfixationy",
                                           "lastrightfixationx", "lastrightfixationy", "lastfixationx",
                                           "lastfixationy"};
    const char *const pupils[] = {"leftpupilheight", "leftpupilwidth", "rightpupilwidth", "rightpupilheight"};
    for (const char *entry : pixels)
        decimals.insert(QLatin1String(entry), 2);
    for (const char *entry : pixelProperties)
        decimals.insert(QStringLiteral("eyetracker.") + QLatin1String(entry), 2);
    for (const char *entry : pupils) {
        decimals.insert(QLatin1String(entry), 4);
        decimals.insert(QStringLiteral("eyetracker.last") + QLatin1String(entry), 4);
    }
    for (const char *side : {"left", "right"}) {
        for (const char *part : {"gaze", "eye"}) {
            for (const char *axis : {"x", "y", "z"}) {
                const QString entry = QLatin1String(side) + QLatin1String(part) + QLatin1String(axis);
                decimals.insert(entry, 2);
                decimals.insert(QStringLiteral("last") + entry, 2);
            }
        }
    }
}

QByteArray utf8OrNull(const QString &text, bool given) { return given ? text.toUtf8() : QByteArray(); }

// An empty QByteArray still returns a pointer to an empty string, so "not given" has to be turned
// into a null pointer explicitly. The pointer is borrowed: the bytes must outlive the call that
// receives it.
const char *dataOrNull(const QByteArray &bytes, bool given) { return given ? bytes.constData() : nullptr; }

} // namespace

// A minimum of 0 means "none yet", so sizes of 0 or less never become the minimum, though they do
// count toward the sum and the mean. Starting from 0, widths of 3, 0 and 2 leave the minimum at 3,
// 3 and then 2, with 3 added to the count and 5 to the sum.
void EyeTrackerEngine::PupilStatistics::add(float width, float height)
{
    ++count;
    widthSum += width;
    heightSum += height;
    maxWidth = qMax(maxWidth, width);
    maxHeight = qMax(maxHeight, height);
    if (width > 0)
        minWidth = minWidth == 0 ? width : qMin(minWidth, width);
    if (height > 0)
        minHeight = minHeight == 0 ? height : qMin(minHeight, height);
}

// _stored starts as the empty sample, so a first sample that equals it in the fields isRepeat
// compares is dropped as a repeat.
EyeTrackerEngine::EyeTrackerEngine(const QString &name)
    : DataBase(IT_EYETRACKER, name), _stored(initialSample()), _current(initialSample())
{
    _stopwatch.start();
    enterDecimals(_columnDecimals);
}

// The plug-in is reached through _host, so it is shut down while the host still exists.
EyeTrackerEngine::~EyeTrackerEngine()
{
    if (EyeTrackerPlugin *tracker = plugin())
        tracker->shutdown();
    _host.reset();
}

EyeTrackerPlugin *EyeTrackerEngine::plugin() const { return _host ? _host->plugin() : nullptr; }

// ---- Attributes ----

bool EyeTrackerEngine::setAttribute(const AttributeCommand &command)
{
    const QString &text = command.value;
    switch (command.id) {
    // The plug-in is loaded while the attribute is being read, because the cases below depend on
    // it: its own attribute names are unknown before this, and columns, file, format and labels
    // are refused without a host. The plugin attribute therefore has to come before them.
    case MEM_PLUGIN: {
        QString name;
        if (!parseQuoted(text, name))
            return false;
        _pluginName = name;
        return setPlugin();
    }
    // A duration may be 0, but a hit count starts at 1. Giving either one switches gazeInStimuli
    // from a plain position test to evaluateAreasOfInterest, which then applies both thresholds.
    case MEM_AOIDURATIONTHRESHOLD:
    case MEM_AOIHITCOUNTTHRESHOLD: {
        const bool duration = command.id == MEM_AOIDURATIONTHRESHOLD;
        int value = 0;
        if (parseIntegerInRange(text, 0, duration ? 0 : 1, 2147483647, value) < 0)
            return false;
        (duration ? _aoiDurationThreshold : _aoiHitCountThreshold) = value;
        _thresholdsGiven = true;
        return true;
    }
    case MEM_FRAMERATE: {
        double rate = 0;
        if (!parseRealAttribute(text, rate))
            return false;
        _frameRate = float(rate);
        // Without a plug-in the rate is only kept, and setWindow passes it on later. A refusal by
        // the plug-in does not fail the attribute here, while setProperty does return it.
        if (EyeTrackerPlugin *tracker = plugin())
            tracker->setFrameRate(_frameRate);
        return true;
    }
    case MEM_CALIBRATIONSTIMULUS: {
        QString file;
        if (!parseQuoted(text, file))
            return false;
        // A relative file is resolved against the folder of the owning script, or of the current
        // script when there is no owner. A missing file is refused here, so _calibrationStimulus
        // keeps its earlier value.
        const Script *script = owningScript() ? owningScript() : Script::current();
        const QString path = Path::resolvePath(file, script ? script->currentFolder() : QString());
        if (!QFileInfo(path).isFile()) {
            reportErrorText(QStringLiteral("Calibration stimulus file %1 does not exist").arg(path));
            return false;
        }
        _calibrationStimulus = path;
        return true;
    }
    // For the three colors the unset flag falls only after a successful parse. While it stands,
    // calibrate passes a null pointer for that color in place of a value.
    case MEM_SCREENCOLOR:
        if (!_screenColor.parse(this, text))
            return false;
        _screenColorUnset = false;
        return true;
    case MEM_CALIBRATIONTARGETCOLOR:
        if (!_targetColor.parse(this, text))
            return false;
        _targetColorUnset = false;
        return true;
    case MEM_CALIBRATIONPOINTCOLOR:
        if (!_pointColor.parse(this, text))
            return false;
        _pointColorUnset = false;
        return true;
    case MEM_COLUMNS:
    case MEM_FILE:
    case MEM_FORMAT:
    case MEM_LABELS:
        // These attributes concern the gaze file, so they go to the base class only when the
        // host's forwardToPlugin() is true, the same condition that sets _recordData.
        if (_host && _host->forwardToPlugin())
            return DataBase::setAttribute(command);
        reportErrorText(QStringLiteral("The '%1' attribute is unspported by this eye tracker plugin. Gaze data are saved "
                                       "by the eye tracking system rather than by the plugin.")
                            .arg(command.name));
        return false;
    default:
        // Names announced by the plug-in are matched exactly and only after the built-in
        // attributes, so a built-in one wins over a plug-in attribute of the same name. The value
        // is held back until setWindow sends it; a repeated attribute replaces the earlier value.
        if (_customAttributeNames.contains(command.name)) {
            _customAttributeValues.insert(command.name, trimBlanks(text));
            return true;
        }
        return DataBase::setAttribute(command);
    }
}

// Creates the host on first use and reuses it for another plug-in name. After a failed load the
// host is dropped, which makes plugin() null again.
bool EyeTrackerEngine::loadPlugin()
{
    if (_pluginName.isEmpty()) {
        reportErrorText(QStringLiteral("Can't create eye tracker without pluginName!"));
        return false;
    }
    if (!_host)
        _host = std::make_unique<EyeTrackerHost>(this);
    const bool loaded = _host->load(_pluginName);
    // A plug-in that keeps the gaze data itself leaves no gaze file to the program.
    _recordData = _host->forwardToPlugin();
    if (!loaded) {
        // The error text comes from the host, so it is read before the reset below.
        report(QStringLiteral("Unable to load eyetracker plugin '%1' due to error: '%2'.").arg(_pluginName, _host->lastError()),
               NotificationType::ExecutionError, ErrNone);
        _host.reset();
        return false;
    }
    return true;
}

// Loads the plug-in and collects the names it answers to. The lists are added to, not replaced, so
// names from an earlier plugin attribute stay known.
bool EyeTrackerEngine::setPlugin()
{
    if (!loadPlugin())
        return false;
    EyeTrackerPlugin *tracker = plugin();
    // Accepts a null list as empty and a null name as an empty string, and keeps each name once.
    const auto appendNames = [](const char *const *names, int count, QStringList &list) {
        for (int i = 0; names && i < count; ++i) {
            const QString name = QString::fromUtf8(names[i] ? names[i] : "");
            if (!list.contains(name))
                list << name;
        }
    };
    const char *const *names = nullptr;
    int count = 0;
    if (!tracker->attributeNames(&names, &count))
        return false;
    appendNames(names, count, _customAttributeNames);
    // Reset so that the names of the attributes are not taken for properties if the plug-in
    // reports success without setting the two outputs.
    names = nullptr;
    count = 0;
    if (!tracker->propertyNames(&names, &count))
        return false;
    appendNames(names, count, _customPropertyNames);
    return true;
}

// ---- Properties ----

bool EyeTrackerEngine::readGazeProperty(int propertyId, ScriptValue &value) const
{
    // Reads from _current, which holds the last values that were applied, and not from _stored,
    // which also takes samples whose apply is 0.
    const GazeSample &c = _current;
    const auto real = [&value](double d) {
        value = d;
        return true;
    };
    const auto larger = [](float a, float b) { return double(qMax(a, b)); };
    // The smaller of two minimums, where 0 means that the eye has none yet: 0 and 2.5 give 2.5,
    // and 3.1 and 2.5 give 2.5. A plain minimum would return 0 as long as one eye had no reading.
    const auto smallerSet = [](float a, float b) {
        if (a == 0)
            return double(b);
        if (b == 0)
            return double(a);
        return double(qMin(a, b));
    };
    // The mean of the eyes' means, not weighted by their sample counts: a left mean of 3 from 100
    // samples and a right mean of 4 from 10 give 3.5. An eye without samples is left out, and
    // without both eyes the result is 0.
    const auto meanOf = [this](bool width) {
        int eyes = 0;
        double sum = 0;
        for (const PupilStatistics *s : {&_left, &_right}) {
            if (s->count >= 1) {
                ++eyes;
                sum += width ? s->meanWidth() : s->meanHeight();
            }
        }
        return eyes > 0 ? sum / eyes : 0.0;
    };
    switch (propertyId) {
    case PROP_LASTTIMESTAMP: value = qint64(c.timestamp); return true;
    case PROP_LASTMARKER: value = qint64(c.marker); return true;
    case PROP_LASTLEFTX: return real(c.screen[0]);
    case PROP_LASTLEFTY: return real(c.screen[1]);
    case PROP_LASTRIGHTX: return real(c.screen[2]);
    case PROP_LASTRIGHTY: return real(c.screen[3]);
    case PROP_LASTX: case PROP_LASTEX: return real(c.screen[4]);
    case PROP_LASTY: case PROP_LASTEY: return real(c.screen[5]);
    case PROP_LASTLEFTGAZEX: return real(c.leftGaze[0]);
    case PROP_LASTLEFTGAZEY: return real(c.leftGaze[1]);
    case PROP_LASTLEFTGAZEZ: return real(c.leftGaze[2]);
    case PROP_LASTRIGHTGAZEX: return real(c.rightGaze[0]);
    case PROP_LASTRIGHTGAZEY: return real(c.rightGaze[1]);
    case PROP_LASTRIGHTGAZEZ: return real(c.rightGaze[2]);
    case PROP_LASTLEFTEYEX: return real(c.leftEye[0]);
    case PROP_LASTLEFTEYEY: return real(c.leftEye[1]);
    case PROP_LASTLEFTEYEZ: return real(c.leftEye[2]);
    case PROP_LASTRIGHTEYEX: return real(c.rightEye[0]);
    case PROP_LASTRIGHTEYEY: return real(c.rightEye[1]);
    case PROP_LASTRIGHTEYEZ: return real(c.rightEye[2]);
    case PROP_LASTLEFTPUPILWIDTH: return real(c.pupils[0]);
    case PROP_LASTLEFTPUPILHEIGHT: return real(c.pupils[1]);
    // The pupil properties that name no eye report the right eye here, unlike the minimum, maximum
    // and mean ones, which combine both eyes.
    case PROP_LASTRIGHTPUPILWIDTH: case PROP_LASTPUPILWIDTH: return real(c.pupils[2]);
    case PROP_LASTRIGHTPUPILHEIGHT: case PROP_LASTPUPILHEIGHT: return real(c.pupils[3]);
    case PROP_LASTLEFTVALIDITY: value = qint64(c.leftValidity); return true;
    case PROP_LASTRIGHTVALIDITY: value = qint64(c.rightValidity); return true;
    case PROP_LASTLEFTFIXATIONX: return real(c.fixations[0]);
    case PROP_LASTLEFTFIXATIONY: return real(c.fixations[1]);
    case PROP_LASTRIGHTFIXATIONX: return real(c.fixations[2]);
    case PROP_LASTRIGHTFIXATIONY: return real(c.fixations[3]);
    case PROP_LASTFIXATIONX: return real(c.fixations[4]);
    case PROP_LASTFIXATIONY: return real(c.fixations[5]);
    case PROP_LASTLEFTHASFIXATION: value = c.hasFixation[0] != 0; return true;
    case PROP_LASTRIGHTHASFIXATION: value = c.hasFixation[1] != 0; return true;
    case PROP_LASTHASFIXATION: value = c.hasFixation[2] != 0; return true;
    case PROP_MAXLEFTPUPILWIDTH: return real(_left.maxWidth);
    case PROP_MAXLEFTPUPILHEIGHT: return real(_left.maxHeight);
    case PROP_MAXRIGHTPUPILWIDTH: return real(_right.maxWidth);
    case PROP_MAXRIGHTPUPILHEIGHT: return real(_right.maxHeight);
    case PROP_MAXPUPILWIDTH: return real(larger(_left.maxWidth, _right.maxWidth));
    case PROP_MAXPUPILHEIGHT: return real(larger(_left.maxHeight, _right.maxHeight));
    case PROP_MINLEFTPUPILWIDTH: return real(_left.minWidth);
    case PROP_MINLEFTPUPILHEIGHT: return real(_left.minHeight);
    case PROP_MINRIGHTPUPILWIDTH: return real(_right.minWidth);
    case PROP_MINRIGHTPUPILHEIGHT: return real(_right.minHeight);
    case PROP_MINPUPILWIDTH: return real(smallerSet(_left.minWidth, _right.minWidth));
    case PROP_MINPUPILHEIGHT: return real(smallerSet(_left.minHeight, _right.minHeight));
    case PROP_MEANLEFTPUPILWIDTH: return real(_left.meanWidth());
    case PROP_MEANLEFTPUPILHEIGHT: return real(_left.meanHeight());
    case PROP_MEANRIGHTPUPILWIDTH: return real(_right.meanWidth());
    case PROP_MEANRIGHTPUPILHEIGHT: return real(_right.meanHeight());
    case PROP_MEANPUPILWIDTH: return real(meanOf(true));
    case PROP_MEANPUPILHEIGHT: return real(meanOf(false));
    // Tells getProperty that this is no gaze property, so that it goes on to the base class.
    default: return false;
    }
}

bool EyeTrackerEngine::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_AOIDURATIONTHRESHOLD: value = qint64(_aoiDurationThreshold); return true;
    case PROP_AOIHITCOUNTTHRESHOLD: value = qint64(_aoiHitCountThreshold); return true;
    // The plug-in's own rate takes precedence, since it may differ from the one requested;
    // _frameRate answers only while no plug-in is loaded.
    case PROP_FRAMERATE: {
        EyeTrackerPlugin *tracker = plugin();
        value = double(tracker ? tracker->frameRate() : _frameRate);
        return true;
    }
    case PROP_FRAMERATES: {
        EyeTrackerPlugin *tracker = plugin();
        int count = 0;
        const float *rates = tracker ? tracker->frameRates(&count) : nullptr;
        // A missing plug-in or an empty list reads as the number 0, otherwise the value is a text
        // such as "60,59.94". Six significant digits hide the tail that widening a float to a
        // double brings in.
        if (!rates || count <= 0) {
            value = qint64(0);
            return true;
        }
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << QString::number(double(rates[i]), 'g', 6);
        value = texts.join(QLatin1Char(','));
        return true;
    }
    case PROP_PLUGIN: value = _pluginName; return true;
    default:
        if (readGazeProperty(propertyId, value))
            return true;
        return DataBase::getProperty(propertyId, value, index);
    }
}

bool EyeTrackerEngine::setProperty(int propertyId, const ScriptValue &value, int index)
{
    Q_UNUSED(index)
    switch (propertyId) {
    case PROP_AOIDURATIONTHRESHOLD: _aoiDurationThreshold = qint32(value.toInteger()); return true;
    case PROP_AOIHITCOUNTTHRESHOLD: _aoiHitCountThreshold = qint32(value.toInteger()); return true;
    // The new rate is kept even when the plug-in refuses it, and the result then tells the caller
    // of the refusal. Without a plug-in it waits for setWindow.
    case PROP_FRAMERATE: {
        _frameRate = float(value.toDouble());
        EyeTrackerPlugin *tracker = plugin();
        return tracker ? tracker->setFrameRate(_frameRate) : true;
    }
    default:
        return false;
    }
}

bool EyeTrackerEngine::hasCustomProperty(const QString &name) const { return _customPropertyNames.contains(name); }

// value is changed only on success. The text is released on both paths, since a plug-in could
// allocate it and still report failure; free accepts a null pointer.
bool EyeTrackerEngine::getPropertyByName(const QString &name, ScriptValue &value)
{
    EyeTrackerPlugin *tracker = plugin();
    if (!tracker)
        return false;
    char *text = nullptr;
    const bool ok = tracker->getProperty(name.toUtf8().constData(), &text);
    if (ok)
        value = QString::fromUtf8(text ? text : "");
    // The plug-in allocated the text with malloc.
    std::free(text);
    return ok;
}

bool EyeTrackerEngine::setPropertyByName(const QString &name, const ScriptValue &value)
{
    EyeTrackerPlugin *tracker = plugin();
    if (!tracker)
        return false;
    // The temporary byte arrays last until the call returns, so the plug-in must copy the texts if
    // it needs them later.
    return tracker->setProperty(name.toUtf8().constData(), value.toString().toUtf8().constData());
}

void EyeTrackerEngine::collectPropertyValues(PropertyValueList &values)
{
    DataBase::collectPropertyValues(values);
    // Each value is asked from the plug-in at this moment; a property it cannot deliver is left
    // out of the list rather than shown empty.
    for (const QString &name : qAsConst(_customPropertyNames)) {
        ScriptValue value;
        if (getPropertyByName(name, value))
            values.append({QStringLiteral("%1.%2").arg(qualifiedName(), name), value.toString()});
    }
}

// ---- Columns ----

void EyeTrackerEngine::addColumn(const QString &entry)
{
    // Replaces a known entry by its expression, "leftpixelx" by "lastleftx" for example, and
    // passes others on unchanged. The lookup is exact, including case.
    const QHash<QString, QString> &table = columnTable();
    const auto found = table.constFind(entry);
    DataBase::addColumn(found != table.constEnd() ? found.value() : entry);
}

void EyeTrackerEngine::clearColumns()
{
    // Once _columnsSet is true this does nothing, so columns chosen by the script are not
    // overwritten by the defaults.
    if (_columnsSet)
        return;
    DataBase::clearColumns();
    for (const char *column : kGazeDefaultColumns)
        _columns << QLatin1String(column);
    // Derived from the finished column list, so it has to follow the loop.
    columnLabels(_columns, _labels);
}

bool EyeTrackerEngine::hasData() const { return _dataFile && _dataFile->hasData(); }

// ---- Run ----

void EyeTrackerEngine::reportInitializationFailure() { reportErrorText(QStringLiteral("Initialization of eye tracker failed")); }

// Prepares the plug-in in a fixed order: window, screen, its own attributes, frame rate, run
// information, then initialize(), which so finds all settings in place. The first step that fails
// makes ok false, the later ones are skipped, and one common message is reported at the end.
bool EyeTrackerEngine::setWindow()
{
    EyeTrackerPlugin *tracker = plugin();
    if (!tracker) {
        reportInitializationFailure();
        return false;
    }
    RunWindow *window = RunWindow::forMonitor(_monitor);
    bool ok = tracker->setWindow(window);
    if (ok)
        qDebug().noquote().nospace() << "eyeTracker(" << _pluginName << ")->setWindow(" << static_cast<void *>(window) << ")";
    GraphicsBase *display = GraphicsBase::existingInstance();
    if (ok) {
        // Without a display object the plug-in is told sizes of 0 instead of the step being
        // skipped.
        const int width = display ? display->screenWidth(_monitor) : 0;
        const int height = display ? display->screenHeight(_monitor) : 0;
        const double widthMm = display ? display->physicalWidthMm(_monitor) : 0;
        const double heightMm = display ? display->physicalHeightMm(_monitor) : 0;
        ok = tracker->setScreen(_monitor, width, height, widthMm, heightMm);
    }
    for (auto it = _customAttributeValues.constBegin(); ok && it != _customAttributeValues.constEnd(); ++it) {
        QString value = it.value();
        // Removes one pair of enclosing quotes. The length test matters for a value that is a
        // single quote character, which both starts and ends with one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        ok = tracker->setAttribute(it.key().toUtf8().constData(), value.toUtf8().constData());
    }
    // 0 means that no rate was given, and the plug-in is then left at its own.
    if (ok && _frameRate != 0)
        ok = tracker->setFrameRate(_frameRate);
    if (ok) {
        // Without a script the names are empty strings, not null pointers. The byte arrays are
        // named variables so that the pointers taken from them stay valid during setRunInfo.
        const Script *script = owningScript() ? owningScript() : Script::current();
        const QByteArray path = script ? script->fullPath().toUtf8() : QByteArray();
        const QByteArray group = script ? script->groupId().toUtf8() : QByteArray();
        const QByteArray subject = script ? script->subjectId().toUtf8() : QByteArray();
        const QByteArray session = script ? script->sessionId().toUtf8() : QByteArray();
        const QByteArray gazeFile = dataFilePath().toUtf8();
        ok = tracker->setRunInfo(path.constData(), group.constData(), subject.constData(), session.constData(),
                                 gazeFile.constData());
    }
    if (ok)
        ok = tracker->initialize();
    if (!ok)
        reportInitializationFailure();
    return ok;
}

bool EyeTrackerEngine::calibrate()
{
    EyeTrackerPlugin *tracker = plugin();
    if (!tracker)
        return false;
    // Writes a color as "#" and two lower-case hex digits per channel, padded with 0: red 255,
    // green 128 and blue 0 give "#ff8000".
    const auto colorName = [](ColorExpression &color) {
        const ZTColor c = color.evaluate();
        return QStringLiteral("#%1%2%3")
            .arg(c.red(), 2, 16, QLatin1Char('0'))
            .arg(c.green(), 2, 16, QLatin1Char('0'))
            .arg(c.blue(), 2, 16, QLatin1Char('0'));
    };
    // The color expressions are evaluated now, at calibration, and not when the attribute was
    // read. Colors that were not given, like a missing stimulus, reach the plug-in as null
    // pointers.
    const QByteArray point = utf8OrNull(_pointColorUnset ? QString() : colorName(_pointColor), !_pointColorUnset);
    const QByteArray target = utf8OrNull(_targetColorUnset ? QString() : colorName(_targetColor), !_targetColorUnset);
    const QByteArray screen = utf8OrNull(_screenColorUnset ? QString() : colorName(_screenColor), !_screenColorUnset);
    const bool hasStimulus = !_calibrationStimulus.isEmpty();
    const QByteArray stimulus = utf8OrNull(_calibrationStimulus, hasStimulus);
    return tracker->calibrate(dataOrNull(stimulus, hasStimulus), dataOrNull(screen, !_screenColorUnset),
                              dataOrNull(target, !_targetColorUnset), dataOrNull(point, !_pointColorUnset));
}

void EyeTrackerEngine::notifyRunStart()
{
    if (EyeTrackerPlugin *tracker = plugin())
        tracker->runStarted();
}

bool EyeTrackerEngine::startRecording()
{
    // Done before the plug-in is asked, so the values and statistics of the previous recording are
    // gone even if this start fails.
    resetStatistics();
    EyeTrackerPlugin *tracker = plugin();
    if (!tracker)
        return false;
    const Script *script = Script::current();
    const PropertyBag *block = script ? script->currentBlock() : nullptr;
    const PropertyBag *trial = script ? script->currentTrial() : nullptr;
    const QByteArray blockName = block ? block->name().toUtf8() : QByteArray();
    const QByteArray trialName = trial ? trial->name().toUtf8() : QByteArray();
    // The current script's block and trial names go along as empty strings, and the trial number
    // as 0, when there is none. _recording turns true only after the plug-in has agreed.
    if (!tracker->startRecording(blockName.constData(), trialName.constData(), script ? script->currentTrialNumber() : 0))
        return false;
    _recording = true;
    return true;
}

void EyeTrackerEngine::stopRecording()
{
    if (EyeTrackerPlugin *tracker = plugin())
        tracker->stopRecording();
    _recording = false;
}

bool EyeTrackerEngine::sendMarker(qint64 value)
{
    // Narrowed to 32 bits for the plug-in, and remembered even when there is no plug-in to receive
    // it.
    _lastMarker = qint32(value);
    EyeTrackerPlugin *tracker = plugin();
    return tracker && tracker->sendMarker(_lastMarker);
}

bool EyeTrackerEngine::sendMessage(const QString &text)
{
    EyeTrackerPlugin *tracker = plugin();
    return tracker && tracker->sendMessage(text.toUtf8().constData());
}

bool EyeTrackerEngine::sendText(const QString &response, bool correct)
{
    EyeTrackerPlugin *tracker = plugin();
    return tracker && tracker->sendResponse(response.toUtf8().constData(), correct);
}

bool EyeTrackerEngine::addAreaOfInterest(const QString &stimulusName, const QString &itemText, int x, int y, int width,
                                         int height)
{
    EyeTrackerPlugin *tracker = plugin();
    return tracker
        && tracker->addAreaOfInterest(stimulusName.toUtf8().constData(), itemText.toUtf8().constData(), x, y, width, height);
}

bool EyeTrackerEngine::postEvent(const GazeSample &sample) { return ZTRunLoop::postInputEvent(g_runLoop, new ZTEvent(sample)); }

bool EyeTrackerEngine::gazeInStimuli(const QList<VisualStimulus *> &stimuli, const GazeSample &sample)
{
    // Index 2, with x and y at 4 and 5, is the fixation that the lastfixationx and lastfixationy
    // properties report, not that of a single eye. Without it no stimulus can be hit.
    if (!sample.hasFixation[2])
        return false;
    // The fraction is cut off, so 99.9 is tested as pixel 99.
    const QPoint point(int(sample.fixations[4]), int(sample.fixations[5]));
    if (_thresholdsGiven) {
        // Bit 2 marks a sample that brings fixation data, as in recordSample. Others are passed
        // over here so that they neither raise nor reset the hit counts.
        if (!(sample.flags & 2u))
            return false;
        return evaluateAreasOfInterest(stimuli, point, sample.timestamp - sample.fixationStart[2]);
    }
    // Without thresholds the position alone decides, and the first stimulus that contains the
    // point ends the search.
    for (const VisualStimulus *stimulus : stimuli) {
        if (stimulus && stimulus->screenRect().contains(point))
            return true;
    }
    return false;
}

// True when a stimulus under the point has both enough hits and enough dwell time. Counts and
// first hit times are kept per stimulus between calls, so the loop runs through the whole list
// even after one has met the thresholds.
bool EyeTrackerEngine::evaluateAreasOfInterest(const QList<VisualStimulus *> &stimuli, const QPoint &point, qint64 ageUs)
{
    const qint64 now = _stopwatch.elapsedWholeMsecs();
    bool met = false;
    for (const VisualStimulus *stimulus : stimuli) {
        if (!stimulus)
            continue;
        if (!stimulus->screenRect().contains(point)) {
            // A single sample outside the stimulus starts both measures over, so only consecutive
            // hits add up.
            _hitCounts[stimulus] = 0;
            _firstHits[stimulus] = 0;
            continue;
        }
        const qint32 count = ++_hitCounts[stimulus];
        qint64 &firstHit = _firstHits[stimulus];
        qint64 dwell = 0;
        // The first hit is dated back to the start of the fixation and has a dwell of 0. At 500 ms
        // with an age of 120000 µs it is set to 380; a hit at 600 then dwells 220 ms, which meets
        // thresholds of 200 ms and 2 hits. A duration threshold above 0 thus needs at least a
        // second hit.
        if (firstHit == 0)
            firstHit = now - ageUs / 1000;
        else
            dwell = now - firstHit;
        if (count >= _aoiHitCountThreshold && dwell >= _aoiDurationThreshold)
            met = true;
    }
    return met;
}

// ---- Samples ----

bool EyeTrackerEngine::isRepeat(const GazeSample &s) const
{
    // Compares with the last sample that was not a repeat. Gaze, eye and pupil values are not
    // compared, so a sample that differs in these alone counts as a repeat.
    const GazeSample &o = _stored;
    return s.flags == o.flags && s.extra == o.extra && s.timestamp == o.timestamp && s.marker == o.marker
        && sameReals(s.screen, o.screen, 6) && s.leftValidity == o.leftValidity && s.rightValidity == o.rightValidity
        && sameReals(s.fixations, o.fixations, 6) && std::memcmp(s.fixationStart, o.fixationStart, sizeof s.fixationStart) == 0
        && std::memcmp(s.hasFixation, o.hasFixation, sizeof s.hasFixation) == 0 && s.apply == o.apply;
}

void EyeTrackerEngine::recordSample(const GazeSample &sample)
{
    if (isRepeat(sample))
        return;
    // Stored even when apply is 0, so that the next sample is compared with this one; only
    // _current and the statistics depend on apply.
    _stored = sample;
    if (sample.apply != 0) {
        // The two flag bits are independent: bit 1 brings positions and pupils, bit 2 fixations,
        // and 3 brings both. The part that is not flagged keeps its earlier values in _current.
        if (sample.flags & 1u) {
            _current.timestamp = sample.timestamp;
            _current.marker = sample.marker;
            std::memcpy(_current.screen, sample.screen, sizeof sample.screen);
            std::memcpy(_current.leftGaze, sample.leftGaze, sizeof sample.leftGaze);
            std::memcpy(_current.rightGaze, sample.rightGaze, sizeof sample.rightGaze);
            std::memcpy(_current.leftEye, sample.leftEye, sizeof sample.leftEye);
            std::memcpy(_current.rightEye, sample.rightEye, sizeof sample.rightEye);
            _current.leftValidity = sample.leftValidity;
            _current.rightValidity = sample.rightValidity;
            // Sizes that are negative, 0 or NaN fail the comparison and read as 0.
            for (int i = 0; i < 4; ++i)
                _current.pupils[i] = sample.pupils[i] > 0 ? sample.pupils[i] : 0.0f;
            // The statistics use the sizes as delivered, and only from an eye whose validity is 0
            // or 1.
            const float lw = sample.pupils[0], lh = sample.pupils[1], rw = sample.pupils[2], rh = sample.pupils[3];
            const auto valid = [](qint32 validity) { return validity == 0 || validity == 1; };
            if (valid(sample.leftValidity) && (lw > 0 || lh > 0))
                _left.add(lw, lh);
            if (valid(sample.rightValidity) && rw > 0 && rh > 0)
                _right.add(rw, rh);
        }
        if (sample.flags & 2u) {
            std::memcpy(_current.fixations, sample.fixations, sizeof sample.fixations);
            std::memcpy(_current.fixationStart, sample.fixationStart, sizeof sample.fixationStart);
            std::memcpy(_current.hasFixation, sample.hasFixation, sizeof sample.hasFixation);
        }
    }
    // Comes after the update because the gaze columns stand for the "last" properties, which read
    // _current. A sample whose apply is 0 also gets here, with _current unchanged.
    writeRow();
}

// Clears what belongs to one recording. _stored is kept, so a sample that repeats the last one
// before the reset is still dropped.
void EyeTrackerEngine::resetStatistics()
{
    std::memset(&_current, 0, sizeof _current);
    _left = PupilStatistics();
    _right = PupilStatistics();
    _hitCounts.clear();
    _firstHits.clear();
    // The first hit times are readings of this stopwatch, so it may restart only together with
    // clearing them; old times would give wrong dwell times.
    _stopwatch.start();
}

} // namespace zentrel
