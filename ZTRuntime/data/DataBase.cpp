/*
 * Turns an element's attributes into rows of a delimited data file. Parsing stores the settings
 * and then opens the DataFile, which takes the encryption and file settings as they stand at that
 * moment. The first row that passes the filters triggers prepare, which builds one expression per
 * column and writes the header; writeRow then evaluates the expressions, cleans the cells and
 * hands the joined line to the DataFile. Columns, labels and column expressions belong together by
 * index, so a step that changes one list has to keep the others aligned. closeFile flushes and
 * drops the prepared state, so a later row prepares afresh.
 */
#include "data/DataBase.h"

#include "model/AttributeSyntax.h"
#include "data/DataFile.h"
#include "flow/Event.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "flow/Trial.h"
#include "script/Util.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"


namespace zentrel {

const char *const dataColumnKeywords[28] = {
    "blockcode", "blocknum", "blocktimeout", "build", "correct", "date", "group",
    "inwindow", "latency", "memory", "posttrialpause", "pretrialpause", "response", "responsetext",
    "session", "stimulus", "stimulusitem", "stimulusnumber", "stimulusonset", "string", "subject",
    "time", "trialcode", "trialdata", "trialduration", "trialnum", "trialtimeout", "windowcenter",
};

// A negative result means the entry is no data column keyword; columnLabels relies on that.
int dataColumnKind(const QString &entry) { return findKeywordIndex(entry, dataColumnKeywords, 28); }

namespace {

const char *const kLabelPrefixes[] = {"expressions.", "values.", "script.", "parameters."};

// Sets the Script's message context for the reports of one step and clears it afterwards.
class ContextScope
{
public:
    ContextScope(Element *element, const QString &attribute) : _script(Script::current())
    {
        if (_script) {
            _script->setCurrentElement(element);
            _script->setCurrentAttributeName(attribute);
        }
    }
    ~ContextScope()
    {
        // The Script is touched again only while it is still the current one, so a pointer to one
        // replaced within the scope is not used.
        if (_script && _script == Script::current()) {
            _script->setCurrentElement(nullptr);
            _script->setCurrentAttributeName(QString());
        }
    }

private:
    Script *_script;
};

} // namespace

DataBase::DataBase(int type, const QString &name) : Element(type, name) {}

DataBase::~DataBase() = default;

bool DataBase::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_ENCRYPT: value = _encryptSetting == 1; return true;
    case PROP_ENCRYPTIONKEY: value = _defaultEncryptionKey ? QString() : _encryptionKey; return true;
    case PROP_FILE: value = _fileSetting; return true;
    case PROP_FILENAME: value = dataFileName(); return true;
    case PROP_FULLPATH: value = dataFilePath(); return true;
    case PROP_PASSWORD: value = _password; return true;
    case PROP_RECORDDATA: value = _recordData; return true;
    case PROP_USERID: value = _userId; return true;
    default: return Element::getProperty(propertyId, value, index);
    }
}

// File and encryption settings are not handled here but passed to Element; the DataFile has
// already been created from them by the end of parse.
bool DataBase::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_PASSWORD: _password = value.toString(); return true;
    case PROP_RECORDDATA: _recordData = value.toBool(); return true;
    case PROP_USERID: _userId = value.toString(); return true;
    default: return Element::setProperty(propertyId, value, index);
    }
}

void DataBase::parse()
{
    Element::parse();
    // Has to follow the attributes, since it reads the file, encrypt and separatefiles settings.
    // The result can be dropped because openDataFile reports a refusal itself and remembers it.
    openDataFile();
}

bool DataBase::isBaseAttribute(int attributeId)
{
    switch (attributeId) {
    case MEM_COLUMNS: case MEM_LABELS: case MEM_FILE: case MEM_FILTER: case MEM_ENCRYPT:
    case MEM_SEPARATEFILES: case MEM_PASSWORD: case MEM_USERID: case MEM_FORMAT: case MEM_HEADER:
        return true;
    default:
        return false;
    }
}

