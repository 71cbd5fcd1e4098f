/*
 * Builds and writes one row for each recorded trial, with an optional audit file beside it, and
 * closes the run's data files in a fixed order. addColumn turns each column entry into a kind and
 * an expression, kept in lists that match _columns by index. writeDataRow walks these lists: a
 * kind of 0 or more is a keyword read from the trial or the script, and -1 means that the
 * expression is evaluated. Four counters, reset before the header and each row, tell repeated
 * stimulus and trial data columns apart.
 */
#include "data/DataManager.h"

#include "data/DataFile.h"
#include "app/Environment.h"
#include "data/EyeTrackerEngine.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "stimuli/Stimulus.h"
#include "flow/Trial.h"
#include "script/Util.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"
#include "platform/Computer.h"

namespace zentrel {

namespace {

// These values are compared with what dataColumnKind returns, so their order must follow its
// numbering. A name put in the middle would shift all those after it.
enum ColumnKind {
    kBlockCode = 0, kBlockNum, kBlockTimeout, kBuild, kCorrect, kDate, kGroup, kInWindow, kLatency,
    kMemory, kPostTrialPause, kPreTrialPause, kResponse, kResponseText, kSession, kStimulus,
    kStimulusItem, kStimulusNumber, kStimulusOnset, kString, kSubject, kTime, kTrialCode,
    kTrialData, kTrialDuration, kTrialNum, kTrialTimeout, kWindowCenter,
};

// The keywords that stand for an expression of the script or its current block.
struct KeywordExpression {
    int kind;
    const char *expression;
};
// addColumn swaps these keywords for their expression. Should one fail to parse, the keyword's
// kind stays and the cell functions below supply the cell instead.
const KeywordExpression kKeywordExpressions[] = {
    {kDate, "script.startdate"},
    {kTime, "script.starttime"},
    {kGroup, "script.groupid"},
    {kSubject, "script.subjectid"},
    {kSession, "script.sessionid"},
    {kInWindow, "script.currentblock.inwindow"},
    {kWindowCenter, "script.currentblock.windowcenter"},
};

// The fixed part of the default row. Stimulus columns follow in clearColumns, as their number
// depends on the script.
const char *const kDefaultColumns[] = {
    "date", "time", "group", "subject", "session", "build", "blocknum", "trialnum", "blockcode",
    "trialcode", "pretrialpause", "posttrialpause", "trialduration", "trialtimeout", "response",
    "correct", "latency",
};

const char *keywordExpression(int kind)
{
    for (const KeywordExpression &k : kKeywordExpressions) {
        if (k.kind == kind)
            return k.expression;
    }
    return nullptr;
}

// The largest number of stimuli that any trial of the script presents.
int largestTrialStimulusCount(const Script *script)
{
    // All trials the script owns are looked at, whether or not they get to run, since the columns
    // are fixed before the trials are known to have run. No script or no trial gives 0.
    int largest = 0;
    if (!script)
        return 0;
    for (const Element *element : script->ownedElements()) {
        if (const auto *trial = dynamic_cast<const Trial *>(element))
            largest = qMax(largest, trial->countFrameStimuli());
    }
    return largest;
}

QString scriptText(const Script *script, int propertyId)
{
    if (!script)
        return QString();
    ScriptValue value;
    // getProperty is not const, hence the cast.
    const_cast<Script *>(script)->getProperty(propertyId, value, -1);
    return value.toString();
}

// Sets the Script's message context for one report.
void setReportContext(Element *element, const QString &attribute)
{
    if (Script *script = Script::current()) {
        script->setCurrentElement(element);
        script->setCurrentAttributeName(attribute);
    }
}

} // namespace

DataManager::DataManager() : DataBase(IT_DATA, QString()) {}

DataManager::DataManager(int type, const QString &name) : DataBase(type, name) {}

// Defined here, where DataFile is a complete type, as the smart pointer to the audit file needs
// that to delete it.
DataManager::~DataManager() = default;

bool DataManager::setAttribute(const AttributeCommand &command)
{
    if (command.id == MEM_AUDIT)
        return parseBool(command.value, _audit);
    return DataBase::setAttribute(command);
}

bool DataManager::prepare()
{
    // writeDataRow calls this before every row, so repeated calls must cost nothing. An element
    // that is not recording also counts as a success.
    if (_prepared || !isRecording())
        return true;
    if (_audit && !_auditFile) {
        // The arguments ask for no encryption, a separate file per run, and the audit extension.
        // With subject 7 and start S, a local "stroop" script gets "stroop_audit_7_S.log" in an
        // "audit" folder beside it.
        _auditFile = std::make_unique<DataFile>(this, false, QString(), true, true);
        _auditFile->open(QString(), QStringLiteral("audit"), QStringLiteral("audit"), QString());
    }
    // Kinds left from before would put those that addColumn appends at the wrong index.
    _columnKinds.clear();
    return DataBase::prepare();
}

bool DataManager::closeFile()
{
    if (_prepared && _audit && _auditFile && !_auditFile->flush())
        return false;
    return DataBase::closeFile();
}

// An entry is tried as a keyword first, then as a property of the current block, then of the
// current trial, and last as an expression in its own right. A name that both blocks and trials
// have is therefore read from the block.
void DataManager::addColumn(const QString &entry)
{
    const int keyword = dataColumnKind(entry);
    ScriptExpression expression;
    int kind = keyword;
    if (keyword < 0) {
        bool parsed = false;
        if (ZTSchemaRegistry::findPropertyEntry(IT_BLOCK, entry))
            parsed = expression.parse(this, QStringLiteral("script.currentblock.") + entry, true);
        // A property of trials alone (the last drop's, for one) is the running trial's.
        else if (ZTSchemaRegistry::findPropertyEntry(IT_TRIAL, entry))
            parsed = expression.parse(this, QStringLiteral("script.currenttrial.") + entry, true);
        // Also reached by a block or trial property whose prefixed form did not parse, which gets
        // a second chance as it stands.
        if (!parsed)
            parsed = expression.parse(this, entry);
        if (!parsed)
            expression.reset();  // reported with every row, and the cell left empty
    } else if (const char *text = keywordExpression(keyword)) {
        if (expression.parse(this, QLatin1String(text), true))
            kind = -1;
        else
            expression.reset();
    }
    // Both lists grow by one even when parsing failed, so that index i means the same column in
    // each of them.
    _columnKinds << kind;
    _columnExpressions << expression;
}

void DataManager::clearColumns()
{
    // Columns already set are left alone. The defaults are filled in on the first call only.
    if (_columnsSet)
        return;
    _columns.clear();
    _labels.clear();
    _columnExpressions.clear();
    _columnKinds.clear();
    for (const char *column : kDefaultColumns)
        _columns << QLatin1String(column);
    // Each stimulus of the largest trial takes three columns. With two stimuli the 17 fixed
    // columns become 23, and trials with fewer stimuli fill the rest with "0".
    const int stimuli = largestTrialStimulusCount(Script::current());
    for (int i = 0; i < stimuli; ++i) {
        _columns << QStringLiteral("stimulusnumber") << QStringLiteral("stimulusitem")
                 << QStringLiteral("stimulusonset");
    }
    columnLabels(_columns, _labels);
    _columnsSet = true;
}

void DataManager::resetRowCounters()
{
    // The header and the rows use the same counters, so each has to start from 0.
    _stimulusCounter = _stimulusNumberCounter = _stimulusOnsetCounter = _trialDataCounter = 0;
}

// Adds a number to columns that can repeat, counting from 1: two "stimulusnumber" labels come out
// as "stimulusnumber1" and "stimulusnumber2". The stimulus and stimulusitem keywords share one
// counter, so mixing them continues the same count.
void DataManager::appendCell(QStringList &row, const QString &entry, const QString &value)
{
    int *counter = nullptr;
    switch (dataColumnKind(entry)) {
    case kStimulus:
    case kStimulusItem: counter = &_stimulusCounter; break;
    case kStimulusNumber: counter = &_stimulusNumberCounter; break;
    case kStimulusOnset: counter = &_stimulusOnsetCounter; break;
    case kTrialData: counter = &_trialDataCounter; break;
    default: break;
    }
    if (!counter) {
        appendCellText(row, value);
        return;
    }
    ++*counter;
    appendCellText(row, QStringLiteral("%1%2").arg(value).arg(*counter));
}

void DataManager::writeHeader()
{
    resetRowCounters();
    DataBase::writeHeader();
}

void DataManager::recordTrialData(Trial *trial)
{
    if (!isRecording() || !isRecordingTrial(trial) || !passesFilters())
        return;
    // The list stays empty without a trial, and writeDataRow then fills the row from the script.
    QList<Stimulus *> stimuli;
    if (trial)
        trial->collectStimuli(stimuli, Trial::StimulusScope::Outcome);
    writeDataRow(trial, stimuli);
}

void DataManager::recordData()
{
    if (!isRecording() || !passesFilters())
        return;
    writeDataRow(nullptr, QList<Stimulus *>());
}

// Writes one row in column order. Each column adds exactly one cell, empty if need be, because a
// missing one would shift the rest of the row under the wrong labels.
void DataManager::writeDataRow(Trial *trial, const QList<Stimulus *> &stimuli)
{
    Script *script = Script::current();
    if (script)
        script->setRecordingData(true);
    if (!prepare()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("prepare()")), __LINE__, __FILE__);
        if (script)
            script->setRecordingData(false);
        return;
    }
    resetRowCounters();
    QStringList row;
    for (int i = 0; i < _columns.size(); ++i) {
        const QString &entry = _columns.at(i);
        // A column with no kind on record falls back to -1 and is handled as an expression.
        const int kind = _columnKinds.value(i, -1);
        if (kind >= 0) {
            if (trial)
                appendKeywordCell(row, kind, entry, trial, stimuli);
            else
                appendScriptCell(row, kind, entry, true);
            continue;
        }
        ScriptExpression *expression = i < _columnExpressions.size() ? &_columnExpressions[i] : nullptr;
        if (!expression || expression->isEmpty()) {
            // The context makes the warning point at this element's columns, and is cleared right
            // after so that later messages do not.
            setReportContext(this, QStringLiteral("columns"));
            reportScriptWarning(ErrInvalidExpression, entry);
            setReportContext(nullptr, QString());
            appendCellText(row, QString());
        } else {
            appendCellValue(row, expression->evaluate(), entry);
        }
    }
    if (_audit)
        writeAuditLines();
    QString line;
    joinRow(row, line);
    // Marked as data, so the first row also releases a header that the file has been holding back.
    if (_dataFile)
        _dataFile->write(line, true);
    if (script)
        script->setRecordingData(false);
}

