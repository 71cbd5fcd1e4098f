// The data elements on real files: default and chosen columns with their labels, keyword cells of
// trial rows and rows outside trials, filters, recording switches, encryption, appending, the
// audit file, stream sampling on a pinned clock and the summary row at the end of a run.
#include "data/DataBase.h"
#include "data/DataFile.h"
#include "data/DataManager.h"
#include "data/DataStream.h"
#include "data/Encryption.h"
#include "app/Environment.h"
#include "flow/Event.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "stimuli/Stimulus.h"
#include "data/SummaryData.h"
#include "flow/Trial.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"

#include "support/NotificationRecorder.h"
#include "support/PinnedClock.h"
#include "support/RecordingElement.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace zentrel;

// Compares as std::string so that a failure prints readable text; either argument may be anything
// a QString can be built from.
#define EXPECT_TEXT(a, b) EXPECT_EQ(QString(a).toStdString(), QString(b).toStdString())

namespace {

// A missing file and an empty one both give empty bytes, so a test that needs a file to be absent
// has to ask QFileInfo::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList linesOf(const QByteArray &bytes)
{
    // Only CRLF ends a line. "a\r\nb\r\n" splits into "a", "b" and an empty tail, and just that
    // tail is dropped, so blank lines inside the file stay in the list. Empty bytes give an empty
    // list.
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Stands for a stimulus that has already been shown: number, item and onset are fixed at
// construction, so the three stimulus cells of a row are known without any output taking place.
class TestStimulus : public Stimulus
{
public:
    TestStimulus(int number, const QString &item, qint64 onset)
        : Stimulus(IT_TEXT, QStringLiteral("s%1").arg(number)), _item(item)
    {
        _currentItemNumber = number;
        _onsets << onset;
    }
    void applyDefaults() override {}
    bool startOutput() override { return true; }
    bool currentItem(QString &text) const override
    {
        text = _item;
        return true;
    }

private:
    QString _item;
};

// Applies the attribute body and the element's parse as the build does.
template <typename T>
T *parsed(T *element, const QString &body)
{
    // An empty body skips the attribute step, which leaves the element with its default settings;
    // the range passed otherwise spans the whole text.
    if (!body.isEmpty())
        element->parseAttributeText(body, 0, body.size());
    element->parse();
    // Hands the same pointer back, so a test can create, parse and keep an element in one
    // expression.
    return element;
}

// Gives each test a temporary directory and a script whose path lies in it, which is where the
// data files go. The tests keep one order: newScript(), parsed() elements, setDataElement(),
// run(), the recording calls, then closeRunDataFiles() before a file is read.
class DataElementsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        ASSERT_TRUE(_dir.isValid());
    }

    // A Script whose run has begun: path and ids are set; the empty text builds nothing, so the
    // elements come from each test and belong to it. It stays in its build until run() is called.
    std::unique_ptr<Script> newScript(const QString &subject = QStringLiteral("7"))
    {
        auto script = std::make_unique<Script>();
        const QString path = _dir.filePath(QStringLiteral("study.ztx"));
        script->setScriptPath(path);
        script->buildAndFetch(path, QString(), QStringLiteral("g1"), subject, QStringLiteral("s1"), QString());
        // The build state is switched on again after buildAndFetch(), so the elements a test
        // parses next are still made during a build.
        script->setBuilding(true);
        return script;
    }
    static void run(Script &script) { script.setBuilding(false); }

    // Gives the name of a file that belongs to one run: tag "raw" and subject "7" make
    // data/study_raw_7_<start time>.ztdat. The subject goes in unchanged. With separate files off
    // the name has neither subject nor start time, so those tests ask the element for its path.
    QString dataPath(const Script &script, const QString &tag, const QString &folder = QStringLiteral("data"),
                     const QString &ext = QStringLiteral("ztdat")) const
    {
        return _dir.filePath(QStringLiteral("%1/study_%2_%3_%4.%5")
                                 .arg(folder, tag, script.subjectId(), script.startTimeText(), ext));
    }