// Accepts true and false in any letter case. On other input it reports the word, leaves the value
// untouched and returns false; text after a valid word is left to checkValueRest and does not
// change the result.
bool DataBase::parseBool(const QString &text, bool &value)
{
    QString token;
    const int end = nextToken(text, 0, token);
    const QString word = token.toLower();
    if (word == QLatin1String("true"))
        value = true;
    else if (word == QLatin1String("false"))
        value = false;
    else {
        reportScriptError(ErrNotValidSetting, token.isEmpty() ? trimBlanks(text) : token);
        return false;
    }
    checkValueRest(this, text, end, -1);
    return true;
}

bool DataBase::parseQuoted(const QString &text, QString &value)
{
    const int end = readQuotedString(text, 0, value);
    if (end < 0)
        return false;
    checkValueRest(this, text, end, -1);
    return true;
}

bool DataBase::setAttribute(const AttributeCommand &command)
{
    const QString &text = command.value;
    switch (command.id) {
    case MEM_COLUMNS:
        // The list replaces the columns; their expressions are built again on prepare.
        _columns.clear();
        _columnExpressions.clear();
        if (!parseColumnsAttribute(text, _columns))
            return false;
        // Keeps clearColumns from emptying the list when prepare runs.
        _columnsSet = true;
        return true;
    case MEM_LABELS: {
        QStringList labels;
        if (!parseLabelsAttribute(text, labels, _writeHeader))
            return false;
        // true and false leave the list empty; only a list of labels replaces the labels.
        if (!labels.isEmpty())
            _labels = labels;
        return true;
    }
    case MEM_FILE:
        return parseQuoted(text, _fileSetting);
    case MEM_FILTER:
        return parseExpressionAttribute(_filters, text);
    case MEM_ENCRYPT: {
        // The setting is -1 while unset, then 0 or 1. A failed parse that still changed the switch
        // is applied before false is returned: from -1, a switch turned on with an empty key ends
        // as 0.
        const bool wasOn = _encryptSetting == 1;
        bool on = wasOn;
        const bool ok = parseEncryptAttribute(text, on, _encryptionKey);
        if (!ok && on == wasOn)
            return false;  // a refused value leaves the setting as it was, unset included
        // An empty pass phrase encrypts nothing (the rows would be lost), so the file stays in clear.
        _encryptSetting = on && !_encryptionKey.isEmpty() ? 1 : 0;
        // A script that spells out the default phrase itself also counts as using the default, so
        // the encryptionkey property reads as empty.
        _defaultEncryptionKey = _encryptSetting == 1 && _encryptionKey == defaultEncryptionPassPhrase();
        return ok;
    }
    case MEM_SEPARATEFILES: {
        bool on = true;
        if (!parseBool(text, on))
            return false;
        // Left unset, the value stays -1, which isSeparateFiles treats as on.
        _separateFilesSetting = on ? 1 : 0;
        return true;
    }
    case MEM_PASSWORD:
        return parseQuoted(text, _password);
    case MEM_USERID:
        return parseQuoted(text, _userId);
    case MEM_FORMAT:
    case MEM_HEADER:
        reportScriptWarning(ErrObsoleteCommand, command.name);
        return true;
    default:
        return Element::setAttribute(command);
    }
}

void DataBase::validate()
{
    Element::validate();
    // Without a labels attribute the labels come from the columns, so the counts agree.
    if (_labels.isEmpty()) {
        columnLabels(_columns, _labels);
        return;
    }
    // On a mismatch writeHeader still works by index: three columns with two labels give an empty
    // third header cell, and surplus labels are not written.
    if (_labels.size() != _columns.size()) {
        ContextScope context(this, QStringLiteral("labels"));
        reportErrorText(QStringLiteral("The number of column labels (%1) does not match the number of columns (%2).")
                            .arg(_labels.size())
                            .arg(_columns.size()));
    }
}

