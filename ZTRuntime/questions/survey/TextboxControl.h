// The edit control behind every text answer: a single-line or a multi-line Qt edit made on
// demand in its user's widget, with font, size, initial text, length limit, input hints and an
// optional validating mask; typing and the end of editing reach virtual handlers.
#pragma once

#include "values/ScriptValue.h"
#include "platform/ZTFont.h"

#include <QObject>
#include <QPointer>
#include <QRegExp>

#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QRegExpValidator;
class QWidget;

namespace zentrel {
namespace survey {

// An element that checks a finished text answer.
class IValidatable
{
public:
    virtual ~IValidatable() = default;
    virtual bool validateInput() = 0;
};

class TextboxControl : public QObject
{
    Q_OBJECT
public:
    explicit TextboxControl(IValidatable *owner = nullptr);
    ~TextboxControl() override;

    bool setup(QWidget *parent, const ScriptValue &width, const ScriptValue &height, bool multiLine, ZTFont font,
               const QRegExp &expression, const QString &initialText, const ScriptValue &maxLength, int monitor,
               int inputKind);
    void setText(const QString &text);
    QString text() const;
    QWidget *editWidget() const;
    void setMaxLength(int length);
    void focusEdit();
    bool isMultiLine() const { return _multiLine; }
    QRegExpValidator *validator() const { return _validator.get(); }

public slots:
    virtual void textChanged();
    virtual void validate();
    void contentsChanged(int position, int removed, int added);

private:
    QPointer<QLineEdit> _singleLine;        // child of the parent widget
    QPointer<QPlainTextEdit> _multiLineEdit;  // child of the parent widget
    std::unique_ptr<QRegExpValidator> _validator;
    IValidatable *_owner;
    bool _multiLine = false;
};

} // namespace survey
} // namespace zentrel