    // A block b1 with trial t1 presenting the given stimuli, numbered block 1, trial n.
    Trial *newTrial(const QString &name, const QList<Stimulus *> &stimuli, Event *block, int trialNumber)
    {
        // The block may be null for a trial without a parent event; the block number is 1 even
        // then.
        auto *trial = new Trial(name);
        trial->setFrameStimuli(stimuli);
        trial->setParentEvent(block);
        trial->setRunNumbers(1, trialNumber);
        return trial;
    }

    // Removes the directory and all data files in it when the fixture is destroyed.
    QTemporaryDir _dir;
};

} // namespace

TEST_F(DataElementsTest, DefaultColumnsCountStimuliOfTheLargestTrial)
{
    auto script = newScript();
    TestStimulus a(1, QStringLiteral("plus"), 1500), b(2, QStringLiteral("x"), 1600), c(3, QStringLiteral("y"), 1700);
    auto *block = new Event(IT_BLOCK, QStringLiteral("b1"));
    // One trial has three stimuli and the other has one, so the header must carry three groups of
    // stimulus columns and the smaller trial's row must be filled up to the same width.
    Trial *big = newTrial(QStringLiteral("big"), {&a, &b, &c}, block, 1);
    Trial *small = newTrial(QStringLiteral("small"), {&b}, block, 2);
    auto *data = parsed(new DataManager(), QString());
    script->setDataElement(data);
    run(*script);

    // The four values land in the row as pretrialpause 100, posttrialpause 200, trialduration 1234
    // and trialtimeout 5000. The response call below gives response 57, correct 1 and latency 432;
    // its second text has no default column.
    big->setTimes(100, 200, 1234, 5000);
    big->setResponse(QStringLiteral("57"), QStringLiteral("a"), true, 432);
    data->recordTrialData(big);
    // A trial code takes the place of the trial's name: this row reads "code2", while the row of
    // the trial without a code reads "big".
    small->setTrialCode(QStringLiteral("code2"));
    small->setResponse(QStringLiteral("0"), QString(), false, 5000);
    data->recordTrialData(small);
    closeRunDataFiles(*script);

    const QStringList lines = linesOf(readFile(dataPath(*script, QStringLiteral("raw"))));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TEXT(lines[0], QStringLiteral("date\ttime\tgroup\tsubject\tsession\tbuild\tblocknum\ttrialnum\tblockcode\t"
                                         "trialcode\tpretrialpause\tposttrialpause\ttrialduration\ttrialtimeout\t"
                                         "response\tcorrect\tlatency\tstimulusnumber1\tstimulusitem1\tstimulusonset1\t"
                                         "stimulusnumber2\tstimulusitem2\tstimulusonset2\tstimulusnumber3\t"
                                         "stimulusitem3\tstimulusonset3"));
    // The start date and time depend on when the test runs, so the expected cells are taken from
    // the script and not written out.
    ScriptValue date, time;
    script->getProperty(PROP_STARTDATE, date, -1);
    script->getProperty(PROP_STARTTIME, time, -1);
    const QString lead = QStringList{date.toString(), time.toString(), QStringLiteral("g1"), QStringLiteral("7"),
                                     QStringLiteral("s1"), applicationVersion()}.join(QLatin1Char('\t'));
    EXPECT_TEXT(lines[1], lead + QStringLiteral("\t1\t1\tb1\tbig\t100\t200\t1234\t5000\t57\t1\t432\t"
                                                "1\tplus\t1500\t2\tx\t1600\t3\ty\t1700"));
    // Stimulus columns past the trial's own stimuli read "0".
    EXPECT_TEXT(lines[2], lead + QStringLiteral("\t1\t2\tb1\tcode2\t0\t0\t0\t0\t0\t0\t5000\t2\tx\t1600\t0\t0\t0\t0\t0\t0"));
}

