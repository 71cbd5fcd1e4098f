// The element factory: the table of types the element folders register, read by createElement;
// and the objects that exist in every Script.
#include "script/Script.h"

#include "script/ElementTypes.h"
#include "model/Element.h"
// Script holds these three by std::unique_ptr: making and releasing them needs their classes.
#include "input/Joystick.h"
#include "input/Mouse.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"
#include "flow/ZentrelElement.h"
#include "platform/Computer.h"

#include <QDateTime>

namespace zentrel {

namespace {

// Constant-initialised, so that a registration made before main finds it ready.
ElementTypeRow s_types[IT_COUNT] = {};
// A null entry means that no override is set and the creator in s_types applies.
Script::ElementCreator s_overrides[IT_COUNT] = {};

// Stands in for any type number out of range. With null makers and DuplicateIn::Never, a caller
// can read it like any other row and finds nothing to create.
const ElementTypeRow kUnregistered = {0, nullptr, nullptr, DuplicateIn::Never};
// Must be filled by registerBuiltInObjectMakers() before the first createBuiltInObjects(), which
// calls the makers without testing them.
BuiltInObjectMakers s_makers = {};

} // namespace

// Rows are copied, so the caller's array need not outlive the call. A second row for the same type
// replaces the first, and a type out of range is ignored.
void registerElementTypes(const ElementTypeRow *rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].type >= 0 && rows[i].type < IT_COUNT)
            s_types[rows[i].type] = rows[i];
    }
}

// Returns a reference into the table, so a registration made later shows through it.
const ElementTypeRow &elementTypeRow(int type)
{
    return type >= 0 && type < IT_COUNT ? s_types[type] : kUnregistered;
}

void registerBuiltInObjectMakers(const BuiltInObjectMakers &makers) { s_makers = makers; }

const BuiltInObjectMakers &builtInObjectMakers() { return s_makers; }

// The one place where overrides are looked up. Null comes back for a type out of range, for a type
// with no creator, or from the creator itself.
Element *createRegisteredElement(int type, const QString &name)
{
    if (type < 0 || type >= IT_COUNT)
        return nullptr;
    Script::ElementCreator chosen = s_overrides[type] ? s_overrides[type] : s_types[type].create;
    return chosen ? chosen(type, name) : nullptr;
}

// The types whose elements the Script itself keeps track of; a row answers null with duplicate set
// when the kind is refused.
struct ScriptFactoryRows
{
    using Action = Element *(*)(Script &script, const QString &name, bool &duplicate);
    struct Row {
        int type;
        Action action;
    };

    static Element *builtIn(int type, Script &script, const QString &name)
    {
        const ElementTypeRow &row = elementTypeRow(type);
        return row.builtIn ? row.builtIn(script, name) : nullptr;
    }
    // For objects that exist before the script mentions them, where a pointer test would call even
    // the first definition a duplicate. On the first call seen is false, so the element is
    // returned and the flag set; on the second call duplicate becomes true and the answer is null.
    static Element *once(bool &seen, int type, Script &script, const QString &name, bool &duplicate)
    {
        duplicate = seen;
        seen = true;
        return duplicate ? nullptr : builtIn(type, script, name);
    }

    // A batch script's own batches are made directly in scanForBatches(), so a batch tag that gets
    // as far as the factory is refused. The duplicate flag stays false, which keeps
    // createElement() from reporting a second error.
    static Element *batch(Script &script, const QString &, bool &)
    {
        script.reportErrorText(QStringLiteral("Including a batch script is not supported."));
        return nullptr;
    }
    static Element *data(Script &script, const QString &name, bool &duplicate)
    {
        return once(script._dataSeen, IT_DATA, script, name, duplicate);
    }
    static Element *defaults(Script &script, const QString &name, bool &duplicate)
    {
        return once(script._defaultsSeen, IT_DEFAULTS, script, name, duplicate);
    }
    // Hands out the object that createBuiltInObjects() made; the script's definition fills it
    // instead of making a new one.
    static Element *instruct(Script &script, const QString &, bool &duplicate)
    {
        duplicate = script._instructSeen;
        script._instructSeen = true;
        return duplicate ? nullptr : script._instruct;
    }
    static Element *monkey(Script &script, const QString &, bool &duplicate)
    {
        duplicate = script._monkeySeen;
        script._monkeySeen = true;
        return duplicate ? nullptr : script._monkey;
    }
    // No duplicate test: each definition leads to the same built-in object.
    static Element *systemBeep(Script &script, const QString &, bool &) { return script._systemBeep; }
    // The pointer itself serves as the flag here, because createBuiltInObjects() makes no eye
    // tracker in advance.
    static Element *eyeTracker(Script &script, const QString &name, bool &duplicate)
    {
        duplicate = script._eyeTracker != nullptr;
        return duplicate ? nullptr : builtIn(IT_EYETRACKER, script, name);
    }
    // Counts sounds on their way to the ordinary creator. A name already refused by isDuplicate()
    // does not get here and is not counted.
    static Element *sound(Script &script, const QString &name, bool &)
    {
        ++script._soundCount;
        return createRegisteredElement(IT_SOUND, name);
    }