void DataManager::appendKeywordCell(QStringList &row, int kind, const QString &entry, Trial *trial,
                                    const QList<Stimulus *> &stimuli)
{
    // Takes the next stimulus for the given column type and moves that counter on. Past the end it
    // yields null, so with one stimulus the second set of stimulus columns reads "0".
    auto stimulusAt = [&stimuli](int &counter) { return stimuli.value(counter++, nullptr); };
    switch (kind) {
    case kBlockCode: {
        const Event *parent = trial->parentEvent();
        appendCellText(row, parent ? parent->name() : QString());
        return;
    }
    case kBlockNum: appendCellNumber(row, trial->blockNumber()); return;
    case kTrialNum: appendCellNumber(row, trial->trialNumber()); return;
    case kTrialCode: appendCellText(row, trial->trialCode()); return;
    case kPreTrialPause: appendCellNumber(row, trial->pretrialPause()); return;
    case kPostTrialPause: appendCellNumber(row, trial->posttrialPause()); return;
    case kTrialDuration: appendCellNumber(row, trial->trialDuration()); return;
    case kTrialTimeout:
    case kBlockTimeout: appendCellNumber(row, trial->timeout()); return;
    case kResponse: appendCellText(row, trial->response()); return;
    case kResponseText: appendCellText(row, trial->responseText()); return;
    case kCorrect: appendCellNumber(row, trial->isCorrect() ? 1 : 0); return;
    case kLatency: appendCellNumber(row, trial->latency()); return;
    case kStimulusNumber: {
        const Stimulus *s = stimulusAt(_stimulusNumberCounter);
        appendCellText(row, s ? QString::number(s->currentItemNumber()) : QStringLiteral("0"));
        return;
    }
    case kStimulus:
    case kStimulusItem: {
        const Stimulus *s = stimulusAt(_stimulusCounter);
        QString text;
        if (s)
            s->currentItemSingleLine(text);
        appendCellText(row, s ? text : QStringLiteral("0"));
        return;
    }
    case kStimulusOnset: {
        const Stimulus *s = stimulusAt(_stimulusOnsetCounter);
        appendCellText(row, s ? QString::number(s->stimulusOnset(0)) : QStringLiteral("0"));
        return;
    }
    case kTrialData: {
        // Each trialdata column takes the next entry of the trial's list, and columns beyond its
        // end get "0".
        const int n = _trialDataCounter++;
        if (n >= trial->trialData().size()) {
            appendCellText(row, QStringLiteral("0"));
            return;
        }
        const QString &name = trial->trialData().at(n);
        const Script *script = Script::current();
        // An entry that names a stimulus, or another element with a current item number, gives
        // that number. Any other text is written as it stands.
        Element *element = script ? script->findStimulus(name) : nullptr;
        ScriptValue number;
        if (const auto *stimulus = dynamic_cast<const Stimulus *>(element))
            appendCellText(row, QString::number(stimulus->currentItemNumber()));
        else if (element && element->getProperty(PROP_CURRENTITEMNUMBER, number, -1))
            appendCellText(row, number.toString());
        else
            appendCellText(row, name);
        return;
    }
    // Reached only when the expression for these keywords did not parse, as otherwise their kind
    // is -1.
    case kInWindow:
    case kWindowCenter:
        appendCellText(row, QString());
        return;
    default:
        // Keywords that do not depend on the trial, such as build or memory, are shared with rows
        // that have none.
        appendScriptCell(row, kind, entry, false);
        return;
    }
}

