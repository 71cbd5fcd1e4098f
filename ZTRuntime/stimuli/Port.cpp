/*
 * Turns the current item into a number while the stimulus is prepared and writes it to the device
 * when output starts; erase writes a second, fixed value. prepare() fills _outputValue, the base
 * stage() sets _presented, and startOutput() and erase() write only for a presented stimulus.
 * Writes go through send(), which picks the device, and failures go through reportPortFailure(),
 * whose result decides whether the caller fails too.
 */
#include "stimuli/Port.h"

#include "app/Environment.h"
#include "data/EyeTrackerEngine.h"
#include "script/Script.h"
#include "input/SerialPort.h"
#include "platform/ParallelPort.h"

namespace zentrel {

// The item kind selects the number base, and any other kind returns false without a message. Kind
// 1 reads 101 as 5. Kind 2 with the text 300 and a maximum of 255 reports the error, yet keeps 300
// and returns true.
bool stimulusOutputValue(Stimulus *stimulus, qint64 maximum, qint64 &value)
{
    int base = 0;
    if (stimulus->itemKind() == 1)
        base = 2;
    else if (stimulus->itemKind() == 2)
        base = 10;
    else
        return false;
    QString text;
    stimulus->item(qMax(0, stimulus->currentItemNumber() - 1), text);
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok, base);
    value = ok ? number : 0;
    if (!ok || number < 0 || number > maximum)
        stimulus->reportScriptError(ErrNotValidSetting, text);
    return true;
}

bool Port::reportPortFailure(const QString &text)
{
    Script *script = owningScript() ? owningScript() : Script::current();
    const QString attribute = script ? script->currentAttributeName() : QString();
    // The report is made under the attribute name "port"; the name in force before is put back at
    // the end, so that later messages keep theirs.
    if (script)
        script->setCurrentAttributeName(QStringLiteral("port"));
    const bool parallel = _device._device == IN_LPT || _device._device == IN_LPTDATA;
    ParallelPort *port = ParallelPort::instance();
    const QString filled = text.arg(parallel && port ? port->lastError() : QString());
    bool result = true;
    if (isDesktopMode()) {
        reportErrorText(filled);
        result = false;
    } else if (_available) {
        reportWarningText(filled);
    }
    if (script)
        script->setCurrentAttributeName(attribute);
    return result;
}

bool Port::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!Stimulus::prepare())
        return false;
    if (!_available)
        return true;
    // A serial or parallel port is sent one byte, so 255 is the limit; other devices take values
    // up to the largest 32-bit int.
    const bool byteDevice = _device._device == IN_COM || _device._device == IN_LPT || _device._device == IN_LPTDATA;
    if (!stimulusOutputValue(this, byteDevice ? 255 : 2147483647, _outputValue))
        return false;
    const bool dataLines = _device._device == IN_LPTDATA || (_device._device == IN_LPT && _subport == Data);
    // Input on the data lines is stopped before anything is written to them; control and status
    // output skip this step.
    if (dataLines) {
        ParallelPort *port = ParallelPort::instance();
        if (!port || !port->stopDataInput(_device._number))
            return reportPortFailure(QStringLiteral("Failed to deactivate LPT data input. %1"));
    }
    return true;
}

bool Port::send(qint64 value)
{
    ParallelPort *parallel = ParallelPort::instance();
    switch (_device._device) {
    case IN_COM: {
        const quint8 byte = quint8(value & 0xff);
        return _device._port && _device._port->writeByte(&byte);
    }
    case IN_EYETRACKER: {
        Script *script = owningScript() ? owningScript() : Script::current();
        EyeTrackerEngine *tracker = script ? script->eyeTrackerElement() : nullptr;
        return tracker && tracker->sendMarker(value);
    }
    // The status register is not written, yet this counts as sent, so startOutput() and erase()
    // report no failure for it.
    case IN_LPT:
        if (_subport == Status)
            return true;
        if (!parallel)
            return false;
        return _subport == Data ? parallel->writeData(_device._number, quint8(value & 0xff))
                                : parallel->writeControl(_device._number, quint8(value & 0xff));
    case IN_LPTDATA:
        return parallel && parallel->writeData(_device._number, quint8(value & 0xff));
    // Any other device has nothing to write and counts as sent.
    default:
        return true;
    }
}

bool Port::startOutput()
{
    if (!_presented || _skip || !_available)
        return true;
    if (send(_outputValue))
        return true;
    return reportPortFailure(QStringLiteral("Present failed. %1"));
}

bool Port::erase()
{
    // The base erase() clears _presented, so the flag is read first; otherwise the erase value
    // would never go out.
    const bool presented = _presented;
    Stimulus::erase();
    if (!erases() || !presented || !_available)
        return true;
    if (send(_eraseValue))
        return true;
    return reportPortFailure(QStringLiteral("Erase failed. %1"));
}

bool Port::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_ERASESIGNAL:
        value = ScriptValue(qint64(_eraseValue));
        return true;
    case PROP_PORTNUMBER:
        value = ScriptValue(qint64(_device._number));
        return true;
    default:
        return Stimulus::getProperty(propertyId, value, index);
    }
}

bool Port::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_ERASESIGNAL:
        _eraseValue = int(value.toInteger());
        return true;
    case PROP_PORTNUMBER: {
        // Only a parallel port that is there can be chosen.
        const int n = int(value.toInteger());
        _device._number = n;
        if (_device._device == IN_LPT || _device._device == IN_LPTDATA) {
            _available = ParallelPort::isInputBitSet(n);
            ParallelPort::registerPortAddress(n, false);
        }
        return true;
    }
    default:
        return Stimulus::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