TEST_F(DataElementsTest, ChosenColumnsTheirLabelsAndCells)
{
    // The subject holds "/" and ":", which are dropped from the file name but have to survive in
    // the subject cell.
    auto script = newScript(QStringLiteral("a/b:c"));
    auto *block = new Event(IT_BLOCK, QStringLiteral("b1"));
    Trial *trial = newTrial(QStringLiteral("t1"), {}, block, 1);
    // Two values for three trialdata columns: repeated columns take the values in turn, and the
    // third, with nothing left, reads "0".
    trial->setTrialData({QStringLiteral("word"), QStringLiteral("other")});
    auto *data = parsed(new DataManager(),
                        QStringLiteral("/columns = [subject, values.score, responsetext, Script.subjectid, "
                                       "trialdata, trialdata, trialdata, string, 42]"));
    script->setDataElement(data);
    run(*script);
    // Labels lose their qualifier, so values.score becomes "score", and repeated ones are still
    // alike here. Only the header line written to the file numbers them, as trialdata1 to
    // trialdata3.
    EXPECT_EQ(data->labels(), (QStringList{QStringLiteral("subject"), QStringLiteral("score"), QStringLiteral("responsetext"),
                                           QStringLiteral("subjectid"), QStringLiteral("trialdata"), QStringLiteral("trialdata"),
                                           QStringLiteral("trialdata"), QStringLiteral("string"), QStringLiteral("42")}));

    // Covers every character that could break a row apart. Each break or tab becomes one space,
    // with CRLF counted as a single break, so the cell reads "a b c d e" and the row keeps its
    // nine cells.
    trial->setResponse(QStringLiteral("r"), QStringLiteral("a\r\nb\tc\nd\re"), true, 1);
    data->recordTrialData(trial);
    closeRunDataFiles(*script);

    // The subject's characters that file names may not hold are left out of the name.
    const QString path = dataPath(*script, QStringLiteral("raw")).replace(QStringLiteral("a/b:c"), QStringLiteral("abc"));
    const QStringList lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), 2) << path.toStdString();
    EXPECT_TEXT(lines[0], QStringLiteral("subject\tscore\tresponsetext\tsubjectid\ttrialdata1\ttrialdata2\ttrialdata3\tstring\t42"));
    const QStringList cells = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), 9);
    EXPECT_TEXT(cells[0], QStringLiteral("a/b:c"));
    EXPECT_TEXT(cells[2], QStringLiteral("a b c d e"));
    EXPECT_TEXT(cells[4], QStringLiteral("word"));
    EXPECT_TEXT(cells[5], QStringLiteral("other"));
    EXPECT_TEXT(cells[6], QStringLiteral("0"));
    // Entries that name no property are written as their own text, the bare word as well as the
    // number.
    EXPECT_TEXT(cells[7], QStringLiteral("string"));
    EXPECT_TEXT(cells[8], QStringLiteral("42"));
}

TEST_F(DataElementsTest, AnEntryThatDoesNotParseWarnsInEveryRow)
{
    auto script = newScript();
    Trial *trial = newTrial(QStringLiteral("t1"), {}, nullptr, 1);
    // The second entry cannot be parsed as an expression, yet it keeps its column: its text
    // becomes the label and its cell stays empty, so a row reads "1", a tab and nothing more.
    auto *data = parsed(new DataManager(), QStringLiteral("/columns = (trialnum, 1+*)"));
    script->setDataElement(data);
    run(*script);
    NotificationRecorder recorder;
    data->recordTrialData(trial);
    data->recordTrialData(trial);
    closeRunDataFiles(*script);
    int warnings = 0;
    for (const NotificationRef &n : recorder.all()) {
        if (n->type() == NotificationType::ScriptWarning && n->code() == 75) {
            ++warnings;
            EXPECT_TEXT(n->text(), QStringLiteral("Invalid expression '1+*'"));
        }
    }
    // Two rows give two warnings, so the message is repeated for each row and not held back after
    // the first.
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(linesOf(readFile(dataPath(*script, QStringLiteral("raw")))),
              (QStringList{QStringLiteral("trialnum\t1+*"), QStringLiteral("1\t"), QStringLiteral("1\t")}));
}

