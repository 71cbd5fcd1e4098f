// The base of every element that records data into a file of its own (data, summarydata,
// datastream, eyetracker): the shared settings, the column expressions and header labels, and
// the rows and header written through its DataFile.
#pragma once

#include "model/Element.h"
#include "values/ScriptExpression.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace zentrel {

class DataFile;
class Trial;

class DataBase : public Element
{
public:
    DataBase(int type, const QString &name);
    ~DataBase() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    // Applies the attributes, then names the data file.
    void parse() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;

    virtual bool closeFile();
    virtual QString fileExtension() const;
    virtual bool prepare();
    virtual void writeRow();
    virtual void addColumn(const QString &entry);
    virtual void clearColumns();
    virtual QString fileNameTag() const { return QString(); }
    virtual QString fileCategory() const { return QString(); }
    virtual void appendCell(QStringList &row, const QString &entry, const QString &value);
    virtual void writeHeader();
    virtual bool isRecording() const { return _recordData; }
    // The default labels: a data column keyword is its own label; "expressions.", "values.",
    // "script." and "parameters." are cut off the front.
    virtual void columnLabels(const QStringList &entries, QStringList &labels) const;

    bool openDataFile();
    // Line breaks and tabs inside the text become one space each.
    void appendCellText(QStringList &row, const QString &text) const;
    void appendCellValue(QStringList &row, const ScriptValue &value, const QString &entry) const;
    void appendCellNumber(QStringList &row, qint64 number) const;
    bool passesFilters();
    void joinRow(const QStringList &row, QString &line) const;
    bool isRecordingTrial(const Trial *trial) const;
    bool isEncryptOn() const { return _encryptSetting == 1; }
    // The pass phrase of an encrypted file; never shown or logged.
    const QString &passPhrase() const { return _encryptionKey; }
    bool isSeparateFiles() const { return _separateFilesSetting != 0; }

    DataFile *dataFile() const { return _dataFile.get(); }
    QString dataFileName() const;
    QString dataFilePath() const;
    const QStringList &columns() const { return _columns; }
    const QStringList &labels() const { return _labels; }
    QString fileSetting() const { return _fileSetting; }
    bool isPrepared() const { return _prepared; }

protected:
    // Whether the attribute is one this base reads (also when its value was refused).
    static bool isBaseAttribute(int attributeId);
    bool parseBool(const QString &text, bool &value);
    bool parseQuoted(const QString &text, QString &value);

    std::unique_ptr<DataFile> _dataFile;
    QString _fileSetting;
    QStringList _columns;
    QStringList _labels;
    QList<ScriptExpression> _columnExpressions;
    QString _separator = QStringLiteral("\t");
    bool _columnsSet = false;
    int _encryptSetting = -1;
    int _separateFilesSetting = -1;
    QString _encryptionKey;
    bool _prepared = false;
    QList<ScriptExpression> _filters;
    QHash<QString, int> _columnDecimals;
    bool _writeHeader = true;
    bool _recordData = true;
    QString _userId;
    QString _password;
    // /encrypt = true without a pass phrase: the built-in default is in force and never shown.
    bool _defaultEncryptionKey = false;
    // The file could not be named: nothing is ever written through it.
    bool _dataFileRefused = false;
};

// A cell of a data file: "\r\n", "\n", a lone "\r" (which readers take for a line end) and the
// separator each become one blank.
QString dataCellText(const QString &text, const QString &separator);

// The 28 data column keywords in alphabetical order; a keyword's index is its column kind.
extern const char *const dataColumnKeywords[28];
int dataColumnKind(const QString &entry);

} // namespace zentrel
