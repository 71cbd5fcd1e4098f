// First form: the instruction windows and keyboard use are still missing; the keys, input device,
// voice-over, navigation labels, font and window size are read, the table attributes kept by id.
// The script's one instruct element: settings of the instruction pages.
#pragma once

#include "Element.h"
#include "Logger.h"
#include "ScriptExpression.h"
#include "ScriptSupport.h"
#include "qt/VoiceOver.h"
#include "ZTKeywords.h"

#include <QList>

class QEvent;

namespace zentrel {

class ValidResponseValues;

class Instruct : public Element
{
public:
    Instruct() : Element(IT_INSTRUCT, QString()) {}

    // The automatic responder's next or previous response of the page shown.
    // First form: instruction pages are not shown yet, so there is no page to answer.
    virtual QEvent *generateMonkeyResponse(bool correct)
    {
        Q_UNUSED(correct)
        return nullptr;
    }

    bool setAttribute(const AttributeCommand &command) override;

    ValidResponseValues *nextKeys() const { return _nextKeys; }
    ValidResponseValues *previousKeys() const { return _previousKeys; }
    const InputDeviceRef &inputDevice() const { return _inputDevice; }
    bool voiceOver() const { return _voiceOver; }
    const VoiceOverSettings &voiceOverSettings() const { return _voiceOverSettings; }
    const QString &nextLabel() const { return _nextLabel; }
    const QString &previousLabel() const { return _previousLabel; }
    const QString &lastLabel() const { return _lastLabel; }
    const FontExpression &font() const { return _font; }
    const ScriptExpression &windowWidth() const { return _windowWidth; }
    const ScriptExpression &windowHeight() const { return _windowHeight; }

    // First form: the pages are logged, not shown, until the instruction windows exist.
    virtual void showTextPage(Element *owner, const QString &text)
    {
        if (Logger *logger = Logger::instance())
            logger->log(QStringLiteral("Instruction page of %1: %2").arg(owner ? owner->name() : QString(), text));
    }
    virtual void showInstructionPages(Element *owner, const QList<Element *> &pages)
    {
        for (Element *page : pages)
            showTextPage(owner, page ? page->name() : QString());
    }

private:
    ValidResponseValues *_nextKeys = nullptr;      // owned by the script
    ValidResponseValues *_previousKeys = nullptr;  // owned by the script
    InputDeviceRef _inputDevice;
    bool _voiceOver = false;
    VoiceOverSettings _voiceOverSettings;
    QString _nextLabel;
    QString _previousLabel;
    QString _lastLabel;
    FontExpression _font;
    ScriptExpression _windowWidth;
    ScriptExpression _windowHeight;
};

} // namespace zentrel