    // A type listed here never reaches the general branches of createElement(), so its action must
    // do all of the creating or refusing.
    static constexpr Row rows[] = {
        {IT_BATCH, &batch},
        {IT_DATA, &data},
        {IT_DEFAULTS, &defaults},
        {IT_EYETRACKER, &eyeTracker},
        {IT_INSTRUCT, &instruct},
        {IT_MONKEY, &monkey},
        {IT_SOUND, &sound},
        {IT_SYSTEMBEEP, &systemBeep},
    };

    static Action actionFor(int type)
    {
        for (const Row &row : rows) {
            if (row.type == type)
                return row.action;
        }
        return nullptr;
    }

    // The row names the table that must not yet hold the name. The key has to be in lower case
    // already, as createElement() passes it.
    static bool isDuplicate(const Script &script, DuplicateIn index, const QString &key)
    {
        switch (index) {
        case DuplicateIn::Never: return false;
        case DuplicateIn::Blocks: return script._registry.blockMap().contains(key);
        case DuplicateIn::Stimuli: return script._registry.stimulusMap().contains(key);
        case DuplicateIn::SurveyItems: return script._registry.surveyItems().contains(key);
        case DuplicateIn::Selectors: return script._registry.selectors().contains(key);
        case DuplicateIn::DataStreams: return script._registry.dataStreams().contains(key);
        case DuplicateIn::Pages: return script._registry.pages().contains(key);
        case DuplicateIn::Items: return script._registry.items().contains(key);
        case DuplicateIn::Trials: return script._registry.trialMap().contains(key);
        case DuplicateIn::Responses: return script._registry.responses().contains(key);
        case DuplicateIn::SummaryData: return script._registry.summaryData().contains(key);
        }
        return false;
    }
};

// Makes or finds the element for an open tag. Null means an unknown type, a refused kind, a
// duplicate or a creator that gave nothing, so callers must test for it. The caller sets the
// defining line; the file is set here.
Element *Script::createElement(int type, const QString &name)
{
    if (type < 0 || type >= IT_COUNT)
        return nullptr;
    const QString key = name.toLower();
    // A script's own stimulus named clearscreen takes the name from the built-in one.
    if (!name.isEmpty() && name == QLatin1String("clearscreen") && ZTSchemaRegistry::isStimulusType(type)) {
        // Has to happen before the duplicate test, which would otherwise find the built-in element
        // under this name. Only a holder of type IT_CLEARSCREEN gives way, and it is taken out of
        // the two tables without being deleted.
        Element *holder = _registry.stimulusMap().value(key, nullptr);
        if (holder && holder->type() == IT_CLEARSCREEN) {
            _registry.stimulusMap().remove(key);
            _registry.stimulusIndex().remove(key);
        }
    }
    const ElementTypeRow &row = elementTypeRow(type);
    bool duplicate = ScriptFactoryRows::isDuplicate(*this, row.duplicateIn, key);
    Element *element = nullptr;
    if (!duplicate) {
        // The order matters: a special action goes before the row's built-in maker, and that
        // before the plain creator. An override therefore takes effect only where the path ends in
        // createRegisteredElement(), and the plain path also needs a creator in the row itself.
        if (ScriptFactoryRows::Action action = ScriptFactoryRows::actionFor(type))
            element = action(*this, name, duplicate);
        else if (row.builtIn)
            element = row.builtIn(*this, name);
        else if (row.create)
            element = createRegisteredElement(type, name);
    }
    // Tested again rather than joined to the test above, because an action may set the flag too.
    if (duplicate) {
        reportScriptError2(ErrDefinedMoreThanOnce, typeKeyword(type), name);
        return nullptr;
    }
    if (element)
        element->setDefiningFile(_definingFile);
    return element;
}

// Replaces a type's creator for the lifetime of this object. The previous override is kept, so
// scopes can be nested as long as they end in reverse order: with A set and then B, the end of B
// brings A back. A type out of range changes nothing.
Script::FactoryRowOverride::FactoryRowOverride(int type, ElementCreator creator)
    : _type(type), _saved(type >= 0 && type < IT_COUNT ? s_overrides[type] : nullptr)
{
    if (_type >= 0 && _type < IT_COUNT)
        s_overrides[_type] = creator;
}

Script::FactoryRowOverride::~FactoryRowOverride()
{
    if (_type >= 0 && _type < IT_COUNT)
        s_overrides[_type] = _saved;
}