// Each expected message is written as its code, a colon and the text. An empty list means the body
// must be accepted without a message.
TEST_F(DataElementsTest, AttributeMessages)
{
    struct Case {
        const char *body;
        QStringList messages;
    };
    // The accepted bodies show how loose the syntax is: lists may stand in round or square
    // brackets and be split by commas or spaces. Labels are counted against columns, so three
    // labels for four columns are reported while two for two are not.
    const Case cases[] = {
        {"/columns = (a, b, c, d) /labels = (\"x\", \"y\", \"z\")",
         {QStringLiteral("0:The number of column labels (3) does not match the number of columns (4).")}},
        {"/columns = (a, b) /labels = (\"x\", \"y\")", {}},
        // Labels are quoted texts: a bare word among them, or first, is an error.
        {"/columns = (a, b) /labels = (\"x\", y)", {QStringLiteral("4:Missing double quotes.")}},
        {"/columns = (a, b) /labels = (x, \"y\")", {QStringLiteral("5:Missing double quotes before 'x,'.")}},
        {"/columns = [a b] /labels = (\"x\" \"y\")", {}},
        {"/format = \"x\" /header = true",
         {QStringLiteral("26:This command 'format' is obsolete and will be ignored."),
          QStringLiteral("26:This command 'header' is obsolete and will be ignored.")}},
        {"/encrypt = maybe", {QStringLiteral("24:'maybe' is not a valid setting.")}},
        {"/encrypt = true(\"\")", {}},
        {"/encrypt = true()", {QStringLiteral("4:Missing double quotes.")}},
        // Only the first word is quoted: the value may hold the pass phrase, and messages are logged.
        {"/encrypt = secret(\"hunter2\")", {QStringLiteral("24:'secret' is not a valid setting.")}},
        {"/separatefiles = yes", {QStringLiteral("24:'yes' is not a valid setting.")}},
        {"/audit = 1", {QStringLiteral("24:'1' is not a valid setting.")}},
        {"/file = \"http://example.invalid/x.dat\"",
         {QStringLiteral("62:Unable to access the data file at \"http://example.invalid/x.dat\". Verify this is a valid path.")}},
        {"/nosuch = 1", {QStringLiteral("14:nosuch is not a valid attribute.")}},
    };
    for (const Case &c : cases) {
        // A new script for each case, so that the elements of one case do not share a script with
        // those of the next.
        auto script = newScript();
        auto *data = parsed(new DataManager(), QString::fromUtf8(c.body));
        // Compares the whole list, so an extra message or a changed order fails as well as a
        // missing one.
        EXPECT_EQ(messagesOf(*data), c.messages) << c.body << " -> "
                                                 << messagesOf(*data).join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(DataElementsTest, EncryptSettings)
{
    auto script = newScript();
    ScriptValue value;

    auto *byDefault = parsed(new DataManager(), QString());
    EXPECT_FALSE(byDefault->isEncryptOn());
    EXPECT_TRUE(byDefault->isSeparateFiles());

    // Encryption without a pass phrase of its own uses the built-in one, and the file extension
    // changes from .ztdat to .ztdatc.
    auto *builtIn = parsed(new SummaryData(QStringLiteral("s1")), QStringLiteral("/columns = (1) /encrypt = true"));
    EXPECT_TRUE(builtIn->isEncryptOn());
    // The built-in pass phrase is never shown.
    ASSERT_TRUE(builtIn->getProperty(PROP_ENCRYPTIONKEY, value, -1));
    // The property exists and the call succeeds, but its text is empty; the same is expected below
    // when encryption is off, so an empty key alone does not tell the two apart.
    EXPECT_TEXT(value.toString(), QString());
    EXPECT_TRUE(builtIn->dataFileName().endsWith(QStringLiteral(".ztdatc")));

    // A pass phrase given in the script is readable through the property, and the space before the
    // bracket is allowed.
    auto *own = parsed(new SummaryData(QStringLiteral("s2")), QStringLiteral("/columns = (1) /encrypt = true (\"open sesame\")"));
    ASSERT_TRUE(own->getProperty(PROP_ENCRYPTIONKEY, value, -1));
    EXPECT_TEXT(value.toString(), QStringLiteral("open sesame"));
    ASSERT_TRUE(own->getProperty(PROP_ENCRYPT, value, -1));
    EXPECT_TRUE(value.toBool());

    auto *off = parsed(new SummaryData(QStringLiteral("s3")), QStringLiteral("/columns = (1) /encrypt = false"));
    EXPECT_FALSE(off->isEncryptOn());
    ASSERT_TRUE(off->getProperty(PROP_ENCRYPTIONKEY, value, -1));
    EXPECT_TEXT(value.toString(), QString());

    // An empty pass phrase encrypts nothing: the file is written in clear rather than lost.
    auto *empty = parsed(new SummaryData(QStringLiteral("s5")), QStringLiteral("/columns = (1) /encrypt = true(\"\")"));
    EXPECT_FALSE(empty->isEncryptOn());
}

// With separate files off every run appends to one file: one header, rows of both runs; the
// encrypted form decrypts to the same text.
TEST_F(DataElementsTest, RunsAppendToOneFileWithoutASecondHeader)
{
    // Both passes share one directory without mixing their rows, because the encrypted file has an
    // extension of its own.
    for (const bool encrypted : {false, true}) {
        const QString body = QStringLiteral("/columns = (trialnum, response) /separatefiles = false")
                           + (encrypted ? QStringLiteral(" /encrypt = true(\"pw\")") : QString());
        QString path;
        // Each run has its own script and element, so nothing but the file on disk connects them.
        // The run index serves as trial number and as response text, which shows in the result
        // which run wrote which row.
        for (int runIndex = 1; runIndex <= 2; ++runIndex) {
            auto script = newScript();
            Trial *trial = newTrial(QStringLiteral("t1"), {}, nullptr, runIndex);
            auto *data = parsed(new DataManager(), body);
            script->setDataElement(data);
            run(*script);
            trial->setResponse(QStringLiteral("run%1").arg(runIndex), QString(), true, 1);
            data->recordTrialData(trial);
            closeRunDataFiles(*script);
            // Asked of the element because this name has no subject or start time in it, unlike
            // the one dataPath() builds.
            path = data->dataFilePath();
            EXPECT_TEXT(QFileInfo(path).fileName(), encrypted ? QStringLiteral("study_raw.ztdatc") : QStringLiteral("study_raw.ztdat"));
        }
        QByteArray text = readFile(path);
        if (encrypted) {
            // The file holds the bytes of both runs, and one call with one pass phrase must give
            // back the joined text. The input is a copy because the result is written to the same
            // variable.
            ASSERT_TRUE(decryptRc4(QByteArray(text), latin1PassPhrase(QStringLiteral("pw")), text));
        }
        EXPECT_EQ(text, QByteArray("trialnum\tresponse\r\n1\trun1\r\n2\trun2\r\n")) << (encrypted ? "encrypted" : "plain");
    }
}

TEST_F(DataElementsTest, RecordingSwitchesFiltersAndAborts)
{
    // Every row filtered out: no file at all.
    {
        auto script = newScript();
        Trial *trial = newTrial(QStringLiteral("t1"), {}, nullptr, 1);
        auto *data = parsed(new DataManager(), QStringLiteral("/columns = (trialnum) /filter = [0]"));
        script->setDataElement(data);
        run(*script);
        data->recordTrialData(trial);
        closeRunDataFiles(*script);
        EXPECT_FALSE(data->hasData());
        EXPECT_FALSE(QFileInfo::exists(data->dataFilePath()));
        // Not even the folder may exist, so a run whose rows are all filtered out leaves nothing
        // on disk.
        EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("data"))));
    }
    // recorddata off on the element, the trial or its block; the abort request overrides the
    // events' settings; /labels = false drops the header.
    auto script = newScript();
    auto *block = new Event(IT_BLOCK, QStringLiteral("b1"));
    Trial *trial = newTrial(QStringLiteral("t1"), {}, block, 1);
    auto *data = parsed(new DataManager(), QStringLiteral("/columns = (trialnum, response) /labels = false /filter = [1]"));
    script->setDataElement(data);
    run(*script);
    trial->setResponse(QStringLiteral("r1"), QString(), true, 1);
    data->recordTrialData(trial);
    // Only the block is switched off; the trial's own setting is untouched, and its row is still
    // left out.
    block->setRecordsData(false);
    trial->setResponse(QStringLiteral("skipped"), QString(), true, 1);
    data->recordTrialData(trial);
    // With the abort request pending the next row is written although the block is still switched
    // off.
    script->setAbortScript(true);
    trial->setResponse(QStringLiteral("aborted"), QString(), true, 1);
    data->recordTrialData(trial);
    // A row outside trials names the pending abort request.
    data->recordData();
    script->setAbortScript(false);
    // With the request withdrawn, the response cell of a row outside trials falls back to "0"; the
    // trial number is empty in both such rows.
    data->recordData();
    // Switches off the element itself, so the call after it adds no line.
    ASSERT_TRUE(data->setPropertyByName(QStringLiteral("recorddata"), ScriptValue(0)));
    data->recordData();
    closeRunDataFiles(*script);
    // Six recording calls leave four lines: the one under the switched-off block and the last one
    // are missing, and no header comes first.
    EXPECT_EQ(linesOf(readFile(data->dataFilePath())),
              (QStringList{QStringLiteral("1\tr1"), QStringLiteral("1\taborted"), QStringLiteral("\tCtrl+'Q'"),
                           QStringLiteral("\t0")}));
}

