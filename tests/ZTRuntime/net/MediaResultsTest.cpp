// Media results: the name a capture's file gets from the data file, the subject, the time and
// what the script is doing; its folder; its base URL in web runs; desktop captures.
#include "flow/Block.h"
#include "data/DataFile.h"
#include "data/DataManager.h"
#include "app/Environment.h"
#include "flow/Event.h"
#include "flow/Expt.h"
#include "questions/Instruct.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "script/Script.h"
#include "flow/Trial.h"

#include "support/NotificationRecorder.h"
#include "support/UploadService.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace zentrel;
using namespace upload_service;

namespace media_results_test {

// Pattern for the time stamp inside a capture's name, such as 2024-03-01-09-15-02-123. It has no
// anchors of its own, because the name test sets it in the middle of a longer pattern.
const char kStamp[] = R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{3})";

// A data element whose data file is "results_raw.ztdat" in <folder>/data.
class NamedData : public DataManager
{
public:
    // Opens the data file in program mode 0 and puts the caller's mode back whether or not the
    // open works, so a web test can use it without losing its own mode.
    bool useFile(const QString &folder)
    {
        const int mode = applicationMode();
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        _dataFile = std::make_unique<DataFile>(this, false, QString(), false, false);
        DataFileRun run;
        // The slash shows that the subject is cleaned for use in a file name: the expected names
        // carry s1.
        run.subject = QStringLiteral("s/1");
        run.start = QStringLiteral("2024-03-01-09-15-02-123");
        run.scriptPath = folder + QStringLiteral("/results.ztx");
        run.scriptFolder = folder;
        run.scriptFileName = QStringLiteral("results.ztx");
        // The run gets the address of a member, not of a local, so the list lives as long as this
        // element.
        run.targets = &_targets;
        const bool opened = _dataFile->open(run, QString(), QStringLiteral("raw"), QStringLiteral("data"), QString());
        setApplicationInfo(mode, QStringLiteral("6.6.1"));
        return opened;
    }

private:
    QStringList _targets;
};

// Fixture for a web run of subject s/1 whose script has a NamedData in place of its built-in data
// element. No data file is open until a test calls useFile, so captures made without one can be
// tested too.
class Media : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_folder.isValid());
        setWebRun(QStringLiteral("home.test"), QStringLiteral("s/1"));
        _script = std::make_unique<Script>();
        _script->createBuiltInObjects();
        // This has to follow createBuiltInObjects, which makes the element replaced here; deleting
        // it first leaves the script with one data element.
        delete _script->dataElement();
        _data = new NamedData;
        _script->setDataElement(_data);
    }
    // The results manager goes first, while the script still exists; then the current run and the
    // mode are set back for whichever test follows. The name test also calls this by hand between
    // its cases.
    void TearDown() override
    {
        _results.reset();
        _script.reset();
        RunInfo::setCurrent(RunInfoPointer());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    // Makes the manager at the first call rather than in SetUp, so a test can still change the
    // program mode or the web run. Such changes must come before that first call.
    ResultsManager &results()
    {
        if (!_results)
            _results = std::make_unique<ResultsManager>();
        return *_results;
    }
    Instruct *instruct() const { return static_cast<Instruct *>(_script->instructElement()); }

    QTemporaryDir _folder;
    std::unique_ptr<Script> _script;
    NamedData *_data = nullptr;  // the script's
    std::unique_ptr<ResultsManager> _results;
};

