#include "flow/Monkey.h"

#include "flow/Counter.h"
#include "flow/Event.h"
#include "input/Input.h"
#include "questions/Instruct.h"
#include "flow/List.h"
#include "flow/Response.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"

#include <QDebug>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <random>

namespace zentrel {

namespace {

constexpr qint64 kLargestLatency = std::numeric_limits<qint32>::max();
constexpr qint64 kShortestSliceUsecs = 1000;
constexpr qint64 kLongestSliceUsecs = 10000;
constexpr qint64 kDefaultTimeoutCeiling = 5000;

// The count of numbers each distribution takes; -1 for words the reader rejects itself.
struct DistributionForm {
    const char *word;
    int numbers;
};

const DistributionForm kDistributionForms[] = {{"constant", 1}, {"normal", 2}, {"uniform", 2}};

int numbersFor(const QString &word)
{
    for (const DistributionForm &form : kDistributionForms) {
        if (word.compare(QLatin1String(form.word), Qt::CaseInsensitive) == 0)
            return form.numbers;
    }
    return -1;
}

// The numbers of a distribution must be whole 32-bit numbers of the count its kind takes, a
// deviation not below 0 and uniform bounds in order: a draw from anything else is undefined.
// Texts without both parentheses or with an unknown word pass to the reader, which reports them.
bool distributionNumbersValid(const QString &value)
{
    const int open = value.indexOf(QLatin1Char('('));
    const int close = value.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return true;
    const QString word = value.left(open).trimmed();
    const int count = numbersFor(word);
    if (count < 0)
        return true;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList parts = value.mid(open + 1, close - open - 1).split(separators, Qt::SkipEmptyParts);
    if (parts.size() != count)
        return false;
    qint64 numbers[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toLongLong(&ok, 10);
        if (!ok || numbers[i] < std::numeric_limits<qint32>::min() || numbers[i] > kLargestLatency)
            return false;
    }
    if (word.compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0 && numbers[1] < 0)
        return false;
    if (word.compare(QLatin1String("uniform"), Qt::CaseInsensitive) == 0 && numbers[1] < numbers[0])
        return false;
    return true;
}

qint64 roundLatencyHalfUp(double x)
{
    const double rounded = std::floor(x + 0.5);
    if (!(rounded > -double(kLargestLatency)))
        return -kLargestLatency;
    return rounded < double(kLargestLatency) ? qint64(rounded) : kLargestLatency;
}

// A normal draw rounded half up; a deviation of 0 or below gives the mean.
qint64 normalDraw(RandomGenerator &generator, double mean, double deviation)
{
    if (!(deviation > 0.0))
        return roundLatencyHalfUp(mean);
    return roundLatencyHalfUp(std::normal_distribution<double>(mean, deviation)(generator.engine()));
}

QString describeEvent(const QEvent *event)
{
    QString text;
    QDebug stream(&text);
    stream.nospace();
    if (!event)
        stream << "none";
    else if (const auto *ztEvent = dynamic_cast<const ZTEvent *>(event))
        stream << *ztEvent;
    else
        stream << event;
    return text;
}

QString describeMonkeyEvent(const MonkeyEvent *event)
{
    const auto *target = event->target();
    return QStringLiteral("MonkeyEvent(type=%1, trial=%2, device=%3, latency=%4, cue=%5, event=%6)")
        .arg(int(event->type()))
        .arg(target ? target->name() : QStringLiteral("instruct"))
        .arg(event->inputKind())
        .arg(event->latency())
        .arg(event->cue())
        .arg(describeEvent(event->event()));
}

Script *scriptOf(const Element *element)
{
    Script *script = element->owningScript();
    return script ? script : Script::current();
}

} // namespace

// ---- Response thread ----

Monkey::ResponseThread::ResponseThread(MonkeyEvent *event) : _event(event) {}

Monkey::ResponseThread::~ResponseThread()
{
    cancel();
    wait();
    if (!_posted.load() && _event) {
        delete _event->event();
        delete _event;
    }
}

void Monkey::ResponseThread::cancel()
{
    const std::lock_guard<std::mutex> guard(_postLock);
    _cancelled.store(true);
}

qint64 Monkey::ResponseThread::sleepSliceUsecs(qint64 latencyMs)
{
    const qint64 slice = latencyMs > kLongestSliceUsecs ? kLongestSliceUsecs : latencyMs * 200;
    return qBound(kShortestSliceUsecs, slice, kLongestSliceUsecs);
}

void Monkey::ResponseThread::run()
{
    const PrecisionTimer stopwatch(true);
    const qint64 latency = _event->latency();
    const qint64 slice = sleepSliceUsecs(latency);
    qDebug("ResponseThread::run() - latency=%lld sleepInterval=%lld", latency, slice);
    const qint64 latencyUsecs = latency * 1000;
    while (!_cancelled.load() && stopwatch.elapsedWholeMsecs() < latency) {
        _waiting.store(true);
        // The last slice only sleeps what is left, so the post comes close to the latency.
        const qint64 left = latencyUsecs - stopwatch.elapsedUsecs();
        QThread::usleep(ulong(qBound<qint64>(1, left, slice)));
    }
    qDebug("ResponseThread::run() - isCancelled=%s", _cancelled.load() ? "true" : "false");
    {
        const std::lock_guard<std::mutex> guard(_postLock);
        if (!_cancelled.load()) {
            if (_event->event() && g_input && g_runLoop) {
                qDebug("Monkey::postResponse: monkeyEvent=%s", qPrintable(describeMonkeyEvent(_event)));
                _posted.store(true);
                // The response happens now, as a key press is stamped when it is made, however
                // long the GUI thread takes to deliver it.
                ZTRunLoop::stampInputEvent(_event->event());
                ZTRunLoop::postInputEvent(g_runLoop, _event);
            } else {
                qDebug("ResponseThread::run() postResponse failed");
            }
        }
    }
    _waiting.store(false);
}

// ---- Monkey ----

Monkey::Monkey()
    : Element(IT_MONKEY, QString()),
      _correctSelector(new List(this, QStringLiteral("correctSelector"), true))
{
    _correctSelector->setSelectionMode(Counter::NoReplace);
    _correctSelector->setSelectionRate(Selector::RateAlways);
}

Monkey::~Monkey()
{
    cancelResponseThread();
    // Inside a script the script deletes the selector, made after this element, first.
    if (!owningScript())
        delete _correctSelector;
}

bool Monkey::setAttribute(const AttributeCommand &command)
{
    const QString value = command.value.trimmed();
    switch (command.id) {
    case MEM_LATENCYDISTRIBUTION:
        return parseLatency(value);
    case MEM_PERCENTCORRECT:
        return _percentCorrect.parse(this, value);
    default:
        return readTableAttribute(command);
    }
}

bool Monkey::parseLatency(const QString &value)
{
    if (!distributionNumbersValid(value)) {
        reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    int distribution[5] = {LatencyDefault, _mean, _deviation, _minimum, _maximum};
    if (!parseLatencyDistribution(value, distribution))
        return false;
    _latencyKind = distribution[0];
    _mean = distribution[1];
    _deviation = distribution[2];
    _minimum = distribution[3];
    _maximum = distribution[4];
    return true;
}

bool Monkey::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_MAXLATENCY: value = ScriptValue(qint64(_maximum)); return true;
    case PROP_MEANLATENCY: value = ScriptValue(qint64(_mean)); return true;
    case PROP_MINLATENCY: value = ScriptValue(qint64(_minimum)); return true;
    case PROP_SDLATENCY: value = ScriptValue(qint64(_deviation)); return true;
    case PROP_PERCENTCORRECT: value = _percentCorrect.evaluate(); return true;
    case PROP_MONKEYMODE: {
        const Script *script = scriptOf(this);
        value = script && script->isMonkeyMode();
        return true;
    }
    default:
        return Element::getProperty(propertyId, value, index);
    }
}

