// The element factory: one row per element type, read by createElement; and the objects that
// exist in every Script.
#include "script/Script.h"

#include "flow/Batch.h"
#include "flow/Block.h"
#include "stimuli/Button.h"
#include "stimuli/ClearScreen.h"
#include "stimuli/Clock.h"
#include "flow/Counter.h"
#include "data/DataManager.h"
#include "data/DataStream.h"
#include "flow/Defaults.h"
#include "flow/Expressions.h"
#include "flow/Expt.h"
#include "data/EyeTrackerEngine.h"
#include "graphics/GraphicsBase.h"
#include "stimuli/Html.h"
#include "flow/Include.h"
#include "flow/HtmlPage.h"
#include "questions/Instruct.h"
#include "flow/Item.h"
#include "input/Joystick.h"
#include "questions/Likert.h"
#include "flow/List.h"
#include "flow/Monkey.h"
#include "input/Mouse.h"
#include "questions/OpenEnded.h"
#include "flow/Page.h"
#include "flow/Parameters.h"
#include "stimuli/Picture.h"
#include "stimuli/Port.h"
#include "flow/Response.h"
#include "stimuli/Shape.h"
#include "questions/SliderTrial.h"
#include "stimuli/Sound.h"
#include "data/SummaryData.h"
#include "stimuli/Text.h"
#include "flow/Trial.h"
#include "flow/Values.h"
#include "stimuli/Video.h"
#include "stimuli/XIDStimulus.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"
#include "flow/ZentrelElement.h"
#include "platform/Computer.h"
#include "questions/survey/CaptionItem.h"
#include "questions/survey/CheckboxItem.h"
#include "questions/survey/DropdownItem.h"
#include "questions/survey/ImageItem.h"
#include "questions/survey/ListItem.h"
#include "questions/survey/RadioButtonItem.h"
#include "questions/survey/SliderItem.h"
#include "questions/survey/Survey.h"
#include "questions/survey/SurveyPage.h"
#include "questions/survey/TextboxItem.h"
#include "media/SystemBeep.h"

#include <QDateTime>

namespace zentrel {

using survey::CaptionItem;
using survey::CheckboxItem;
using survey::DropdownItem;
using survey::ImageItem;
using survey::ListItem;
using survey::RadioButtonItem;
using survey::SliderItem;
using survey::Survey;
using survey::SurveyPage;
using survey::TextboxItem;

namespace {

// The index whose lower-cased name key makes a second element of the kind a duplicate.
enum class DuplicateIn { Never, Blocks, Stimuli, SurveyItems, Selectors, DataStreams, Pages, Items,
                         Trials, Responses, SummaryData };

Script::ElementCreator s_overrides[IT_COUNT] = {};

template <typename T>
Element *make(int, const QString &name) { return new T(name); }

Element *makeDataManager(int, const QString &) { return new DataManager; }

} // namespace

// Rows that reach the Script's singletons; a row answers null with duplicate set when the
// kind is refused.
struct ScriptFactoryRows
{
    using Action = Element *(*)(Script &script, const QString &name, bool &duplicate);
    struct Row {
        int type;
        Script::ElementCreator creator;  // the class made, for rows that make one
        Action action;                   // a row of its own, else null
        DuplicateIn duplicateIn;
    };

    static Element *none(Script &, const QString &, bool &) { return nullptr; }
    static Element *batch(Script &script, const QString &, bool &)
    {
        script.reportErrorText(QStringLiteral("Including a batch script is not supported."));
        return nullptr;
    }
    static Element *data(Script &script, const QString &, bool &duplicate)
    {
        duplicate = script._dataSeen;
        script._dataSeen = true;
        return duplicate ? nullptr : script._data;
    }
    static Element *defaults(Script &script, const QString &, bool &duplicate)
    {
        duplicate = script._defaultsSeen;
        script._defaultsSeen = true;
        return duplicate ? nullptr : script._defaults;
    }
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
    static Element *expressions(Script &script, const QString &, bool &)
    {
        if (!script._expressions)
            script._expressions = new Expressions;
        return script._expressions;
    }
    static Element *parameters(Script &script, const QString &, bool &)
    {
        if (!script._parameters)
            script._parameters = new Parameters;
        return script._parameters;
    }
    static Element *values(Script &script, const QString &, bool &)
    {
        if (!script._values)
            script._values = new Values(IT_VALUES);
        return script._values;
    }
    static Element *systemBeep(Script &script, const QString &, bool &) { return script._systemBeep; }
    static Element *eyeTracker(Script &script, const QString &name, bool &duplicate)
    {
        duplicate = script._eyeTracker != nullptr;
        if (duplicate)
            return nullptr;
        Element *element = create(IT_EYETRACKER, &make<EyeTrackerEngine>, name);
        // A test's recording class stands in for the element but is no eye tracker.
        script._eyeTracker = dynamic_cast<EyeTrackerEngine *>(element);
        return element;
    }
    static Element *sound(Script &script, const QString &name, bool &)
    {
        ++script._soundCount;
        return create(IT_SOUND, &make<Sound>, name);
    }

