// The recogniser on words spoken by espeak-ng, fed through the engine's audio seam.
#include "platform/Settings.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "platform/SpeechEngine.h"
#include "support/NotificationRecorder.h"
#include "support/PostedEvents.h"
#include "support/SpokenWords.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace zentrel;
using namespace spokenwords;

namespace speechtest {

class SpeechEvents : public QObject
{
public:
    explicit SpeechEvents(QObject *loop) { loop->installEventFilter(this); }
    QStringList texts;
    QList<quint64> ids;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == ZTEvent::kType) {
            auto *speech = dynamic_cast<ZTEvent *>(event);
            if (speech && speech->subType() == WM_SPEECH) {
                texts << speech->text();
                ids << speech->wParam();
            }
        }
        return false;
    }
};

class SpeechTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString model = settingValue(SettingKey::SpeechModelFolder).toString();
        if (!QFileInfo(model + QStringLiteral("/en-us")).isDir())
            GTEST_SKIP() << "no pocketsphinx model in " << model.toStdString() << " (package pocketsphinx-en-us)";
        if (!haveEspeak())
            GTEST_SKIP() << "espeak-ng is not installed";
    }
    // Feeds the audio in 20 ms pieces, as the input would, and waits for the recognitions: the
    // worker has posted each one to the engine once it is idle, and the engine posts it on to
    // the run loop.
    void say(SpeechEngine &engine, const QByteArray &audio)
    {
        for (int at = 0; at < audio.size(); at += 640)
            engine.feedAudio(audio.mid(at, 640));
        engine.waitUntilProcessed();
        EXPECT_TRUE(deliverPostedEvents());
    }
    ZTRunLoop loop;
    SpeechEvents events{&loop};
    QTemporaryDir dir;
};

TEST_F(SpeechTest, WordsOfTheGrammarAreRecognisedWithTheirOwnLatency)
{
    SpeechEngine engine;
    ASSERT_TRUE(engine.initialize(true));
    ASSERT_TRUE(engine.setRuleWords(QStringLiteral("colours.t1"),
                                    {QStringLiteral("Red"), QStringLiteral("green"), QStringLiteral("blue"),
                                     QStringLiteral("yellow"), QString()}));
    ASSERT_TRUE(engine.enableRule(QStringLiteral("colours.t1")));
    engine.listenWithoutInputForTesting();

    // Silence before the window opens does not count.
    say(engine, silence16k(400));
    engine.markStart();
    say(engine, silence16k(700) + spoken16k(QStringLiteral("green"), dir.path()) + silence16k(1000));
    ASSERT_EQ(events.texts, QStringList{QStringLiteral("green")});
    EXPECT_EQ(events.ids, QList<quint64>{SpeechEngine::kRecognition});
    const qint64 first = engine.latency();
    EXPECT_GE(first, 600);
    EXPECT_LE(first, 900);

    // The next window counts from its own start, not the first one's.
    engine.markStart();
    say(engine, silence16k(300) + spoken16k(QStringLiteral("yellow"), dir.path()) + silence16k(1000));
    ASSERT_EQ(events.texts.size(), 2);
    EXPECT_EQ(events.texts[1], QStringLiteral("yellow"));
    EXPECT_GE(engine.latency(), 200);
    EXPECT_LE(engine.latency(), 500);

    // A disabled rule hears nothing.
    engine.disableRule(QStringLiteral("colours.t1"));
    say(engine, spoken16k(QStringLiteral("blue"), dir.path()) + silence16k(1000));
    EXPECT_EQ(events.texts.size(), 2);
}

TEST_F(SpeechTest, AWordOutsideTheDictionaryFailsTheRuleAndIsNamed)
{
    SpeechEngine engine;
    ASSERT_TRUE(engine.initialize(true));
    // The word as the script wrote it, alone or inside a phrase.
    const struct {
        QStringList words;
        const char *named;
    } cases[] = {
        {{QStringLiteral("red"), QStringLiteral("Qzxvbk")}, "Qzxvbk"},
        {{QStringLiteral("dark  Blorfquist")}, "Blorfquist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.named);
        NotificationRecorder posted;
        EXPECT_FALSE(engine.setRuleWords(QStringLiteral("t"), c.words));
        ASSERT_EQ(posted.count(), 1);
        // A notification's text holds no line break: the one of the message became a space.
        const QString text = posted.all()[0]->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Speech Error -1: The word '%1' is not in the speech recognizer's "
                                                   "dictionary.  Line ")
                                        .arg(QLatin1String(c.named))))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(", File SpeechEngine.cpp"))) << text.toStdString();
        EXPECT_EQ(posted.all()[0]->code(), 46);
    }
}

TEST(SpeechModel, AMissingModelIsErrorSixtyEight)
{
    NotificationRecorder posted;
    setSettingValue(SettingKey::SpeechModelFolder, QStringLiteral("/nonexistent/model"));
    SpeechEngine engine;
    EXPECT_FALSE(engine.initialize(true));
    openSettings()->remove(settingName(SettingKey::SpeechModelFolder));
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.all()[0]->code(), 68);
}

} // namespace speechtest