namespace {

// Returns a reference to the pointer, so that makePlaceholder() can assign through it. Any type
// other than trial and block gets the expt slot.
Element *&placeholder(int type)
{
    static Element *trial = nullptr;
    static Element *block = nullptr;
    static Element *expt = nullptr;
    return type == IT_TRIAL ? trial : type == IT_BLOCK ? block : expt;
}

void makePlaceholder(int type, const QString &name)
{
    // The table's own creator, never a test's override: the placeholders outlive every test.
    Script::ElementCreator create = elementTypeRow(type).create;
    // Fills a slot once. If the type has no registered creator yet, the slot stays null and a
    // later call tries again.
    if (!placeholder(type) && create)
        placeholder(type) = create(type, name);
}

void makePlaceholders()
{
    // Made with no Script current: no Script registers or deletes them.
    if (placeholder(IT_TRIAL) && placeholder(IT_BLOCK) && placeholder(IT_EXPT))
        return;
    Script::ProcessWideScope processWide;
    makePlaceholder(IT_TRIAL, QStringLiteral("notrial"));
    makePlaceholder(IT_BLOCK, QStringLiteral("noblock"));
    makePlaceholder(IT_EXPT, QStringLiteral("noexpt"));
}

} // namespace

// The expression constants ask for them before any Script may have made its built-in objects.
Element *Script::noTrial()
{
    // Can still leave null if the trial type has not been registered.
    makePlaceholders();
    return placeholder(IT_TRIAL);
}

Element *Script::noBlock()
{
    makePlaceholders();
    return placeholder(IT_BLOCK);
}

Element *Script::noExpt()
{
    makePlaceholders();
    return placeholder(IT_EXPT);
}

// These three lend the object and keep ownership. They return null before createBuiltInObjects()
// and after releaseBuiltInObjects().
PropertyBag *Script::mouseObject() const { return _mouse.get(); }
PropertyBag *Script::joystickObject() const { return _joystick.get(); }
PropertyBag *Script::zentrelObject() const { return _zentrelObject.get(); }

// Can be called again on a Script that still has its objects: each is made only if it is absent,
// while the start times, the completed flag and the screen colour are set anew.
void Script::createBuiltInObjects()
{
    // Read once so that all three members describe the same moment. The two strings are local time
    // and _startDateTime is UTC: a start at 01:30 in a zone two hours ahead gives "01:30:00" and a
    // UTC time of 23:30 on the day before.
    const QDateTime now = QDateTime::currentDateTime();
    _startTime = now.toString(QStringLiteral("hh:mm:ss"));
    _startDate = now.toString(QStringLiteral("yyyy-MM-dd"));
    _startDateTime = now.toUTC();
    _completed = false;

    // Their classes live above script/; their folders register the makers (script/ElementTypes.h).
    const BuiltInObjectMakers &make = builtInObjectMakers();
    if (!_registry.objects().contains(QStringLiteral("display")))
        _registry.objects().insert(QStringLiteral("display"), make.display());

    if (!_computer)
        _computer = std::make_unique<Computer>(0);
    if (!_data)
        _data = make.data();
    if (!_defaults)
        _defaults = make.defaults(_parent ? _parent->_defaults : nullptr);
    // Needs the defaults from the step above, since it dereferences the pointer. build() replaces
    // the colour once the script's defaults are parsed.
    _screenColor = make.screenColor(*_defaults);
    if (!_systemBeep)
        _systemBeep = make.systemBeep();
    if (_clearScreens.isEmpty())
        make.clearScreens(_clearScreens);
    if (!_instruct)
        _instruct = make.instruct();
    if (!_monkey)
        _monkey = make.monkey();
    if (!_mouse)
        _mouse = std::make_unique<Mouse>();
    if (!_zentrelObject)
        _zentrelObject = std::make_unique<ZentrelElement>();
    if (!_joystick)
        _joystick = std::make_unique<Joystick>();
    makePlaceholders();
}

void Script::releaseBuiltInObjects()
{
    // The elements are deleted with the owned ones; only the pointers go here.
    _defaults = nullptr;
    _monkey = nullptr;
    _instruct = nullptr;
    _expressions = nullptr;
    _values = nullptr;
    _parameters = nullptr;
    _eyeTracker = nullptr;
    _systemBeep = nullptr;
    // Without this, the next script built in this object would have its first data, defaults,
    // monkey or instruct element refused as a duplicate.
    _dataSeen = _defaultsSeen = _monkeySeen = _instructSeen = false;
    _batches.clear();
    _runnableBatches.clear();
    _currentBatch = nullptr;
    qDeleteAll(_scriptFiles);
    _scriptFiles.clear();
    _scriptFileKeys.clear();
    // Unlike the elements above, these four are owned by their pointers and are destroyed here.
    _mouse.reset();
    _joystick.reset();
    _zentrelObject.reset();
    _computer.reset();
    _referencedFiles.clear();
    {
        // The braces limit the lock to clearing the two download containers.
        QMutexLocker lock(&_downloadsMutex);
        _downloads.clear();
        _pendingDownloads.clear();
    }
}

} // namespace zentrel