// Fills cells from the script alone. Without a script the texts are empty and the block number is
// 0, so the row keeps its shape.
void DataManager::appendScriptCell(QStringList &row, int kind, const QString &entry, bool abortResponse)
{
    const Script *script = Script::current();
    switch (kind) {
    case kBuild: appendCellText(row, applicationVersion()); return;
    case kBlockNum: appendCellNumber(row, script ? script->currentBlockNumber() : 0); return;
    case kBlockCode: {
        const PropertyBag *block = script ? script->currentBlock() : nullptr;
        appendCellText(row, block ? block->name() : QString());
        return;
    }
    case kMemory: appendCellNumber(row, Computer::instance()->memory()); return;
    case kString: appendCellText(row, entry); return;
    // Date, time, group, subject and session come here only if their expressions did not parse.
    case kDate: appendCellText(row, scriptText(script, PROP_STARTDATE)); return;
    case kTime: appendCellText(row, scriptText(script, PROP_STARTTIME)); return;
    case kGroup: appendCellText(row, script ? script->groupId() : QString()); return;
    case kSubject: appendCellText(row, script ? script->subjectId() : QString()); return;
    case kSession: appendCellText(row, script ? script->sessionId() : QString()); return;
    case kResponse:
    case kResponseText:
        if (abortResponse) {
            appendCellText(row, script ? script->abortRequestText() : QStringLiteral("0"));
            return;
        }
        appendCellText(row, QString());
        return;
    default:  // the trial keywords and the expression-only ones
        appendCellText(row, QString());
        return;
    }
}