// What follows the stamp depends on what is current: block and trial numbers for a trial, block
// number and name for a block, the expt's name when neither is running.
TEST_F(Media, TheNameSaysWhereTheRunWas)
{
    const struct {
        const char *name;
        bool dataFile;
        std::function<void(Script &, Instruct &)> arrange;
        QString pattern;  // of the file name, the stamp written as %1
    } cases[] = {
        {"a trial", true,
         [](Script &s, Instruct &) {
             auto *trial = new Trial(QStringLiteral("t"));
             trial->setRunNumbers(2, 5);
             s.setCurrentBlock(new Block(QStringLiteral("b")), 2);
             s.setCurrentTrial(trial, 5);
         },
         QStringLiteral("results_raw_s1_%1_2_5")},
        {"instruction pages in a block", true,
         [](Script &s, Instruct &i) {
             // A block is set but no trial, so 0 stands in the trial's place and the name ends in
             // _2_0_intro_page1.
             s.setCurrentBlock(new Block(QStringLiteral("b")), 2);
             i.setShowingPagesForTesting(true, QStringLiteral("intro"), QStringLiteral("page1"));
         },
         QStringLiteral("results_raw_s1_%1_2_0_intro_page1")},
        {"instruction pages alone", true,
         [](Script &, Instruct &i) { i.setShowingPagesForTesting(true, QStringLiteral("intro"), QStringLiteral("page1")); },
         QStringLiteral("results_raw_s1_%1_intro_page1")},
        {"a block", true, [](Script &s, Instruct &) { s.setCurrentBlock(new Block(QStringLiteral("b")), 2); },
         QStringLiteral("results_raw_s1_%1_2_b")},
        {"an expt", true, [](Script &s, Instruct &) { s.setCurrentExpt(new Expt(QStringLiteral("e1"))); },
         QStringLiteral("results_raw_s1_%1_e1")},
        {"nothing running, no expt: no context", true, [](Script &, Instruct &) {}, QStringLiteral("results_raw_s1_%1")},
        {"no data file", false, [](Script &s, Instruct &) { s.setCurrentExpt(new Expt(QStringLiteral("e2"))); },
         QStringLiteral("_s1_%1_e2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new script and manager for each case keep a block or trial set by one case out of the
        // next name. On the first round this undoes the SetUp the test framework has just run.
        TearDown();
        SetUp();
        // Without a data file the part before the subject is empty but its underscore stays, so
        // that pattern starts with _s1.
        if (c.dataFile)
            ASSERT_TRUE(_data->useFile(_folder.path()));
        c.arrange(*_script, *instruct());
        ZTDataFilePointer result;
        QString path;
        ASSERT_TRUE(results().addMediaFile(result, path, QStringLiteral("results"), QStringLiteral("screencaptures"),
                                           QStringLiteral("png")));
        // With the anchors the whole name must match: for a trial, results_raw_s1_, the stamp,
        // then _2_5.
        const QRegularExpression name(QLatin1Char('^') + c.pattern.arg(QLatin1String(kStamp)) + QLatin1Char('$'));
        EXPECT_TRUE(name.match(result->fileName()).hasMatch()) << result->fileName().toStdString();
        EXPECT_EQ(result->tempFileName(), QStringLiteral("screencaptures/") + result->fileName() + QStringLiteral(".png"));
        EXPECT_EQ(path, QDir(results().pendingDirectory()).filePath(result->tempFileName()));
        EXPECT_EQ(result->folder(), QStringLiteral("screencaptures"));
        QString state;
        // In a web run the state file is on disk as soon as the capture is added, before the
        // capture itself has been written.
        ASSERT_TRUE(result->stateFilePath(state));
        EXPECT_TRUE(QFileInfo::exists(state));
        result->removeStateFile();
    }
}

TEST_F(Media, APlainFileWhereTheSubfolderGoes)
{
    const QString blocked = QDir(results().pendingDirectory()).filePath(QStringLiteral("photocaptures"));
    // A folder left by an earlier run would keep the plain file from being created under the same
    // name.
    QDir(blocked).removeRecursively();
    {
        QFile plain(blocked);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    NotificationRecorder notifications;
    ZTDataFilePointer result;
    QString path;
    EXPECT_FALSE(results().addMediaFile(result, path, QStringLiteral("results"), QStringLiteral("photocaptures"),
                                        QStringLiteral("jpg")));
    // A refusal leaves nothing half made: no result, no entry in the manager's list, and one
    // notification naming the blocking path.
    EXPECT_TRUE(result.isNull());
    EXPECT_TRUE(results().mediaResults().isEmpty());
    ASSERT_EQ(notifications.count(), 1);
    EXPECT_EQ(notifications.all().first()->text(),
              QStringLiteral("Output directory is not a directory: '%1'").arg(blocked));
    QFile::remove(blocked);
}

// Without a home server or a data URL of its own a web run has nowhere to send a capture:
// it does not run, and nothing is made for it.
TEST_F(Media, AWebRunWithNowhereToSendRefusesTheCapture)
{
    // Replaces the home server that SetUp gave the run, before results() makes the manager.
    setWebRun(QString());
    NotificationRecorder notifications;
    ZTDataFilePointer result;
    QString path;
    EXPECT_FALSE(results().addMediaFile(result, path, QStringLiteral("results"), QStringLiteral("soundcaptures"),
                                        QStringLiteral("wav")));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(results().mediaResults().isEmpty());
    // No other test here uses soundcaptures, so a missing folder shows that this call made none.
    // Unlike the blocked subfolder, this refusal is silent.
    EXPECT_FALSE(QFileInfo::exists(QDir(results().pendingDirectory()).filePath(QStringLiteral("soundcaptures"))));
    EXPECT_EQ(notifications.count(), 0);
}

// Desktop captures go beside the data file, with no upload record; the pass reports them.
TEST_F(Media, ADesktopCaptureGoesBesideTheDataFile)
{
    // SetUp made a web run, so the mode and the current run are both undone before the manager
    // exists.
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    RunInfo::setCurrent(RunInfoPointer());
    ASSERT_TRUE(_data->useFile(_folder.path()));
    ZTDataFilePointer result;
    QString path;
    ASSERT_TRUE(results().addMediaFile(result, path, QStringLiteral("results"), QStringLiteral("screencaptures"),
                                       QStringLiteral("png")));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(_folder.path()).filePath(QStringLiteral("data/screencaptures")));
    EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir());
    QString state;
    // A state file path can still be worked out on the desktop; what must be missing is the file.
    ASSERT_TRUE(result->stateFilePath(state));
    EXPECT_FALSE(QFileInfo::exists(state));
}

// A run whose data go to an https URL of their own sends its captures there too.
TEST_F(Media, AnHttpsDataUrlIsTheBaseOfTheCaptures)
{
    Service &service = Service::instance();
    ASSERT_TRUE(service.isRunning());
    service.applySettings();
    service.reset();
    const QString dataUrl = service.tlsUrl(QStringLiteral("/otherhost/collect"), QStringLiteral("127.0.0.2"));
    setWebRun(service.homeServer(), QStringLiteral("s/1"), dataUrl);
    // The manager itself has no base URL here; the data URL is carried by the capture's own
    // record.
    ASSERT_TRUE(results().baseUrl().isEmpty());
    ZTDataFilePointer result;
    QString path;
    ASSERT_TRUE(results().addMediaFile(result, path, QStringLiteral("results"), QStringLiteral("screencaptures"),
                                       QStringLiteral("png")));
    EXPECT_EQ(result->baseUrl(), QUrl(dataUrl));
    EXPECT_EQ(result->request().url().host(), QStringLiteral("127.0.0.2"));
    const QByteArray picture("\x89PNG\r\n\x1a\n not quite a picture");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(picture);
    // Closed before the pass, so the bytes are on disk when they are read for the upload.
    file.close();
    ASSERT_TRUE(results().processResults(false));
    const QList<UploadEvent> commits = service.records().of(QStringLiteral("commit"));
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits.first().json.value("server").toString(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(commits.first().url().startsWith(QLatin1String("/otherhost/collect?folder=screencaptures&")));
    EXPECT_EQ(commits.first().header("content-type"), QStringLiteral("image/png"));
    // The checksum covers the plain bytes written above, and the local copy is gone once they are
    // committed.
    EXPECT_EQ(commits.first().json.value("plainMd5").toString(),
              QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex()));
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace media_results_test
