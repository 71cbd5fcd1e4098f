// The html stimulus: web pages shown in the embedded browser over the run window at the
// stimulus's rectangle; inline expressions of a cached page are replaced at each staging.
#pragma once

#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"
#include "media/VoiceOver.h"
#include "questions/WebBrowser.h"

#include <QPointer>
#include <QString>

namespace zentrel {

class Html : public VisualStimulus
{
public:
    explicit Html(const QString &name) : VisualStimulus(IT_HTML, name) {}
    ~Html() override;

    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare() override;
    void unprepare() override;
    bool stage() override;
    bool erase() override;
    void preloadItems() override;

    bool voiceOver() const { return _voiceOver; }
    const VoiceOverSettings &voiceOverSettings() const { return _voiceOverSettings; }
    WebBrowser *browser() const { return _browser.data(); }
    // The text shown by the last staging: the page with its expressions replaced, or empty
    // when the page was navigated to.
    const QString &shownText() const { return _shownText; }
    const QString &spokenText() const { return _spokenText; }

private:
    void dropBrowser();

    QPointer<WebBrowser> _browser;  // owned
    bool _showBorders = true;
    bool _showScrollbars = true;
    bool _voiceOver = false;
    VoiceOverSettings _voiceOverSettings;
    QString _pageText;
    QString _shownText;
    QString _spokenText;
};

} // namespace zentrel
