/*
 * Sends a number to the digital output lines of a response pad and reports the pad's last response
 * through script properties. parse() looks the pad up, prepare() configures it and works out the
 * number, startOutput() puts it on the lines and erase() clears them. These steps share the device
 * pointer that findDevice() fills; without a pad prepare() still succeeds, but startOutput()
 * returns false.
 */
#include "stimuli/XIDStimulus.h"

#include "script/Notification.h"
#include "stimuli/Port.h"
#include "platform/xid/XIDDeviceScanner.h"
#include "script/ErrorTable.h"

namespace zentrel {

namespace {

const char kPadMissingTail[] =
    " Be sure the device is plugged in, turned on (if necessary), and the appropriate driver installed.";

} // namespace

XIDStimulus::XIDStimulus(const QString &name) : Stimulus(IT_XID, name) { setItemKind(1); }

XIDStimulus::~XIDStimulus() = default;

void XIDStimulus::parse()
{
    Element::parse();
    findDevice();
}

// A pad once found is kept, so later calls return before any new detection. With two pads of the
// same product, the one at the lower index wins.
bool XIDStimulus::findDevice()
{
    if (_device)
        return true;
    XIDDeviceScanner &scanner = XIDDeviceScanner::GetDeviceScanner();
    scanner.DetectXIDDevices();
    if (scanner.DeviceCount() == 0) {
        postNewNotification(NotificationType::ScriptWarning,
                            QStringLiteral("No XID compatible devices found.") + QLatin1String(kPadMissingTail), ErrNone);
        reportErrorText(QStringLiteral("No XID devices detected.") + QLatin1String(kPadMissingTail));
        return false;
    }
    for (int i = 0; i < scanner.DeviceCount(); ++i) {
        std::shared_ptr<XIDDevice> device = scanner.DeviceConnectionAtIndex(i);
        if (device && device->GetDeviceConfig().GetProductID() == _product) {
            _device = device;
            return true;
        }
    }
    reportErrorText(QStringLiteral("No matching XID devices detected for product %1. .").arg(QLatin1Char(_product))
                    + QLatin1String(kPadMissingTail));
    return false;
}

bool XIDStimulus::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!Stimulus::prepare())
        return false;
    if (!_device)
        return true;
    if (_device->GetProductID() != 'S')
        _device->SetAccessoryConnectorMode('0');
    _device->SetPulseDuration(_pulseDuration);
    // The value is worked out here, so startOutput() only has to send it; a failure here fails the
    // preparation.
    return stimulusOutputValue(this, 255, _outputValue);
}

bool XIDStimulus::startOutput()
{
    if (!_device)
        return false;
    // A stimulus that is skipped or not presented leaves the lines alone and still counts as
    // success.
    if (_presented && !_skip)
        _device->SetDigitalOutputLines(int(_outputValue));
    return true;
}

bool XIDStimulus::erase()
{
    // Read before the base class erases, so the test below uses the state on entry even if that
    // call changes the flag.
    const bool presented = _presented;
    Stimulus::erase();
    if (!erases() || !presented)
        return true;
    if (!_device)
        return false;
    _device->ClearLines();
    return true;
}

bool XIDStimulus::getProperty(int propertyId, ScriptValue &value, int index)
{
    const bool last = _device && _device->hasLastResponse();
    const xid::Response response = _device ? _device->GetLastResponse() : xid::Response();
    auto answer = [&](qint64 number) {
        value = ScriptValue(number);
        return true;
    };
    switch (propertyId) {
    case PROP_ERASESIGNAL:
        return answer(_eraseValue);
    case PROP_PRODUCT:
        // The cast keeps the character code non-negative, so -1 can only mean that there is no
        // pad; 'S' gives 83.
        return answer(_device ? qint64(quint8(_device->GetProductID())) : -1);
    case PROP_LASTEVENTPORT:
        return answer(last ? response.port : -1);
    case PROP_LASTEVENTBUTTON:
        return answer(last ? response.key : -1);
    case PROP_LASTEVENTACTION:
        return answer(last ? (response.pressed ? 1 : 0) : -1);
    case PROP_LASTLATENCY:
        return answer(last ? response.reactionTime : -1);
    case PROP_LASTEVENT:
        // Packs the event into one number: key 3 pressed on port 0 gives 0 + 16 + 96 = 112, and
        // its release gives 96.
        return answer(last ? qint64(response.port) + (response.pressed ? 16 : 0) + qint64(response.key) * 32 : -1);
    default:
        return Stimulus::getProperty(propertyId, value, index);
    }
}

bool XIDStimulus::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_ERASESIGNAL:
        _eraseValue = int(value.toInteger());
        return true;
    // These are read-only: the write is refused here and never reaches the base class.
    case PROP_PRODUCT:
    case PROP_LASTEVENTPORT:
    case PROP_LASTEVENTBUTTON:
    case PROP_LASTEVENTACTION:
    case PROP_LASTLATENCY:
    case PROP_LASTEVENT:
        return false;
    default:
        return Stimulus::setProperty(propertyId, value, index);
    }
}

} // namespace zentrel
