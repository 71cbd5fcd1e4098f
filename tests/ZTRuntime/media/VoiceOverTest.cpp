// Voice-over: the voice settings list, the voice choice, and speaking or queueing texts with the
// platform engine (skipped when no engine can be made).
#include "script/Script.h"
#include "stimuli/Text.h"
#include "media/VoiceOver.h"
#include "support/NotificationRecorder.h"

#include <QTest>
#include <QTextToSpeech>
#include <QTextToSpeechEngine>
#include <QVoice>

#include <algorithm>

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

// Tests voice-over at two levels: keyword readers and a voice chooser that need no engine and run
// on hand-made voices, and the shared VoiceOver instance speaking through a real engine. The
// engine fixture stops that one instance and waits for it to be ready before each test, and stops
// it again afterwards, so no speech passes from test to test. What was spoken is seen through the
// debug log: a Qt message handler collects matching lines in this list. The handler has to be
// installed before the texts are given and removed before the list is judged.
QStringList g_spoken;
// Keeps what qInstallMessageHandler returned, both to forward messages and to restore the handler
// at the end.
QtMessageHandler g_previous = nullptr;

void recordSpoken(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Relies on VoiceOver logging a line with this prefix when it starts a text. If that wording
    // changes, nothing is collected and the size check of 2 fails.
    if (message.startsWith(QLatin1String("VoiceOver::say(")))
        g_spoken << message;
    // Debug lines end here, whether they matched or not; warnings and worse go on. The null check
    // covers the moment in which this handler is already active but its predecessor has not yet
    // been assigned.
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

// QVoice has no public constructor; an engine class may make them.
class VoiceMaker : public QTextToSpeechEngine
{
public:
    static QVoice make(const QString &name, QVoice::Gender gender, QVoice::Age age)
    {
        // createVoice is a protected static of the engine class, so the subclass is needed for
        // access alone and no object of it is made. The empty QVariant means the voice carries no
        // engine data, which is enough for chooseVoice.
        return createVoice(name, gender, age, QVariant());
    }
};

} // namespace

TEST(VoiceOverKeywords, GenderAndAge)
{
    // Each word goes through both readers, so a row also fixes what a reader gives for a word that
    // is not its own: "child" is no gender and yields Female, "MALE" is no age and yields Adult.
    // Female and Adult are thus the fallbacks, also for empty text, and case is ignored.
    const struct { const char *word; int gender; int age; } rows[] = {
        {"female", QVoice::Female, QVoice::Adult},   {"MALE", QVoice::Male, QVoice::Adult},
        {"unknown", QVoice::Unknown, QVoice::Adult}, {"", QVoice::Female, QVoice::Adult},
        {"child", QVoice::Female, QVoice::Child},    {"Teenager", QVoice::Female, QVoice::Teenager},
        {"senior", QVoice::Female, QVoice::Senior},  {"other", QVoice::Female, QVoice::Other},
        {"robot", QVoice::Female, QVoice::Adult},
    };
    for (const auto &row : rows) {
        const QString word = QString::fromLatin1(row.word);
        EXPECT_EQ(VoiceOver::genderOf(word), row.gender) << row.word;
        EXPECT_EQ(VoiceOver::ageOf(word), row.age) << row.word;
    }
}

