// Building a script text into elements: the batch check, the early pass over values,
// parameters and defaults, includes, extraction through the factory, parsing in a fixed order
// of kinds, the group check, and the messages posted under each element's definition line.
#include "script/Script.h"

#include "flow/Batch.h"
#include "stimuli/ClearScreen.h"
#include "data/DataBase.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "flow/Expressions.h"
#include "flow/Expt.h"
#include "data/EyeTrackerEngine.h"
#include "flow/Include.h"
#include "script/Notification.h"
#include "script/ScriptText.h"
#include "script/SystemCapabilities.h"
#include "model/TagScanner.h"
#include "flow/Values.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"

namespace zentrel {

namespace {

// The -1 and the two empty strings leave the notification without a line number and without names
// to attach it to, so these progress messages stand on their own in the output.
void postBuildText(const QString &text)
{
    postNotification(Notification::create(NotificationType::ScriptBold, ErrNone, text, -1, QString(), QString()));
}

// Works for any container whose values() converts to a list of Element pointers. An element made
// while the loop runs is not in the copy, so this call does not parse it; whoever makes it must
// see to its parsing.
template <typename Container>
void parseAll(const Container &elements)
{
    // A copy: parsing may make further elements.
    const QList<Element *> list = elements.values();
    for (Element *element : list)
        element->parse();
}

// Takes the parent Script's element as a plain Element, so the cast decides whether there is
// anything to copy. With no parent, an element of another class, or the same object on both sides,
// nothing happens.
void copyParentValues(Values *into, Element *from)
{
    auto *source = dynamic_cast<Values *>(from);
    if (into && source && source != into)
        into->copyMatchingValues(*source);
}

} // namespace

// A text with at least one batch element takes the short branch: its values and parameters are
// parsed and the rest is left for the child Scripts that runBatch() loads. Any other text goes
// through includes, extraction and the full parse. Both branches end in the same message pass, and
// the result is true only if the error count is then zero.
bool Script::build(const QString &path, const QString &text)
{
    _errorCount = 0;
    _building = true;
    reportSystemCapabilities();
    postBuildText(QStringLiteral("Building Experiment...\n"));
    QVector<int> droppedLineFeeds;
    // Everything below works on the cleaned text. The positions of the line feeds dropped on the
    // way go along with it, so that TextLines can still give line numbers for the text as it was
    // written.
    const QString clean = extractUserManual(text, &droppedLineFeeds);

    // This call does more than answer the question: for a batch script it has already made the
    // batches, run the early pass and picked the batches that apply to this group.
    if (scanForBatches(clean, droppedLineFeeds)) {
        if (_parameters) {
            _parameters->parse();
            // The early pass copied the parent's parameters once already. Copying again after the
            // full parse makes the parent's matching values the last ones applied.
            copyParentValues(_parameters, _parentParameters);
        }
        if (_values)
            _values->parse();
    } else {
        // The script files must be in place before extraction, because extractElements() reads its
        // texts from that list and not from the cleaned text here.
        processIncludes(path, clean, droppedLineFeeds);
        extractElements();

        postBuildText(QStringLiteral("Parsing elements...\n"));
        if (_expressions)
            _expressions->parse();
        if (_parameters)
            _parameters->parse();
        if (_values)
            _values->parse();
        if (_defaults) {
            _defaults->parse();
            // Takes over from the screen colour that createBuiltInObjects() set, now that the
            // script's own defaults are parsed.
            _screenColor = _defaults->screenColorExpression();
        }
        if (_data)
            _data->parse();
        parseAll(_registry.items());
        parseAll(_registry.selectors());
        parseAll(_registry.stimulusMap());
        // The clear screens have a list of their own because createElement() may take a built-in
        // one out of the stimulus map when the script uses its name. It is still parsed here. The
        // loop runs over a copy, as in parseAll.
        for (ClearScreen *clearScreen : QList<ClearScreen *>(_clearScreens))
            clearScreen->parse();
        parseAll(_registry.responses());
        parseAll(_registry.trialMap());
        parseAll(_registry.blockMap());
        parseAll(_registry.surveyItems());
        parseAll(_registry.exptMap());
        parseAll(_registry.pages());
        if (_instruct)
            _instruct->parse();
        if (_eyeTracker)
            _eyeTracker->parse();
        if (_monkey)
            _monkey->parse();
        parseAll(_registry.summaryData());
        parseAll(_registry.dataStreams());

        // The result is not used: an unassigned group gives a warning and does not by itself make
        // the build return false.
        checkGroupAssignment();
    }

    // Messages under their definition lines: the Script's own first, then the elements in the
    // order they were made, then the built-in objects.
    QList<PropertyBag *> order;
    QSet<PropertyBag *> seen;
    // Keeps the first position of an object and drops later ones, so that no object writes its
    // header, or adds its errors to the count, twice.
    auto take = [&](PropertyBag *object) {
        if (object && !seen.contains(object)) {
            seen.insert(object);
            order << object;
        }
    };
    take(this);
    for (Element *element : qAsConst(_registry.ownedElements())) {
        // An element is taken only if the object table holds this very element under its
        // lower-case name. One that was never entered, or whose name now leads to another element,
        // is passed over.
        if (element->isEnteredInObjects() && _registry.objects().value(element->qualifiedName().toLower()) == element)
            take(element);
    }
    // Picks up what the first two steps did not reach, such as objects in the table that are not
    // owned elements.
    for (PropertyBag *object : qAsConst(_registry.objects()))
        take(object);
    // Each call writes the object's messages and returns a number that goes into the error count,
    // so the count is complete only after this loop.
    for (PropertyBag *object : qAsConst(order))
        _errorCount += object->writeDefinitionHeader();

    if (_data && _data->isRecording())
        postBuildText(QStringLiteral("Results...\n"));
    _building = false;
    return _errorCount == 0;
}

// Walks the top-level elements and makes a Batch for each batch tag; other elements are skipped up
// to their close tag. The loop ends when no open tag is left or when a step returns a negative
// position.
bool Script::scanForBatches(const QString &text, const QVector<int> &droppedLineFeeds)
{
    _isBatch = false;
    _scanningForBatch = true;
    TextLines lines(text, droppedLineFeeds);
    int position = 0;
    while (position >= 0) {
        int type = -1;
        QString name;
        const int bodyStart = findElementOpenTag(text, position, type, name);
        if (bodyStart < 0)
            break;
        if (type == IT_BATCH) {
            auto *batch = new Batch(name);
            // bodyStart is the first character of the body, so the one before it belongs to the
            // open tag, and the line reported is the line on which that tag ends.
            batch->setDefiningLine(lines.lineAt(bodyStart - 1));
            _isBatch = true;
            position = parseElementBody(batch, text, bodyStart, type);
            _batches << batch;
        } else {
            int closeStart = -1;
            position = findElementCloseTag(text, bodyStart, type, closeStart);
        }
    }
    _scanningForBatch = false;
    if (_isBatch) {
        // Has to come after _isBatch is settled, which earlyPass() reads, and before the batches
        // are parsed, so that values and parameters exist by then.
        earlyPass(text, droppedLineFeeds);
        for (Element *element : qAsConst(_batches)) {
            auto *batch = static_cast<Batch *>(element);
            batch->parse();
            // A batch with errors is left out of _runnableBatches, the list runBatch() works
            // through, but the script still counts as a batch script.
            if (batch->errorCount() != 0)
                continue;
            batch->assignGroup(_arguments.groupId, _arguments.subjectId, _arguments.sessionId, groupAssignmentCode());
            if (batch->isSelectedForGroup())
                _runnableBatches << batch;
        }
    }
    return _isBatch;
}

// Reads just the values, parameters and defaults of a text, ahead of all other elements. Other
// bodies are skipped without making anything.
void Script::earlyPass(const QString &text, const QVector<int> &droppedLineFeeds)
{
    bool defaultsSeen = false;
    TextLines lines(text, droppedLineFeeds);
    int position = 0;
    while (position >= 0) {
        int type = -1;
        QString name;
        const int bodyStart = findElementOpenTag(text, position, type, name);
        if (bodyStart < 0)
            break;
        Element *target = nullptr;
        switch (type) {
        case IT_VALUES:
            _values = static_cast<Values *>(createElement(IT_VALUES, QString()));
            target = _values;
            break;
        case IT_PARAMETERS:
            _parameters = static_cast<Values *>(createElement(IT_PARAMETERS, QString()));
            target = _parameters;
            break;
        case IT_DEFAULTS:
            // The defaults object is a built-in one and exists before the script names it, so the
            // pointer alone cannot tell whether the text has a defaults element. The flag can.
            target = _defaults;
            defaultsSeen = true;
            break;
        default:
            break;
        }
        // Values and parameters report under the Script's own file.
        const QString reportedFile = type == IT_DEFAULTS ? (target ? target->definingFile() : QString()) : _fullPath;
        // The first definition keeps its line, since zero means not yet set. The line was counted
        // in the current file, so it is stored only if the element also reports under that file;
        // otherwise a message would pair one file's name with another file's line.
        if (target && target->definingLine() == 0 && reportedFile == currentFile())
            target->setDefiningLine(lines.lineAt(bodyStart - 1));
        if (target) {
            position = parseElementBody(target, text, bodyStart, type);
        } else {
            int closeStart = -1;
            position = findElementCloseTag(text, bodyStart, type, closeStart);
        }
    }
    // Parameters come first and take the parent's values at once, so these are in place before the
    // values have their early pass.
    if (_parameters) {
        _parameters->parseEarly();
        copyParentValues(_parameters, _parentParameters);
    }
    if (_values)
        _values->parseEarly();
    // The batch branch of build() never parses the defaults, so it is done here. For other scripts
    // build() does it later, after the values.
    if (_isBatch && defaultsSeen && _defaults)
        _defaults->parse();
}

// Makes the elements of every script file in list order and hands each its body. Nothing is parsed
// yet: build() does that afterwards, kind by kind, when all elements exist.
void Script::extractElements()
{
    for (IncludeFile *file : qAsConst(_scriptFiles)) {
        const QString text = file->text();
        if (text.isEmpty())
            continue;
        const QString path = file->path();
        postBuildText(QStringLiteral("Extracting elements from %1...\n").arg(path));
        // Set before any element is made, so that what is reported during extraction names the
        // file being read. The Script's own path is put back at the end.
        setCurrentFile(path);
        TextLines lines(text, file->droppedLineFeeds());
        int position = 0;
        while (position >= 0) {
            int type = -1;
            QString name;
            const int bodyStart = findElementOpenTag(text, position, type, name);
            if (bodyStart < 0)
                break;
            Element *element = createElement(type, name);
            // The bodies of values and parameters went to the early pass.
            if (element && (element == _values || element == _parameters))
                element = nullptr;
            if (element && element->definingLine() == 0)
                element->setDefiningLine(lines.lineAt(bodyStart - 1));
            // Called even with a null element, after a refused duplicate for example, because the
            // position must still move past the body to reach the next tag.
            position = parseElementBody(element, text, bodyStart, type);
            ZTRunLoop::processEventsOnce();
        }
    }
    // The list owns the files and their texts are used up. The keys go with them.
    qDeleteAll(_scriptFiles);
    _scriptFiles.clear();
    _scriptFileKeys.clear();
    setCurrentFile(_fullPath);
}

// The number of groups to check is the largest count of any expt. An expt with a smaller count
// repeats over the larger range. With counts 2 and 4, groups 1 to 4 are checked, and an expt of
// count 2 that lists group 1 also covers group 3, as (3 - 1) % 2 + 1 is 1; group 4 maps to 2 and
// needs another expt.
bool Script::checkGroupAssignment()
{
    int groups = 0;
    for (Element *element : qAsConst(_registry.exptMap())) {
        if (auto *expt = dynamic_cast<Expt *>(element))
            groups = qMax(groups, expt->groupCount());
    }
    if (groups < 1)
        return true;
    bool result = true;
    for (int g = 1; g <= groups; ++g) {
        bool assigned = false;
        for (Element *element : qAsConst(_registry.exptMap())) {
            auto *expt = dynamic_cast<Expt *>(element);
            if (!expt)
                continue;
            const QList<int> numbers = expt->groupNumbers();
            // The result is still true here. A group is reported only after every expt was looked
            // at, and an expt without numbers would have ended the check before that.
            if (numbers.isEmpty())
                return result;  // an expt for every group
            const int count = expt->groupCount();
            // Without a count of its own the expt assigns no group (and no modulo by zero).
            if (count >= 1 && numbers.contains((g - 1) % count + 1)) {
                assigned = true;
                break;
            }
        }
        if (!assigned) {
            reportWarningText(QStringLiteral(" /%1: Between-subjects group %2 is unassigned.")
                                  .arg(QStringLiteral("subjects"))
                                  .arg(g));
            result = false;
        }
    }
    return result;
}

// Clears pointers by comparing addresses and deletes nothing.
void Script::forgetSingleton(const Element *element)
{
    if (static_cast<const Element *>(_defaults) == element)
        _defaults = nullptr;
    if (static_cast<const Element *>(_eyeTracker) == element)
        _eyeTracker = nullptr;
    if (_parameters == element)
        _parameters = nullptr;
    if (_values == element)
        _values = nullptr;
    // Runs backwards so that removing an entry does not shift the ones still to be looked at.
    for (int i = _runnableBatches.size() - 1; i >= 0; --i) {
        if (static_cast<const Element *>(_runnableBatches.at(i)) == element)
            _runnableBatches.removeAt(i);
    }
    if (static_cast<const Element *>(_currentBatch) == element)
        _currentBatch = nullptr;
}

void Script::deleteSingletons()
{
    // In this order; each destructor takes the element out of the tables.
    Element *const singletons[] = {_parameters, _values, _expressions, _data, _defaults, _eyeTracker, _instruct,
                                   _monkey};
    for (Element *element : singletons) {
        // The array holds copies, so members that are cleared while the loop runs do not disturb
        // it. An element this Script does not own is not deleted; its pointer is only dropped
        // below.
        if (element && ownsElement(element)) {
            unregisterElement(element);
            delete element;
        }
    }
    _parameters = _values = nullptr;
    _expressions = nullptr;
    _data = nullptr;
    _defaults = nullptr;
    _eyeTracker = nullptr;
    _instruct = _monkey = nullptr;
}

} // namespace zentrel