    static Element *create(int type, Script::ElementCreator creator, const QString &name)
    {
        Script::ElementCreator chosen = s_overrides[type] ? s_overrides[type] : creator;
        return chosen(type, name);
    }

    static const Row rows[IT_COUNT];

    static bool isDuplicate(const Script &script, DuplicateIn index, const QString &key)
    {
        switch (index) {
        case DuplicateIn::Never: return false;
        case DuplicateIn::Blocks: return script._blockMap.contains(key);
        case DuplicateIn::Stimuli: return script._stimulusMap.contains(key);
        case DuplicateIn::SurveyItems: return script._surveyItems.contains(key);
        case DuplicateIn::Selectors: return script._selectors.contains(key);
        case DuplicateIn::DataStreams: return script._dataStreams.contains(key);
        case DuplicateIn::Pages: return script._pages.contains(key);
        case DuplicateIn::Items: return script._items.contains(key);
        case DuplicateIn::Trials: return script._trialMap.contains(key);
        case DuplicateIn::Responses: return script._responses.contains(key);
        case DuplicateIn::SummaryData: return script._summaryData.contains(key);
        }
        return false;
    }
};

using D = DuplicateIn;
using F = ScriptFactoryRows;

const ScriptFactoryRows::Row ScriptFactoryRows::rows[IT_COUNT] = {
    {IT_BATCH, nullptr, &F::batch, D::Never},
    {IT_BLOCK, &make<Block>, nullptr, D::Blocks},
    {IT_BUTTON, &make<Button>, nullptr, D::Stimuli},
    {IT_CAPTION, &make<CaptionItem>, nullptr, D::SurveyItems},
    {IT_CHECKBOXES, &make<CheckboxItem>, nullptr, D::SurveyItems},
    {IT_CLEARSCREEN, nullptr, &F::none, D::Never},
    {IT_CLOCK, &make<Clock>, nullptr, D::Stimuli},
    {IT_COMPUTER, nullptr, &F::none, D::Never},
    {IT_COUNTER, &make<Counter>, nullptr, D::Selectors},
    {IT_DATA, nullptr, &F::data, D::Never},
    {IT_DATASTREAM, &make<DataStream>, nullptr, D::DataStreams},
    {IT_DEFAULTS, nullptr, &F::defaults, D::Never},
    {IT_DISPLAY, nullptr, &F::none, D::Never},
    {IT_DROPDOWN, &make<DropdownItem>, nullptr, D::SurveyItems},
    {IT_EXPRESSIONS, nullptr, &F::expressions, D::Never},
    {IT_EXPT, &make<Expt>, nullptr, D::Never},
    {IT_EYETRACKER, nullptr, &F::eyeTracker, D::Never},
    {IT_HTML, &make<Html>, nullptr, D::Stimuli},
    {IT_HTMLPAGE, &make<HtmlPage>, nullptr, D::Pages},
    {IT_IMAGE, &make<ImageItem>, nullptr, D::SurveyItems},
    {IT_INCLUDE, nullptr, &F::none, D::Never},
    {IT_ZENTREL, nullptr, &F::none, D::Never},
    {IT_INSTRUCT, nullptr, &F::instruct, D::Never},
    {IT_ITEM, &make<Item>, nullptr, D::Items},
    {IT_JOYSTICK, nullptr, &F::none, D::Never},
    {IT_LIKERT, &make<Likert>, nullptr, D::Trials},
    {IT_LIST, &make<List>, nullptr, D::Selectors},
    {IT_LISTBOX, &make<ListItem>, nullptr, D::SurveyItems},
    {IT_MONKEY, nullptr, &F::monkey, D::Never},
    {IT_MOUSE, nullptr, &F::none, D::Never},
    {IT_OPENENDED, &make<OpenEnded>, nullptr, D::Trials},
    {IT_PAGE, &make<Page>, nullptr, D::Pages},
    {IT_PARAMETERS, nullptr, &F::parameters, D::Never},
    {IT_PICTURE, &make<Picture>, nullptr, D::Stimuli},
    {IT_PORT, &make<Port>, nullptr, D::Stimuli},
    {IT_RADIOBUTTONS, &make<RadioButtonItem>, nullptr, D::SurveyItems},
    {IT_RESPONSE, &make<Response>, nullptr, D::Responses},
    {IT_SCRIPT, nullptr, &F::none, D::Never},
    {IT_SHAPE, &make<Shape>, nullptr, D::Stimuli},
    {IT_SLIDER, &make<SliderItem>, nullptr, D::SurveyItems},
    {IT_SLIDERTRIAL, &make<SliderTrial>, nullptr, D::Trials},
    {IT_SOUND, nullptr, &F::sound, D::Stimuli},
    {IT_SUMMARYDATA, &make<SummaryData>, nullptr, D::SummaryData},
    {IT_SURVEY, &make<Survey>, nullptr, D::Blocks},
    {IT_SURVEYPAGE, &make<SurveyPage>, nullptr, D::Trials},
    {IT_SYSTEMBEEP, nullptr, &F::systemBeep, D::Never},
    {IT_TEXT, &make<Text>, nullptr, D::Stimuli},
    {IT_TEXTBOX, &make<TextboxItem>, nullptr, D::SurveyItems},
    {IT_TRIAL, &make<Trial>, nullptr, D::Trials},
    {IT_USERMANUAL, nullptr, &F::none, D::Never},
    {IT_VALUES, nullptr, &F::values, D::Never},
    {IT_VIDEO, &make<Video>, nullptr, D::Stimuli},
    {IT_XID, &make<XIDStimulus>, nullptr, D::Stimuli},
};

Element *Script::createElement(int type, const QString &name)
{
    if (type < 0 || type >= IT_COUNT)
        return nullptr;
    const QString key = name.toLower();
    // A script's own stimulus named clearscreen takes the name from the built-in one.
    if (!name.isEmpty() && name == QLatin1String("clearscreen") && ZTSchemaRegistry::isStimulusType(type)) {
        Element *holder = _stimulusMap.value(key, nullptr);
        if (holder && holder->type() == IT_CLEARSCREEN) {
            _stimulusMap.remove(key);
            _stimulusIndex.remove(key);
        }
    }
    const ScriptFactoryRows::Row &row = ScriptFactoryRows::rows[type];
    bool duplicate = ScriptFactoryRows::isDuplicate(*this, row.duplicateIn, key);
    Element *element = nullptr;
    if (!duplicate) {
        element = row.action ? row.action(*this, name, duplicate)
                             : ScriptFactoryRows::create(type, row.creator, name);
    }
    if (duplicate) {
        reportScriptError2(34, typeKeyword(type), name);
        return nullptr;
    }
    if (element)
        element->setDefiningFile(_definingFile);
    return element;
}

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

Element *&placeholder(int type)
{
    static Element *trial = nullptr;
    static Element *block = nullptr;
    static Element *expt = nullptr;
    return type == IT_TRIAL ? trial : type == IT_BLOCK ? block : expt;
}

void makePlaceholders()
{
    // Made with no Script current: no Script registers or deletes them.
    if (placeholder(IT_TRIAL) && placeholder(IT_BLOCK) && placeholder(IT_EXPT))
        return;
    Script::ProcessWideScope processWide;
    if (!placeholder(IT_TRIAL))
        placeholder(IT_TRIAL) = new Trial(QStringLiteral("notrial"));
    if (!placeholder(IT_BLOCK))
        placeholder(IT_BLOCK) = new Block(QStringLiteral("noblock"));
    if (!placeholder(IT_EXPT))
        placeholder(IT_EXPT) = new Expt(QStringLiteral("noexpt"));
}

} // namespace