TEST_F(DataElementsTest, AuditLinesPrecedeTheirRow)
{
    // Pinned before the script is created, so the times in the audit file come only from the
    // advances below. The clock counts nanoseconds: 5000000 is 5 ms.
    PinnedClock clock;
    auto script = newScript();
    Trial *trial = newTrial(QStringLiteral("t1"), {}, nullptr, 1);
    auto *other = new Trial(QStringLiteral("t2"));
    auto *data = parsed(new DataManager(), QStringLiteral("/columns = (trialnum) /audit = true"));
    script->setDataElement(data);
    run(*script);
    ASSERT_TRUE(data->recordsAudit());
    clock.advance(5000000);
    trial->recordAudit();
    // The steps add up to 5, 7 and 8 ms, which are the times expected in the audit file. Two audit
    // lines come before the first row and one before the second.
    clock.advance(2000000);
    other->recordAudit();
    data->recordTrialData(trial);
    clock.advance(1000000);
    other->recordAudit();
    data->recordTrialData(trial);
    // Lines are held back until a row is recorded and leave the buffer with it, so nothing waits
    // after the last row.
    EXPECT_TRUE(data->auditLines().isEmpty());
    closeRunDataFiles(*script);
    // The audit file goes to a folder of its own with the extension "log"; the data file gets only
    // the rows.
    const QString auditPath = dataPath(*script, QStringLiteral("audit"), QStringLiteral("audit"), QStringLiteral("log"));
    EXPECT_EQ(readFile(auditPath), QByteArray("trial.t1 5\r\ntrial.t2 7\r\ntrial.t2 8\r\n")) << auditPath.toStdString();
    EXPECT_EQ(linesOf(readFile(data->dataFilePath())), (QStringList{QStringLiteral("trialnum"), QStringLiteral("1"), QStringLiteral("1")}));
}

