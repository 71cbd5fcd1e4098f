// Buttons and web pages in a real run answered by the automatic responder: a button stays shown
// after its trial with /erase = false until a text staged over it covers it, a downloaded page's
// expressions take their values anew at each staging and its plain text is what the voice-over
// speaks, and a run aborted while a page is shown ends cleanly.
#include "stimuli/Button.h"
#include "app/Environment.h"
#include "stimuli/Html.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "script/Util.h"
#include "questions/ZTButton.h"

#include "support/ServedFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace zentrel;

namespace stimulus_run_test {

const char kScript[] = R"(
<values>
/n = 1
</values>

<monkey>
/latencydistribution = constant(600)
</monkey>

<html page>
/items = ("%PAGE%")
/size = (50%, 30%)
/position = (50%, 30%)
/voiceover = true
</html>

<button press>
/caption = "Press"
/position = (50%, 70%)
/erase = false
</button>

<text cover>
/items = ("                                        ")
/position = (50%, 70%)
/size = (80%, 30%)
/txbgcolor = gray
</text>

<trial showbutton>
/stimulusframes = [1 = press]
/validresponse = (" ")
/timeout = 2000
</trial>

<trial covered>
/stimulusframes = [1 = cover]
/validresponse = (" ")
/timeout = 2000
</trial>

<trial web0>
/stimulusframes = [1 = page]
/validresponse = (" ")
/timeout = 2000
</trial>

<trial web1>
/stimulusframes = [1 = page]
/validresponse = (" ")
/timeout = 2000
/ontrialend = [values.n = 2]
</trial>

<trial web2>
/stimulusframes = [1 = page]
/validresponse = (" ")
/timeout = 2000
</trial>

<trial webabort>
/stimulusframes = [1 = page]
/validresponse = (" ")
/timeout = 20000
</trial>

<block all>
/trials = [1 = showbutton; 2 = covered; 3 = web0; 4 = web1; 5 = web2; 6 = webabort]
</block>
)";

} // namespace stimulus_run_test

using namespace stimulus_run_test;

TEST(StimulusRun, ButtonsStayUntilCoveredAndAnAbortedPageEnds)
{
    // Downloaded pages are the ones whose expressions are replaced.
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("run.ztx"));
    {
        QFile page(served.path() + QStringLiteral("/page.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body><p>value <% values.n %></p></body></html>");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString::fromLatin1(kScript)
                       .replace(QLatin1String("%PAGE%"), served.url(QStringLiteral("/files/page.html")))
                       .toUtf8());
    }
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(nullptr);
    clearCollectedNotifications();
    clearCollectedErrorTexts();

    QMap<QString, bool> buttonShown;  // by trial, last seen
    // A busy machine can end the covered trial before the watch looks again after the cover was
    // staged: the first look after the trial counts for it too.
    QString lastTrial;
    // Each text the page showed and spoke, in order; a staging keeps its text until the next.
    QStringList pageTexts;
    QStringList spokenTexts;
    bool aborted = false;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        Script *script = Script::current();
        if (!script || !script->currentTrial())
            return;
        const QString trial = script->currentTrial()->name();
        if (auto *button = dynamic_cast<Button *>(script->findStimulus(QStringLiteral("press")))) {
            if (button->widget() && (trial == QLatin1String("showbutton") || trial == QLatin1String("covered")))
                buttonShown[trial] = button->widget()->isVisible();
            if (button->widget() && lastTrial == QLatin1String("covered") && trial != lastTrial)
                buttonShown[lastTrial] = button->widget()->isVisible();
        }
        lastTrial = trial;
        auto *html = dynamic_cast<Html *>(script->findStimulus(QStringLiteral("page")));
        if (html && !html->shownText().isEmpty()) {
            if (pageTexts.isEmpty() || pageTexts.last() != html->shownText())
                pageTexts << html->shownText();
            // A page on view is spoken once its text is set, which can be a frame later.
            const QString spoken = html->spokenText().trimmed();
            if (!spoken.isEmpty() && (spokenTexts.isEmpty() || spokenTexts.last() != spoken))
                spokenTexts << spoken;
        }
        if (html && html->isPresented() && !html->shownText().isEmpty()) {
            if (trial == QLatin1String("webabort") && !aborted) {
                aborted = true;
                script->setAbortScript(true);
            }
        }
    });
    watch.start();
    QString finishPage;
    const int outcome = runScriptFile(0, QString(), QStringLiteral("run"), path, QString(), QString(), QString(),
                                      QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(),
                                      true);
    watch.stop();
    EXPECT_NE(outcome, 1) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(buttonShown.value(QStringLiteral("showbutton")));
    EXPECT_FALSE(buttonShown.value(QStringLiteral("covered"), true)) << "the text staged over it hides it";
    EXPECT_TRUE(aborted);
    // The value written at the end of web1 shows from web2 on.
    ASSERT_EQ(pageTexts.size(), 2) << pageTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(pageTexts.at(0).contains(QStringLiteral("<p>value 1</p>"))) << pageTexts.at(0).toStdString();
    EXPECT_TRUE(pageTexts.at(1).contains(QStringLiteral("<p>value 2</p>"))) << pageTexts.at(1).toStdString();
    EXPECT_EQ(spokenTexts, QStringList({QStringLiteral("value 1"), QStringLiteral("value 2")}));
}