bool DataBase::closeFile()
{
    if (!_prepared)
        return true;
    // A failed flush leaves the element prepared, so a later call tries the flush again. The
    // DataFile object is kept either way.
    if (_dataFile && !_dataFile->flush())
        return false;
    _prepared = false;
    return true;
}

QString DataBase::fileExtension() const
{
    // With no current script the non-legacy extensions apply.
    const Script *script = Script::current();
    const bool encrypted = _encryptSetting == 1;
    if (script && script->isLegacyScriptFile())
        return encrypted ? QStringLiteral("zen") : QStringLiteral("dat");
    return encrypted ? QStringLiteral("ztdatc") : QStringLiteral("ztdat");
}

bool DataBase::prepare()
{
    // While recording is off this succeeds without marking the element prepared, so switching
    // recorddata on later still builds the columns and header at the next row.
    if (_prepared || !isRecording())
        return true;
    clearColumns();
    // Built afresh each time, so a second prepare does not add the columns twice.
    _columnExpressions.clear();
    for (const QString &entry : qAsConst(_columns))
        addColumn(entry);
    // The header needs the open file, as its existing size decides whether one is written. On
    // failure the element stays unprepared.
    if (!openDataFile())
        return false;
    writeHeader();
    _prepared = true;
    return true;
}

void DataBase::writeRow()
{
    if (!isRecording() || !passesFilters())
        return;
    Script *script = Script::current();
    // Marks the Script as recording while the columns are evaluated. Both branches below reach the
    // reset at the end; an early return between them would leave the flag set.
    if (script)
        script->setRecordingData(true);
    if (!prepare()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("prepare()")), __LINE__, __FILE__);
    } else {
        QStringList row;
        for (int i = 0; i < _columns.size(); ++i) {
            // addColumn is virtual, so there may be fewer expressions than columns. A column
            // without a usable expression still gets an empty cell, which keeps later cells under
            // their own headers.
            ScriptExpression *expression = i < _columnExpressions.size() ? &_columnExpressions[i] : nullptr;
            if (!expression || expression->isEmpty()) {
                raiseError(ErrInvalidExpression, _columns.at(i));
                appendCellText(row, QString());
            } else {
                appendCellValue(row, expression->evaluate(), _columns.at(i));
            }
        }
        QString line;
        joinRow(row, line);
        if (_dataFile)
            _dataFile->write(line, true);
    }
    if (script)
        script->setRecordingData(false);
}

void DataBase::addColumn(const QString &entry)
{
    ScriptExpression expression;
    expression.parse(this, entry);
    // Appended even when the entry did not parse, so the indexes still match the columns; writeRow
    // reports an empty expression.
    _columnExpressions << expression;
}

void DataBase::clearColumns()
{
    // Columns from the attribute survive. Otherwise the lists are emptied once, and the flag set
    // below protects whatever is added afterwards.
    if (_columnsSet)
        return;
    _columns.clear();
    _labels.clear();
    _columnExpressions.clear();
    _columnsSet = true;
}

void DataBase::appendCell(QStringList &row, const QString &entry, const QString &value)
{
    Q_UNUSED(entry)
    appendCellText(row, value);
}

void DataBase::writeHeader()
{
    // A file that already has content gets no second header, so new rows simply follow the old
    // ones.
    if (!isRecording() || !_dataFile || !_writeHeader || _dataFile->existingSize() != 0)
        return;
    QStringList row;
    for (int i = 0; i < _columns.size(); ++i)
        appendCell(row, _columns.at(i), _labels.value(i));
    QString line;
    joinRow(row, line);
    _dataFile->write(line, false);
}