TEST_F(DataElementsTest, StreamSamplesOnAGridAndCatchesUp)
{
    PinnedClock clock;
    auto script = newScript();
    auto *block = new Event(IT_BLOCK, QStringLiteral("b1"));
    Trial *trial = newTrial(QStringLiteral("t1"), {}, block, 3);
    // At frequency 10 a sample is due every 100 ms. The stream takes the encrypt setting without a
    // message but does not encrypt, as the check below and the plain file at the end show.
    auto *stream = parsed(new DataStream(QStringLiteral("s")),
                          QStringLiteral("/columns = (trialnum, response) /frequency = 10 /audit = true /encrypt = true"));
    EXPECT_TRUE(messagesOf(*stream).isEmpty()) << messagesOf(*stream).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(stream->frequency(), 10);
    EXPECT_FALSE(stream->isEncryptOn());
    // The stream hangs on the block, and the trial's start and stop calls reach it from there.
    block->addDataStream(stream);
    run(*script);
    script->setCurrentTrial(trial, 3);
    const qint64 ms = 1000000;  // clock ticks are ns

    EXPECT_FALSE(stream->update());  // not started
    clock.advance(10 * ms);
    trial->startDataStreams();
    EXPECT_TRUE(stream->isStarted());
    clock.advance(3 * ms);
    trial->setResponse(QStringLiteral("a"), QString(), true, 1);
    // The first sample comes at 13 ms, 3 ms after the start, and becomes the origin: samples are
    // then due at 113 ms, 213 ms and so on. Elapsed time counts from this sample, so it is 0 here.
    EXPECT_TRUE(stream->update());  // the first update samples and fixes the grid
    ScriptValue elapsed;
    ASSERT_TRUE(stream->getProperty(PROP_ELAPSEDTIME, elapsed, -1));
    EXPECT_EQ(elapsed.toDouble(), 0.0);
    clock.advance(60 * ms);
    // Only 60 ms have passed since the first sample and the next is due at 100, so nothing is
    // taken.
    EXPECT_FALSE(stream->update());
    trial->startDataStreams();  // already started: the grid stays
    clock.advance(45 * ms);      // 105 ms after the first sample
    trial->setResponse(QStringLiteral("b"), QString(), true, 1);
    EXPECT_TRUE(stream->update());
    EXPECT_DOUBLE_EQ(stream->elapsedMs(), 105.0);
    // The sample due at 100 ms was taken 5 ms late, but the next stays due at 200 ms and not 205,
    // so lateness does not add up.
    EXPECT_FALSE(stream->update());
    // A slow pump: 450 ms after the first sample the stream samples once per update until it
    // has caught up with the grid (samples due at 200, 300 and 400 ms).
    clock.advance(345 * ms);
    trial->setResponse(QStringLiteral("c"), QString(), true, 1);
    int samples = 0;
    // The count in the condition is only a stop for a stream that never catches up; the expected
    // result is three samples, then false.
    while (stream->update() && samples < 10)
        ++samples;
    EXPECT_EQ(samples, 3);
    // One first sample, one at 105 ms and three while catching up make five.
    EXPECT_EQ(stream->samplesTaken(), 5u);
    // In microseconds: the origin at 13 ms plus the next grid point, 500 ms later.
    EXPECT_EQ(stream->nextDueUs(), 13000 + 500000);
    trial->stopDataStreams();
    EXPECT_FALSE(stream->isStarted());
    clock.advance(1000 * ms);
    EXPECT_FALSE(stream->update());
    // Between trials nothing is sampled even when started.
    script->setCurrentTrial(nullptr, 0);
    stream->start();
    // The update reports true, but no row comes of it: the file checked below holds just the five
    // rows sampled during the trial.
    EXPECT_TRUE(stream->update());
    stream->stop();
    // A second stop on a stopped stream must be harmless.
    stream->stop();

    closeRunDataFiles(*script);
    const QString path = dataPath(*script, QStringLiteral("stream"), QStringLiteral("stream"));
    // The three catch-up rows all read "c", because each sample takes the values current at the
    // update and not those from the time it was due.
    EXPECT_EQ(linesOf(readFile(path)),
              (QStringList{QStringLiteral("trialnum\tresponse"), QStringLiteral("3\ta"), QStringLiteral("3\tb"),
                           QStringLiteral("3\tc"), QStringLiteral("3\tc"), QStringLiteral("3\tc")}))
        << path.toStdString();
}

