/*
 * Switches between two Qt edits made on first need, so reading, writing and focusing go to the
 * edit of the mode last given to setup. setup has to run first; a repeated call reuses the edits
 * and wires their signals anew. A line edit applies the pattern itself while the user types. The
 * multi-line edit has no validator of its own, so contentsChanged checks each insertion and takes
 * a refused one out again. The end of single-line editing goes through validate to the owner, and
 * a passed check moves the focus to the run window.
 */
#include "questions/survey/TextboxControl.h"

#include "flow/Defaults.h"
#include "values/Measure.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegExpValidator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace zentrel {
namespace survey {

TextboxControl::TextboxControl(IValidatable *owner) : _owner(owner) {}

TextboxControl::~TextboxControl() = default;

bool TextboxControl::setup(QWidget *parent, const ScriptValue &width, const ScriptValue &height, bool multiLine,
                           ZTFont font, const QRegExp &expression, const QString &initialText,
                           const ScriptValue &maxLength, int monitor, int inputKind)
{
    _multiLine = multiLine;
    if (_multiLine && !_multiLineEdit) {
        _multiLineEdit = new QPlainTextEdit(parent);
        _multiLineEdit->setObjectName(QStringLiteral("textboxMultiLine"));
    } else if (!_multiLine && !_singleLine) {
        _singleLine = new QLineEdit(parent);
        _singleLine->setObjectName(QStringLiteral("textboxSingleLine"));
    }
    QWidget *edit = editWidget();
    if (_multiLine && _singleLine)
        _singleLine->hide();
    if (!_multiLine && _multiLineEdit)
        _multiLineEdit->hide();
    if (!font.isUnset())
        edit->setFont(font.toQFont(monitor));
    if (!expression.isEmpty() && expression.isValid())
        _validator = std::make_unique<QRegExpValidator>(expression);
    if (_multiLine) {
        QTextDocument *document = _multiLineEdit->document();
        // Without these calls a repeated setup would connect the handlers twice. The new
        // connections follow the initial text, so putting it in calls no handler.
        disconnect(document, nullptr, this, nullptr);
        disconnect(_multiLineEdit, nullptr, this, nullptr);
        _multiLineEdit->setPlainText(initialText);
        if (_validator)
            connect(document, &QTextDocument::contentsChange, this, &TextboxControl::contentsChanged);
        else
            connect(_multiLineEdit, &QPlainTextEdit::textChanged, this, &TextboxControl::textChanged);
    } else {
        disconnect(_singleLine, nullptr, this, nullptr);
        _singleLine->setValidator(nullptr);
        _singleLine->setText(initialText);
        // The limit also cuts an initial text that is too long: with 5, "monkey" becomes "monke".
        // The handlers are not connected yet, so the cut goes unreported.
        if (!maxLength.isEmpty())
            _singleLine->setMaxLength(int(maxLength.toInteger()));
        if (_validator)
            _singleLine->setValidator(_validator.get());
        connect(_singleLine, &QLineEdit::textChanged, this, &TextboxControl::textChanged);
        // Emitted on Return or when the edit loses the focus. QPlainTextEdit has no such signal,
        // so the multi-line branch connects nothing to validate.
        connect(_singleLine, &QLineEdit::editingFinished, this, &TextboxControl::validate);
    }
    if (Defaults::isBidirectional(nullptr))
        edit->setLayoutDirection(Qt::RightToLeft);
    edit->setInputMethodHints(inputMethodHintsFor(unsigned(inputKind), _multiLine));
    if (!width.isEmpty())
        edit->setFixedWidth(int(width.toPixels(0, monitor, UNIT_PCT).number()));
    if (!height.isEmpty())
        edit->setFixedHeight(int(height.toPixels(1, monitor, UNIT_PCT).number()));
    edit->show();
    return true;
}

void TextboxControl::setText(const QString &text)
{
    if (_multiLine && _multiLineEdit)
        _multiLineEdit->setPlainText(text);
    else if (!_multiLine && _singleLine)
        _singleLine->setText(text);
}

QString TextboxControl::text() const
{
    if (_multiLine)
        return _multiLineEdit ? _multiLineEdit->toPlainText() : QString();
    return _singleLine ? _singleLine->text() : QString();
}

// Null until setup has made the edit for the mode, and null again once the parent widget has
// deleted it, because a QPointer clears itself.
QWidget *TextboxControl::editWidget() const
{
    if (_multiLine)
        return _multiLineEdit.data();
    return _singleLine.data();
}

void TextboxControl::setMaxLength(int length)
{
    if (_singleLine)
        _singleLine->setMaxLength(length);
}

void TextboxControl::focusEdit()
{
    QWidget *edit = editWidget();
    if (!edit)
        return;
    edit->setFocus(Qt::OtherFocusReason);
    if (!hasHardwareKeyboard())
        QGuiApplication::inputMethod()->show();
}

void TextboxControl::textChanged() {}

// A refused answer leaves the focus where it is. Without an owner there is nothing to ask and the
// focus moves on.
void TextboxControl::validate()
{
    if (_owner && !_owner->validateInput())
        return;
    if (g_runWindow && g_runWindow->runWidget())
        g_runWindow->runWidget()->setFocus(Qt::OtherFocusReason);
}

// Judges the whole text after an insertion; a pure removal returns early. Only Invalid is refused,
// so an unfinished answer may stand: with the pattern [0-9]{3}, "12" stays, while an "a" typed
// after it is removed as the range 2 to 3.
void TextboxControl::contentsChanged(int position, int removed, int added)
{
    Q_UNUSED(removed)
    if (added <= 0 || !_validator || !_multiLineEdit)
        return;
    QTextDocument *document = _multiLineEdit->document();
    QString text = document->toPlainText();
    // validate takes the text and the position by reference and may change them, so it works on
    // copies.
    int at = position;
    if (_validator->validate(text, at) == QValidator::Invalid) {
        messageBeep();
        // Only the inserted range goes: undo would take the whole typed run with it.
        const bool blocked = document->blockSignals(true);
        // Blocked signals keep the removal from entering this slot again. characterCount()
        // includes the closing paragraph separator, so one less is the last position a cursor can
        // take.
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(qMin(position + added, document->characterCount() - 1), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        document->blockSignals(blocked);
        QTextCursor shown = _multiLineEdit->textCursor();
        shown.setPosition(qMin(position, document->characterCount() - 1));
        _multiLineEdit->setTextCursor(shown);
        // The removal was not signalled, so the repaint is asked for here.
        _multiLineEdit->viewport()->update();
        return;
    }
    textChanged();
}

} // namespace survey
} // namespace zentrel