void DataBase::columnLabels(const QStringList &entries, QStringList &labels) const
{
    labels.clear();
    for (const QString &entry : entries) {
        QString label = entry;
        if (dataColumnKind(entry) < 0) {
            for (const char *prefix : kLabelPrefixes) {
                const QLatin1String p(prefix);
                // Matching ignores case and cuts one prefix at most: "Values.score" becomes
                // "score", while "trialcode" stays as it is.
                if (entry.startsWith(p, Qt::CaseInsensitive)) {
                    label = entry.mid(p.size());
                    break;
                }
            }
        }
        labels << label;
    }
}

// Called from parse and again from prepare; the second call finds the file open and returns at
// once. A refusal is final and is reported once, not for each row.
bool DataBase::openDataFile()
{
    if (_dataFileRefused)
        return false;
    if (_dataFile)
        return true;
    _dataFile = std::make_unique<DataFile>(this, _encryptSetting == 1, _encryptionKey, isSeparateFiles(), false);
    if (_dataFile->open(_fileSetting, fileNameTag(), fileCategory(), QString()))
        return true;
    // A refused name may be another element's file: this element never writes to it.
    _dataFile.reset();
    _dataFileRefused = true;
    ContextScope context(this, QStringLiteral("file"));
    reportScriptError(ErrDataFileInaccessible, _fileSetting);
    return false;
}

QString dataCellText(const QString &text, const QString &separator)
{
    QString cell = text;
    // The pair goes first, so that "a\r\nb" becomes "a b" with one blank instead of two.
    cell.replace(QLatin1String("\r\n"), QLatin1String(" "));
    cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Replacing an empty string would insert a blank around every character.
    if (!separator.isEmpty())
        cell.replace(separator, QLatin1String(" "));
    return cell;
}

void DataBase::appendCellText(QStringList &row, const QString &text) const { row << dataCellText(text, _separator); }

void DataBase::appendCellValue(QStringList &row, const ScriptValue &value, const QString &entry) const
{
    const ScriptValue &v = value.followed();
    const auto decimals = _columnDecimals.constFind(entry);
    // Fixed decimals apply only to real values whose column entry is in the table, spelled exactly
    // alike; integers and text keep their plain form.
    if (v.kind() == SV_REAL && decimals != _columnDecimals.constEnd())
        appendCellText(row, formatFixedLocaleNumber(v.toDouble(), decimals.value()));
    else
        appendCellText(row, v.toString());
}

// Digits and a minus sign contain no line break or tab, so the cell skips the cleaning. The number
// is written without digit grouping.
void DataBase::appendCellNumber(QStringList &row, qint64 number) const { row << QString::number(number); }

// Filters combine as a logical and: evaluation stops at the first false one, and an empty list
// lets the row through.
bool DataBase::passesFilters()
{
    for (ScriptExpression &filter : _filters) {
        if (!filter.evaluate().toBool())
            return false;
    }
    return true;
}

void DataBase::joinRow(const QStringList &row, QString &line) const
{
    line = row.join(_separator);
    // The line end is the same on every platform: cells a and b give "a\tb\r\n" with the default
    // separator.
    line += QLatin1String("\r\n");
}

bool DataBase::isRecordingTrial(const Trial *trial) const
{
    if (!isRecording())
        return false;
    const Script *script = Script::current();
    // Checked before the trial, so during an abort the answer is true even for a null trial or one
    // that records nothing.
    if (script && script->isAbortRequested())
        return true;
    if (!trial || !trial->recordsData())
        return false;
    const Event *parent = trial->parentEvent();
    if (parent && !parent->recordsData())
        return false;
    // Recording can be switched off by the trial, its parent or its grandparent; a missing
    // ancestor does not object.
    const Event *grandparent = parent ? parent->parentEvent() : nullptr;
    return !grandparent || grandparent->recordsData();
}

// Empty while there is no DataFile, that is before parse has opened it or after a refusal.
QString DataBase::dataFileName() const { return _dataFile ? _dataFile->fileName() : QString(); }

QString DataBase::dataFilePath() const { return _dataFile ? _dataFile->path() : QString(); }

} // namespace zentrel