bool Monkey::setProperty(int propertyId, const ScriptValue &value, int index)
{
    const auto integer = [&value] {
        return qint32(qBound<qint64>(std::numeric_limits<qint32>::min(), value.toInteger(), kLargestLatency));
    };
    switch (propertyId) {
    case PROP_MAXLATENCY: _maximum = integer(); return true;
    case PROP_MEANLATENCY: _mean = integer(); return true;
    case PROP_MINLATENCY: _minimum = integer(); return true;
    case PROP_SDLATENCY: _deviation = integer(); return true;
    case PROP_PERCENTCORRECT: _percentCorrect = ScriptExpression(value); return true;
    case PROP_MONKEYMODE: return false;
    default:
        return Element::setProperty(propertyId, value, index);
    }
}

void Monkey::prepareCorrectSelector(int positions)
{
    _poolSize = qMax(positions, 10);
    const double percent = _percentCorrect.evaluate().toDouble();
    const double correct = std::floor(percent * _poolSize / 100.0 + 0.5);
    _correctSelector->clearItems();
    for (int i = 0; i < _poolSize; ++i)
        _correctSelector->appendItem(ScriptValue(qint64(i < correct ? 1 : 0)));
}

bool Monkey::nextResponseIsCorrect()
{
    // A script that runs trials outside any block never fills the selector: it follows
    // /percentcorrect over the first pool size all the same.
    if (_correctSelector->itemCount() == 0)
        prepareCorrectSelector(10);
    const ScriptValue *selected = _correctSelector->select(false);
    return selected && selected->toBool();
}