TEST_F(DataElementsTest, StreamWithoutColumnsWritesEmptyLines)
{
    PinnedClock clock;
    auto script = newScript();
    Trial *trial = newTrial(QStringLiteral("t1"), {}, nullptr, 1);
    auto *stream = parsed(new DataStream(QStringLiteral("s")), QString());
    run(*script);
    script->setCurrentTrial(trial, 1);
    clock.advance(1000000);
    stream->start();
    EXPECT_TRUE(stream->update());
    // 17 ms are enough for the next sample at the default frequency.
    clock.advance(17000000);
    EXPECT_TRUE(stream->update());
    closeRunDataFiles(*script);
    // The header is an empty line too, so two samples give three line ends.
    EXPECT_EQ(readFile(stream->dataFilePath()), QByteArray("\r\n\r\n\r\n"));
}

TEST_F(DataElementsTest, SummaryRowAtTheEndOfTheRun)
{
    auto script = newScript();
    // Each refused element names a file of its own, so none of them can share the default path
    // that the valid summary takes below.
    auto *refused = parsed(new SummaryData(QStringLiteral("bad")), QStringLiteral("/columns = (1) /filter = [1] /file = \"other.dat\""));
    EXPECT_EQ(messagesOf(*refused), QStringList{QStringLiteral("13:filter is not a valid attribute.")});
    auto *unparsable = parsed(new SummaryData(QStringLiteral("bad2")), QStringLiteral("/columns = (1) /separatefiles = often /file = \"third.dat\""));
    EXPECT_EQ(messagesOf(*unparsable), (QStringList{QStringLiteral("24:'often' is not a valid setting."),
                                                    QStringLiteral("33:Unable to parse command.")}));
    auto *missing = parsed(new SummaryData(QStringLiteral("bad3")), QStringLiteral("/file = \"fourth.dat\""));
    EXPECT_EQ(messagesOf(*missing), QStringList{QStringLiteral("12:Mandatory attribute 'columns' is not defined.")});

    auto *summary = parsed(new SummaryData(QStringLiteral("sum")),
                           QStringLiteral("/columns = (1, 2.5, \"done\") /labels = (\"one\", \"two\", \"three\")"));
    EXPECT_TRUE(messagesOf(*summary).isEmpty()) << messagesOf(*summary).join(QLatin1Char('|')).toStdString();
    // A second element on the same path: the duplicate report, then error 62.
    auto *twin = parsed(new SummaryData(QStringLiteral("twin")), QStringLiteral("/columns = (1)"));
    EXPECT_EQ(messagesOf(*twin),
              (QStringList{QStringLiteral("0:Script attempts to save different data files to the same path '%1'.")
                               .arg(dataPath(*script, QStringLiteral("summary"))),
                           QStringLiteral("62:Unable to access the data file at \"\". Verify this is a valid path.")}));
    run(*script);
    // No test line records a summary; closing the files evaluates the columns and writes the
    // single row under its labels.
    closeRunDataFiles(*script);
    EXPECT_EQ(readFile(dataPath(*script, QStringLiteral("summary"))), QByteArray("one\ttwo\tthree\r\n1\t2.5\tdone\r\n"));
}

