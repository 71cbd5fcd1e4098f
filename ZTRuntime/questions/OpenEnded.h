// A question answered by typing a text and confirming it with a button or Return; the answer
// may be checked against masks, a numeric range and a required flag, and the times of the
// first and the last keystroke are kept.
#pragma once

#include "questions/Question.h"
#include "questions/ZTButton.h"
#include "questions/survey/TextboxControl.h"

#include <QPointer>
#include <QRegExp>

class QVBoxLayout;

namespace zentrel {

class OpenEnded;

class OpenEndedEdit : public survey::TextboxControl
{
public:
    explicit OpenEndedEdit(OpenEnded *owner);
    void textChanged() override;
    virtual void submit();

private:
    OpenEnded *_openEnded;
};

class OpenEndedButton : public ZTButton
{
public:
    OpenEndedButton(OpenEnded *owner, QWidget *parent);
    void onClicked() override;

private:
    OpenEnded *_openEnded;
};

class OpenEnded : public Question
{
public:
    explicit OpenEnded(const QString &name);
    ~OpenEnded() override;

    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool run(int blockNumber, int trialNumber) override;
    bool prepare() override;
    bool isValidResponse(QEvent *event) override;
    bool handleKeyEvent(QEvent *event) override;
    void layoutWidget() override;
    void hideWidget() override;
    void showWidget() override;
    // Ms since the response period began; the first and the last keystroke keep it.
    virtual qint64 noteKeystroke();

    // Strip drops one final line feed, then a carriage return that ends the text.
    void sendResponse(bool strip);
    QString responseText() const;
    bool isMultiLineBox();

    const QList<QRegExp> &maskPatterns() const { return _mask; }
    int keyboardType() const { return _keyboardType; }
    OpenEndedEdit &edit() { return _edit; }
    OpenEndedButton *button() const { return _button; }
    QWidget *container() const { return _container; }

private:
    void emptyLayouts() override;

    ScriptExpression _lineLength;
    ScriptExpression _numLines;
    ScriptExpression _charLimit;
    QString _buttonLabel = QStringLiteral("Continue");
    bool _multiLine = false;
    QList<QRegExp> _mask;
    int _keyboardType = 0;
    QString _responseText;
    ScriptExpression _required;
    qint64 _firstKeystroke = 0;
    qint64 _lastKeystroke = 0;
    ScriptExpression _defaultResponse;
    QPointer<QWidget> _container;  // owned; the run window parents it while shown
    OpenEndedEdit _edit;
    OpenEndedButton *_button = nullptr;  // child of the container
    QVBoxLayout *_box = nullptr;         // the container's
    bool _boxMultiLine = false;
};

} // namespace zentrel
