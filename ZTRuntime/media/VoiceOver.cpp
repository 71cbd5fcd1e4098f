/*
 * Reads texts aloud one at a time through a text-to-speech engine that is created on first use.
 * selectVoice turns the keywords stored by parseSettings into a concrete voice, which say applies
 * before it speaks. A text that arrives during another is queued by sayOrQueue, and the engine's
 * change to Ready makes stateChanged speak the next one. The _speaking flag covers the time
 * between a call to say and the engine's own report.
 */
#include "media/VoiceOver.h"

#include "model/AttributeSyntax.h"
#include "model/Element.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTextToSpeech>
#include <QVoice>

namespace zentrel {

namespace {

struct Keyword
{
    const char *text;
    int value;
};

const Keyword kGenders[] = {{"male", QVoice::Male}, {"female", QVoice::Female}, {"unknown", QVoice::Unknown}};
const Keyword kAges[] = {{"child", QVoice::Child},   {"teenager", QVoice::Teenager}, {"adult", QVoice::Adult},
                         {"senior", QVoice::Senior}, {"other", QVoice::Other}};

template <std::size_t N>
int lookUp(const Keyword (&table)[N], const QString &keyword, int fallback)
{
    for (const Keyword &entry : table) {
        if (keyword.compare(QLatin1String(entry.text), Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return fallback;
}

bool engineFailed(const QTextToSpeech *engine) { return engine->state() == QTextToSpeech::BackendError; }

} // namespace

// Holds its own copy of the settings, voice included, so the caller's may change or go away while
// the text waits.
struct VoiceOver::Request
{
    VoiceOverSettings settings;
    QString text;
};

// The special members are defined here because the header only forward-declares QVoice, and
// unique_ptr needs the complete type to delete it.
VoiceOverSettings::VoiceOverSettings() = default;

VoiceOverSettings::VoiceOverSettings(const VoiceOverSettings &other) { *this = other; }

VoiceOverSettings &VoiceOverSettings::operator=(const VoiceOverSettings &other)
{
    if (this == &other)
        return *this;
    firstItem = other.firstItem;
    gender = other.gender;
    age = other.age;
    locale = other.locale;
    rate = other.rate;
    voice.reset(other.voice ? new QVoice(*other.voice) : nullptr);
    return *this;
}

VoiceOverSettings::~VoiceOverSettings() = default;

VoiceOver *VoiceOver::instance()
{
    // Lives until the process ends; its engine goes with the application object, while the
    // sound server's client loop under the engine's audio output still runs.
    static VoiceOver *const object = [] {
        auto *created = new VoiceOver;
        qAddPostRoutine([] { VoiceOver::instance()->releaseEngine(); });
        return created;
    }();
    return object;
}

void VoiceOver::releaseEngine()
{
    // Disconnected first, so that a state change during teardown cannot reach stateChanged.
    QObject::disconnect(_connection);
    qDeleteAll(_queue);
    _queue.clear();
    delete _engine;
    _engine = nullptr;
    _defaultVoice.reset();
    _speaking = false;
}

VoiceOver::~VoiceOver()
{
    QObject::disconnect(_connection);
    qDeleteAll(_queue);
    delete _engine;
}

void VoiceOver::ensureEngine()
{
    if (_engine)
        return;
    // The default engine may need a service that is not running (speech-dispatcher); take the
    // first engine that does not report an error, else keep the default.
    _engine = new QTextToSpeech;
    if (engineFailed(_engine)) {
        for (const QString &name : QTextToSpeech::availableEngines()) {
            auto *candidate = new QTextToSpeech(name);
            if (!engineFailed(candidate)) {
                delete _engine;
                _engine = candidate;
                break;
            }
            delete candidate;
        }
    }
    // Read before say can set another voice. The signal is connected after the search, so rejected
    // candidates do not reach stateChanged.
    _defaultVoice = std::make_unique<QVoice>(_engine->voice());
    _connection = QObject::connect(_engine, &QTextToSpeech::stateChanged,
                                   [this](QTextToSpeech::State state) { stateChanged(int(state)); });
}

bool VoiceOver::hasWorkingEngine()
{
    ensureEngine();
    return !engineFailed(_engine);
}

void VoiceOver::selectVoice(VoiceOverSettings &settings)
{
    ensureEngine();
    if (settings.voice)
        return;
    // availableVoices lists the voices of the engine's current locale, so the locale has to be set
    // first.
    if (!settings.firstItem.isEmpty()) {
        settings.locale = QLocale(settings.firstItem);
        _engine->setLocale(settings.locale);
    }
    const QVector<QVoice> voices = _engine->availableVoices();
    const int chosen = chooseVoice(voices, genderOf(settings.gender), ageOf(settings.age));
    // With no match the voice stays null: say then uses the default, and the next selectVoice
    // searches again.
    if (chosen >= 0)
        settings.voice = std::make_unique<QVoice>(voices.at(chosen));
}

// For the voices male adult, female child and female adult and a request for female adult,
// byGender is {1, 2} and byAge is {2}, so the result is 2. With just the first two voices byGender
// is {1}, age is no longer tested and the result is 1. Several voices without a match also give
// -1.
int VoiceOver::chooseVoice(const QVector<QVoice> &voices, int gender, int age)
{
    // Each filter applies only while it has at least two voices to choose from.
    QVector<int> byGender;
    for (int i = 0; i < voices.size(); ++i) {
        if (voices.size() < 2 || gender == QVoice::Unknown || voices.at(i).gender() == gender)
            byGender << i;
    }
    QVector<int> byAge;
    for (int i : byGender) {
        if (byGender.size() < 2 || age == QVoice::Other || voices.at(i).age() == age)
            byAge << i;
    }
    return byAge.isEmpty() ? -1 : byAge.first();
}

void VoiceOver::sayOrQueue(const VoiceOverSettings &settings, const QString &text)
{
    ensureEngine();
    // Ready alone is not enough: just after say the engine may not have left that state yet, and
    // _speaking then sends the text to the queue.
    const bool ready = _engine->state() == QTextToSpeech::Ready;
    if (ready && !_speaking) {
        say(settings, text);
        return;
    }
    if (!ready)
        _speaking = true;
    _queue.append(new Request{settings, text});
}

void VoiceOver::say(const VoiceOverSettings &settings, const QString &text)
{
    ensureEngine();
    // Without a choice of its own a text gets the engine's default, not the last speaker's voice.
    if (settings.voice)
        _engine->setVoice(*settings.voice);
    else if (_defaultVoice)
        _engine->setVoice(*_defaultVoice);
    _engine->setRate(settings.rate);
    qDebug() << "VoiceOver::say(," << text << ")";
    // Set before the call: if the engine reported Ready from inside say, setting it afterwards
    // would leave the flag stuck and later texts waiting.
    _speaking = true;
    _engine->say(text);
}

void VoiceOver::stop()
{
    // The queue goes first: an engine may report ready from inside stop, which would start the
    // next queued text.
    qDeleteAll(_queue);
    _queue.clear();
    if (_engine)
        _engine->stop();
    // Cleared by hand, since an engine that was already Ready may report no change.
    _speaking = false;
}

void VoiceOver::stateChanged(int state)
{
    qDebug() << _engine << "::stateChanged(" << state << ")";
    if (state != QTextToSpeech::Ready)
        return;
    _speaking = false;
    if (_queue.isEmpty())
        return;
    // Taken off the queue before speaking, so a state change from inside say finds the following
    // request; the unique_ptr frees this one.
    std::unique_ptr<Request> next(_queue.takeFirst());
    say(next->settings, next->text);
}

// Stores each item as it is read, so the earlier ones stay in settings when a later one is
// refused. The items en, female, adult and 0.5 fill all four places; a fifth is an error.
bool VoiceOver::parseSettings(VoiceOverSettings &settings, Element *element, const QString &text)
{
    QStringList items;
    if (!splitParenthesizedList(element, text, items) || items.isEmpty())
        return false;
    for (int i = 0; i < items.size(); ++i) {
        const QString item = items.at(i).trimmed();
        if (i == 0) {
            settings.firstItem = item;
        } else if (i == 1) {
            settings.gender = item;
        } else if (i == 2) {
            settings.age = item;
        } else if (i == 3) {
            bool number = false;
            // The C locale makes the decimal separator a point whatever the user's language.
            const double rate = QLocale::c().toDouble(item, &number);
            if (!number) {
                if (element)
                    element->reportScriptError(ErrNotValidSetting, item);
                return false;
            }
            settings.rate = rate;
        } else {
            if (element)
                element->reportScriptError(ErrNotValidSetting, item);
            return false;
        }
    }
    return true;
}

// An empty or unlisted keyword counts as female, while the listed word "unknown" switches off the
// gender filter in chooseVoice.
int VoiceOver::genderOf(const QString &keyword) { return lookUp(kGenders, keyword, QVoice::Female); }

int VoiceOver::ageOf(const QString &keyword) { return lookUp(kAges, keyword, QVoice::Adult); }


// The first word ends at a space or a bracket, so "true (en, male)" and "true(en, male)" both give
// "true" and "(en, male)". A list after "false" is parsed and then refused. enabled is set before
// the list is read, so it has changed even when the list fails.
bool Element::parseVoiceOver(const QString &value, bool &enabled, VoiceOverSettings &settings)
{
    const QString text = value.trimmed();
    int end = 0;
    while (end < text.size() && !text.at(end).isSpace() && text.at(end) != QLatin1Char('('))
        ++end;
    const QString word = text.left(end);
    const bool on = word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (!on && word.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0) {
        reportScriptError(ErrNotValidSetting, word);
        return false;
    }
    enabled = on;
    const QString rest = text.mid(end).trimmed();
    if (rest.isEmpty())
        return true;
    const bool accepted = VoiceOver::parseSettings(settings, this, rest);
    if (accepted && !on) {
        reportScriptError(ErrIncorrectArguments, rest);
        return false;
    }
    return accepted;
}

} // namespace zentrel