TEST(VoiceOverChoice, FiltersOnlyWhileTwoRemain)
{
    const QVector<QVoice> voices = {VoiceMaker::make(QStringLiteral("fa"), QVoice::Female, QVoice::Adult),
                                    VoiceMaker::make(QStringLiteral("ma"), QVoice::Male, QVoice::Adult),
                                    VoiceMaker::make(QStringLiteral("fc"), QVoice::Female, QVoice::Child)};
    // The answer is an index into the full list, not into the filtered one: "female" keeps fa and
    // fc, "CHILD" leaves fc, and the result is 2. A filter that matches nothing is passed over: no
    // voice is Other, so "female" with "other" gives 0, the first female voice.
    const struct { const char *gender; const char *age; int chosen; } rows[] = {
        {"female", "CHILD", 2},
        {"male", "senior", 1}, // one male voice left: the age filter is skipped
        {"unknown", "child", 2},
        {"female", "other", 0},
        {"", "", 0},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(VoiceOver::chooseVoice(voices, VoiceOver::genderOf(QString::fromLatin1(row.gender)),
                                         VoiceOver::ageOf(QString::fromLatin1(row.age))),
                  row.chosen)
            << row.gender << " " << row.age;
    }
    // This voice is male and adult while female and child are asked for, so 0 shows that no filter
    // was applied. An empty list has no valid index and gives -1.
    const QVector<QVoice> one = {voices.at(1)};
    EXPECT_EQ(VoiceOver::chooseVoice(one, QVoice::Female, QVoice::Child), 0) << "a single voice is always taken";
    EXPECT_EQ(VoiceOver::chooseVoice(QVector<QVoice>(), QVoice::Female, QVoice::Adult), -1);
}

TEST(VoiceOverSettingsList, ParsedFromTheAttribute)
{
    Script script;
    NotificationRecorder recorder;
    Text *spoken = new Text(QStringLiteral("spoken")); // the script owns it
    Text &text = *spoken;
    // The enabled column is compared for rows without an error; on a failing row it only sets the
    // start value. Details are refused after "false", and so is a fifth item.
    const struct { const char *value; bool result; bool enabled; const char *error; } rows[] = {
        {"true", true, true, nullptr},
        {"false", true, false, nullptr},
        {"true (en_US, male, adult, 0.5)", true, true, nullptr},
        {"true (en_US, male, adult, fast)", false, true, "fast"},
        {"true (en_US, male, adult, 0.5, loud)", false, true, "loud"},
        {"false (en_US)", false, false, "en_US"},
        {"maybe", false, false, "maybe"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        recorder.clear();
        // Starts as the opposite of the expected value, so a reader that leaves the flag alone
        // cannot pass.
        bool enabled = !row.enabled;
        VoiceOverSettings settings;
        // A script of its own per row: a script reports its first error only.
        Script rowScript;
        // The constructor is given no script and joins the one just made, so rowScript has to be
        // declared first.
        Text *element = new Text(QStringLiteral("row"));
        EXPECT_EQ(element->parseVoiceOver(QString::fromLatin1(row.value), enabled, settings), row.result);
        if (row.error) {
            ASSERT_EQ(recorder.count(), 1);
            EXPECT_TRUE(recorder.all().first()->text().contains(QString::fromLatin1(row.error)));
        } else {
            EXPECT_EQ(recorder.count(), 0);
            EXPECT_EQ(enabled, row.enabled);
        }
    }
    VoiceOverSettings settings;
    bool enabled = false;
    // Semicolons separate the items as well as commas do, and the fourth item may be negative.
    ASSERT_TRUE(text.parseVoiceOver(QStringLiteral("true (de_DE; female; child; -0.25)"), enabled, settings));
    EXPECT_EQ(settings.firstItem, QStringLiteral("de_DE"));
    EXPECT_EQ(settings.gender, QStringLiteral("female"));
    EXPECT_EQ(settings.age, QStringLiteral("child"));
    EXPECT_DOUBLE_EQ(settings.rate, -0.25);
}

class VoiceOverEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        voiceOver = VoiceOver::instance();
        if (!voiceOver->hasWorkingEngine())
            GTEST_SKIP() << "no text-to-speech engine works here (install qtspeech5-flite-plugin)";
        voiceOver->stop();
        // Stopping may take effect later, and qWaitFor runs the event loop through which the
        // engine reports its state. Without the wait a test could start while the engine is still
        // busy.
        ASSERT_TRUE(QTest::qWaitFor([this] { return voiceOver->engine()->state() == QTextToSpeech::Ready; }, 10000));
    }
    void TearDown() override
    {
        // Runs after a skip in SetUp too. Stopping here keeps a long text from sounding on into
        // the next user of the shared instance.
        if (voiceOver)
            voiceOver->stop();
    }
    VoiceOver *voiceOver = nullptr;
};