void DataManager::writeAuditLines()
{
    // With no file to take them the lines are dropped, or the list would grow through the whole
    // run.
    if (!_auditFile) {
        _auditLines.clear();
        return;
    }
    for (const QString &line : qAsConst(_auditLines))
        _auditFile->write(line + QLatin1String("\r\n"), true);
    _auditLines.clear();
}

bool DataManager::hasData() const { return _dataFile && _dataFile->hasData(); }

QString DataManager::dataFileBaseName() const { return _dataFile ? _dataFile->baseName() : QString(); }

// Closes the trial data first, then the summaries, the streams and the eye tracker. Only a stream
// that fails to close gives false, and it ends the sequence there. nextStep runs before each file
// after the first.
bool closeRunDataFiles(Script &script, bool withRows, const std::function<void()> &nextStep)
{
    const auto step = [&nextStep] {
        // Calling an empty std::function would throw, so callers may leave nextStep out.
        if (nextStep)
            nextStep();
    };
    if (DataManager *data = script.dataElement())
        data->closeFile();
    if (withRows) {
        // Declaration order, so that the files are finished in the order the script names them.
        const QList<Element *> elements = script.ownedElements();
        for (Element *element : elements) {
            if (element->type() != IT_SUMMARYDATA)
                continue;
            if (auto *summary = dynamic_cast<DataBase *>(element)) {
                step();
                // A summary gets its row here, at the end of the run, so it must be prepared
                // before the row and closed after it.
                summary->prepare();
                summary->writeRow();
                summary->closeFile();
            }
        }
        // A second pass puts all streams after all summaries. Their rows were written during the
        // run, so closing is all that is left.
        for (Element *element : elements) {
            if (element->type() != IT_DATASTREAM)
                continue;
            if (auto *stream = dynamic_cast<DataBase *>(element)) {
                step();
                if (!stream->closeFile())
                    return false;
            }
        }
    }
    EyeTrackerEngine *tracker = script.eyeTrackerElement();
    // The tracker is null when the script has none or when its element is not an EyeTrackerEngine.
    // One that recorded nothing is skipped, without a step.
    if (tracker && tracker->hasData()) {
        step();
        tracker->closeFile();
    }
    return true;
}

} // namespace zentrel