// The expression constants ask for them before any Script may have made its built-in objects.
Element *Script::noTrial()
{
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

PropertyBag *Script::mouseObject() const { return _mouse.get(); }
PropertyBag *Script::joystickObject() const { return _joystick.get(); }
PropertyBag *Script::zentrelObject() const { return _zentrelObject.get(); }

void Script::createBuiltInObjects()
{
    const QDateTime now = QDateTime::currentDateTime();
    _startTime = now.toString(QStringLiteral("hh:mm:ss"));
    _startDate = now.toString(QStringLiteral("yyyy-MM-dd"));
    _startDateTime = now.toUTC();
    _completed = false;

    if (!_objects.contains(QStringLiteral("display")))
        _objects.insert(QStringLiteral("display"), GraphicsBase::instance());

    if (!_computer)
        _computer = std::make_unique<Computer>(0);
    if (!_data) {
        // Through the rows, so that a test's row for the data type supplies its class.
        Element *data = ScriptFactoryRows::create(IT_DATA, &makeDataManager, QString());
        _data = dynamic_cast<DataManager *>(data);
        if (!_data)
            delete data;
    }
    if (!_defaults) {
        Defaults *parentDefaults = _parent ? _parent->_defaults : nullptr;
        _defaults = parentDefaults ? new Defaults(*parentDefaults) : new Defaults;
    }
    _screenColor = _defaults->screenColorExpression();
    if (!_systemBeep)
        _systemBeep = new SystemBeep;
    if (_clearScreens.isEmpty()) {
        auto *first = new ClearScreen(1);
        auto *copy = new ClearScreen(*first);
        _clearScreens << first << copy;
    }
    if (!_instruct)
        _instruct = new Instruct;
    if (!_monkey)
        _monkey = new Monkey;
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
    _dataSeen = _defaultsSeen = _monkeySeen = _instructSeen = false;
    _batches.clear();
    _runnableBatches.clear();
    _currentBatch = nullptr;
    qDeleteAll(_scriptFiles);
    _scriptFiles.clear();
    _scriptFileKeys.clear();
    _mouse.reset();
    _joystick.reset();
    _zentrelObject.reset();
    _computer.reset();
    _referencedFiles.clear();
    {
        QMutexLocker lock(&_downloadsMutex);
        _downloads.clear();
        _pendingDownloads.clear();
    }
}

} // namespace zentrel