TEST_F(VoiceOverEngineTest, ChosenVoiceStays)
{
    VoiceOverSettings settings;
    settings.gender = QStringLiteral("female");
    settings.age = QStringLiteral("child");
    voiceOver->selectVoice(settings);
    ASSERT_TRUE(settings.voice) << "some voice is chosen";
    const QString name = settings.voice->name();
    // The wish changes, but the settings already hold a voice, and selectVoice then leaves it
    // alone.
    settings.gender = QStringLiteral("male");
    voiceOver->selectVoice(settings);
    EXPECT_EQ(settings.voice->name(), name) << "no second choice";
    // A copy has to bring its voice along, or selectVoice would choose afresh for it.
    const VoiceOverSettings copy = settings;
    ASSERT_TRUE(copy.voice);
    EXPECT_EQ(copy.voice->name(), name);
}

TEST_F(VoiceOverEngineTest, QueuedTextsFollowInOrderAndStopDropsThem)
{
    VoiceOverSettings settings;
    voiceOver->selectVoice(settings);
    voiceOver->sayOrQueue(settings, QStringLiteral("one"));
    EXPECT_TRUE(voiceOver->isSpeaking());
    voiceOver->sayOrQueue(settings, QStringLiteral("two"));
    voiceOver->sayOrQueue(settings, QStringLiteral("three"));
    // "one" is being spoken and no longer counts as queued, so only "two" and "three" are waiting.
    EXPECT_EQ(voiceOver->queuedCount(), 2) << "texts wait while one is spoken";
    voiceOver->stop();
    EXPECT_EQ(voiceOver->queuedCount(), 0);
    EXPECT_FALSE(voiceOver->isSpeaking());

    g_spoken.clear();
    g_previous = qInstallMessageHandler(recordSpoken);
    voiceOver->sayOrQueue(settings, QStringLiteral("four"));
    voiceOver->sayOrQueue(settings, QStringLiteral("five"));
    EXPECT_EQ(voiceOver->queuedCount(), 1);
    // The engine reports each text done; the queue then empties in order.
    EXPECT_TRUE(QTest::qWaitFor([this] { return voiceOver->queuedCount() == 0 && !voiceOver->isSpeaking(); },
                                30000));
    // Restored before the assertion below, which could leave the test early with recordSpoken
    // still installed. For the same reason the wait above only expects and does not assert.
    qInstallMessageHandler(g_previous);
    ASSERT_EQ(g_spoken.size(), 2);
    EXPECT_TRUE(g_spoken.at(0).contains(QStringLiteral("four")));
    EXPECT_TRUE(g_spoken.at(1).contains(QStringLiteral("five")));
}

// A text whose element chose no voice is spoken in the engine's default voice, not in the voice
// the text before it chose.
TEST_F(VoiceOverEngineTest, ATextWithoutAChosenVoiceTakesTheDefault)
{
    const QString standard = voiceOver->engine()->voice().name();
    const QVector<QVoice> voices = voiceOver->engine()->availableVoices();
    // The voices are told apart by name, so a second voice of the same name would not do for the
    // comparisons below.
    const auto other = std::find_if(voices.begin(), voices.end(), [&](const QVoice &v) { return v.name() != standard; });
    if (other == voices.end())
        GTEST_SKIP() << "the engine offers one voice only";
    VoiceOverSettings chosen;
    chosen.voice = std::make_unique<QVoice>(*other);
    voiceOver->sayOrQueue(chosen, QStringLiteral("one"));
    EXPECT_EQ(voiceOver->engine()->voice().name(), other->name());
    voiceOver->stop();
    // If "one" were still being spoken, "two" would only be queued and the engine would still show
    // the chosen voice at the check.
    ASSERT_TRUE(QTest::qWaitFor([this] { return voiceOver->engine()->state() == QTextToSpeech::Ready; }, 10000));
    const VoiceOverSettings none;
    voiceOver->sayOrQueue(none, QStringLiteral("two"));
    EXPECT_EQ(voiceOver->engine()->voice().name(), standard);
}
