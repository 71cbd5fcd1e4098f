// The language reference (docs/language.md): its lists are what the generator writes from the
// engine's tables today, every keyword of the vocabulary is in it, and every example builds.
#include "LanguageReference.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "model/ZTKeywords.h"

#include "support/FakePad.h"
#include "support/FakeParallelPort.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace zentrel;

namespace {

const QString kDocs = QStringLiteral(ZT_TEST_SOURCE_DIR "/../docs");

QString checkedInPage()
{
    QFile page(QDir(kDocs).filePath(QStringLiteral("language.md")));
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

} // namespace

TEST(LanguageReference, ListsAreWhatTheGeneratorWrites)
{
    const LanguageReference reference = writeLanguageReference(kDocs);
    EXPECT_TRUE(reference.problems.isEmpty()) << reference.problems.join(QLatin1Char('\n')).toStdString();
    // Run scripts/language-reference when this fails after a change to the tables.
    const QStringList written = reference.page.split(QLatin1Char('\n'));
    const QStringList checkedIn = checkedInPage().split(QLatin1Char('\n'));
    int line = 0;
    while (line < written.size() && line < checkedIn.size() && written.at(line) == checkedIn.at(line))
        ++line;
    EXPECT_TRUE(written == checkedIn) << "docs/language.md is not current from line " << line + 1 << ": it would read\n"
                                      << written.value(line).toStdString() << "\nnot\n" << checkedIn.value(line).toStdString();
}

TEST(LanguageReference, NamesEveryKeywordOfTheVocabulary)
{
    const QString page = checkedInPage();
    ASSERT_FALSE(page.isEmpty());
    for (int id = 0; id < kTypeCount; ++id)
        EXPECT_TRUE(page.contains(QStringLiteral("\n### %1\n").arg(typeKeyword(id)))) << "type " << typeKeyword(id).toStdString();
    for (int id = 0; id < kAttributeCount; ++id)
        EXPECT_TRUE(page.contains(QStringLiteral("`/%1`").arg(attributeKeyword(id)))) << "attribute " << attributeKeyword(id).toStdString();
    for (int id = 0; id < kPropertyCount; ++id)
        EXPECT_TRUE(page.contains(QStringLiteral("`%1`").arg(propertyKeyword(id)))) << "property " << propertyKeyword(id).toStdString();
    for (int id = 0; id < kFunctionCount; ++id)
        EXPECT_TRUE(page.contains(QStringLiteral("`%1(").arg(functionKeyword(id)))) << "function " << functionKeyword(id).toStdString();
}

// Each type's example is a script that builds: validated as scripts/run SCRIPT validate does,
// without an error or a warning. The device examples find their devices: the test tracker
// plug-ins, the fake response pad and a parallel port stand-in.
TEST(LanguageReference, EveryExampleBuilds)
{
    qputenv("ZTEYETRACKERS", QByteArray(ZT_TEST_EYETRACKERS_DIR));
    FakePad pad;
    ASSERT_TRUE(pad.isRunning());
    pad.listInSettings();
    FakeParallelPortScope parallelPort;
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(nullptr);
    Logger::destroyInstance();
    Logger::createInstance();
    const QDir examples(QDir(kDocs).filePath(QStringLiteral("language")));
    const QStringList scripts = examples.entryList({QStringLiteral("*.ztx")}, QDir::Files);
    EXPECT_EQ(scripts.size(), kTypeCount);
    for (const QString &name : scripts) {
        QString finishPage;
        const int result = runScriptFile(0, QStringLiteral("reference"), name, examples.filePath(name), QStringLiteral("1"),
                                         QStringLiteral("1"), QString(), QStringLiteral("validate"), QString(), finishPage,
                                         QStringLiteral("localhost"), QString(), QString(), true);
        QStringList messages;
        for (const NotificationRef &notification : collectedNotifications())
            messages << notification->text();
        EXPECT_EQ(result, 0) << name.toStdString() << ": " << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(messages.isEmpty()) << name.toStdString() << ": " << messages.join(QLatin1Char('\n')).toStdString();
    }
    Logger::destroyInstance();
    qunsetenv("ZTEYETRACKERS");
}