// The run's end finishes the data element's file first, then the summaries, then the streams.
TEST_F(DataElementsTest, EndOfRunFinishesDataThenSummariesThenStreams)
{
    PinnedClock clock;
    auto script = newScript();
    Trial *trial = newTrial(QStringLiteral("t1"), {}, nullptr, 1);
    // The elements are made in the order stream, summary, data, the reverse of the expected
    // finish, so the result cannot simply follow their creation.
    auto *stream = parsed(new DataStream(QStringLiteral("st")), QStringLiteral("/columns = (trialnum)"));
    auto *summary = parsed(new SummaryData(QStringLiteral("sum")), QStringLiteral("/columns = (1)"));
    auto *data = parsed(new DataManager(), QStringLiteral("/columns = (trialnum)"));
    script->setDataElement(data);
    run(*script);
    script->setCurrentTrial(trial, 1);
    clock.advance(1000000);
    stream->start();
    ASSERT_TRUE(stream->update());
    data->recordTrialData(trial);
    // Created just before the close, so it collects only what closing sends. A notification of
    // type Data carries the path of the finished file as its text.
    NotificationRecorder recorder;
    closeRunDataFiles(*script);
    QStringList finished;
    for (const NotificationRef &n : recorder.all()) {
        if (n->type() == NotificationType::Data)
            finished << n->text();
    }
    EXPECT_EQ(finished, (QStringList{data->dataFilePath(), summary->dataFilePath(), stream->dataFilePath()}));
    EXPECT_FALSE(data->isPrepared());
    // Without labels the column's own text serves as header, so the first "1" is the label and the
    // second the value.
    EXPECT_EQ(readFile(summary->dataFilePath()), QByteArray("1\r\n1\r\n"));
}