bool Monkey::generateResponse(Trial *trial, int inputKind)
{
    const bool correct = nextResponseIsCorrect();
    qDebug("Monkey::generateResponse: correct=%s", correct ? "true" : "false");
    QEvent *payload = nullptr;
    if (trial) {
        payload = trial->generateMonkeyResponse(correct);
    } else {
        Script *script = scriptOf(this);
        if (auto *instruct = script ? dynamic_cast<Instruct *>(script->instructElement()) : nullptr)
            payload = instruct->generateMonkeyResponse(correct);
    }
    if (!payload)
        return false;
    waitOutResponseThread();
    const QEvent::Type type =
        trial && trial->type() == IT_SURVEYPAGE ? MonkeyEvent::kSurveyType : MonkeyEvent::kType;
    startResponseThread(type, payload, inputKind, trial, randomlySelectLatency());
    return true;
}

void Monkey::startResponseThread(QEvent::Type type, QEvent *payload, int inputKind, Trial *trial, qint64 latency)
{
    // One thread at a time: a caller that did not wait out the last one waits here.
    if (_thread)
        waitOutResponseThread();
    qDebug("Monkey::startResponseThread: trial=%s latency=%lld event=%s",
           qPrintable(trial ? trial->name() : QStringLiteral("instruct")), latency,
           qPrintable(describeEvent(payload)));
    auto *event = new MonkeyEvent(type, trial, payload, inputKind, latency, ++_lastCue);
    qDebug("Monkey::ResponseThread: %s", qPrintable(describeMonkeyEvent(event)));
    _delivered = false;
    _taken = false;
    _thread = std::make_unique<ResponseThread>(event);
    _thread->start(QThread::InheritPriority);
}

void Monkey::waitOutResponseThread()
{
    qDebug("Monkey::waitOutResponseThread(): Begin ");
    while (_thread && !_thread->isFinished()) {
        ZTRunLoop::processEventsOnce();
        _thread->wait(1);
    }
    _thread.reset();
    qDebug("Monkey::waitOutResponseThread(): End ");
}

void Monkey::cancelResponseThread()
{
    // The thread may have posted already: its response waits in Qt's queue and would answer the
    // next collection, of the same trial element too, with a stamp older than its start.
    _firstLiveCue = _lastCue + 1;
    if (!_thread)
        return;
    _thread->cancel();
    _thread->wait();
    _thread.reset();
}

bool Monkey::isResponsePending() const
{
    // Until the GUI thread has taken a posted response off its queue, cueing again would answer
    // the trial twice.
    if (!_thread)
        return false;
    if (!_thread->hasPosted())
        return !_thread->isFinished();
    if (!_delivered)
        return true;
    // A response that no wait looks at (a key the trial's device does not hear) must not stop
    // the responder for good.
    constexpr qint64 kTakeGraceMs = 500;
    return !_taken && _deliveredTimer.elapsed() < kTakeGraceMs;
}

qint64 Monkey::randomlySelectLatency()
{
    RandomGenerator generator;
    qint64 latency = 0;
    switch (_latencyKind) {
    case LatencyConstant:
        latency = _mean;
        break;
    case LatencyNormal:
        latency = normalDraw(generator, _mean, _deviation);
        break;
    case LatencyUniform: {
        // Bounds changed through the properties may arrive reversed.
        const qint64 low = qMin(_minimum, _maximum);
        const qint64 high = qMax(_minimum, _maximum);
        latency = generator.uniform(low, high);
        break;
    }
    default:
        latency = getDefaultMonkeyLatency();
        break;
    }
    latency = qBound<qint64>(1, latency, kLargestLatency);
    qDebug("Monkey::randomlySelectLatency() %lld", latency);
    return latency;
}

qint64 Monkey::getDefaultMonkeyLatency()
{
    Input *input = Input::instance();
    Response *settings = input ? input->responseSettings() : nullptr;
    int mode = settings ? settings->mode() : RM_ANYRESPONSE;
    // Unset settings behave as anyresponse, which is also how anykey is kept.
    if (mode == RM_ANYKEY || mode == RM_UNSET)
        mode = RM_ANYRESPONSE;
    qint64 latency = 0;
    switch (mode) {
    case RM_ANYRESPONSE:
    case RM_CORRECT:
    case RM_FREE:
    case RM_TIMEOUT: {
        const qint64 decision = _decisionGenerator.uniform(0, 3);
        const qint64 timeout = input ? input->timeout() : kNoTime;
        if (timeout != kNoTime && timeout <= kDefaultTimeoutCeiling && decision == 0)
            latency = timeout + 10;
        else
            latency = normalDraw(_normalGenerator, 40.0, 10.0);
        break;
    }
    case RM_WINDOW: {
        ResponseWindow &window = settings->window();
        latency = normalDraw(_normalGenerator, double(window.currentCenter()), double(window.halfWidth()));
        break;
    }
    default:
        return 0;
    }
    if (latency < 0)
        latency = 1;
    qDebug("Monkey::getDefaultMonkeyLatency(): %lld", latency);
    return latency;
}

} // namespace zentrel
