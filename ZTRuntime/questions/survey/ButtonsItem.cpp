/*
 * Arranges a question's option buttons in a row, in equal widths or in a column, and can tie one
 * option to a text box for a free answer. Parsing appends that option to the list, prepare
 * refreshes its caption, and layoutCaption picks the arrangement that layoutButtons carries out.
 * Buttons and boxes are kept between layouts, so removeWidgets must empty the boxes before they
 * are filled again. The _buttons list follows display positions while _otherOption is an index
 * into _options, and displayPosition converts between them.
 */
#include "questions/survey/ButtonsItem.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "flow/Defaults.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"
#include "app/QtUtil.h"
#include "questions/survey/TextboxItem.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDebug>
#include <QWidget>

namespace zentrel {
namespace survey {

ButtonsItem::~ButtonsItem() = default;

bool ButtonsItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_OTHER:
        return parseOtherOption(command.value, _otherTextbox, _otherOption, _options);
    default:
        return OptionItem::setAttribute(command);
    }
}

// Accepts a quoted caption, for which a new text box is made, or the name of a text box already in
// the script. Results go out through the references, which stay untouched when the quote is
// unclosed or the name is not found.
bool ButtonsItem::parseOtherOption(const QString &value, TextboxItem *&textbox, int &optionIndex,
                                   QStringList &options)
{
    int end = -1;
    const int opening = value.indexOf(QLatin1Char('"'));
    if (opening >= 0) {
        const int closing = value.indexOf(QLatin1Char('"'), opening + 1);
        if (closing < 0) {
            reportScriptError(ErrInvalidSettingText, value.mid(opening + 1));
            return false;
        }
        // For "Other:" in quotes at the start, the quotes are at 0 and 7, so 6 characters are
        // taken and checking of the rest resumes at 8.
        const QString text = value.mid(opening + 1, closing - opening - 1);
        textbox = new TextboxItem(this, qualifiedItemName(this, QStringLiteral("textbox")), true);
        textbox->setCaption(text);
        options.append(text);
        end = closing + 1;
    } else {
        QString name;
        end = nextToken(value, 0, name);
        Script *script = owningScript() ? owningScript() : Script::current();
        Element *item = script ? script->findSurveyItem(name) : nullptr;
        if (!item) {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("element"), name);
            return false;
        }
        // The name may belong to another kind of survey item, which gets its own error.
        auto *named = dynamic_cast<TextboxItem *>(item);
        if (!named) {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("textbox"), name);
            return false;
        }
        textbox = named;
        // A placeholder; prepare replaces it with the text box's caption when there is one.
        options.append(QStringLiteral("other"));
    }
    // The option just appended is the last: after three others the size is 4 and the index 3.
    optionIndex = options.size() - 1;
    return checkValueRest(this, value, end, -1);
}

bool ButtonsItem::prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor)
{
    // The layout code adds each button again, so the boxes have to be emptied first.
    if (_laidOut)
        removeWidgets();
    // A labelled other option shows its text box's caption.
    if (_otherTextbox && _otherOption >= 0 && _otherOption < _options.size()
        && !_otherTextbox->caption().isEmpty())
        _options[_otherOption] = _otherTextbox->caption();
    return OptionItem::prepare(page, questionNumber, pageFrame, monitor);
}

QString ButtonsItem::updateDataColumnName(int column, SurveyPage *page)
{
    const QString name = SurveyItem::updateDataColumnName(column, page);
    // Column 1 holds the free text, so a base name of q1 becomes q1other; other columns keep their
    // name.
    if (column == 1 && _otherOption >= 0)
        return name + QStringLiteral("other");
    return name;
}

bool ButtonsItem::isOtherChecked() const
{
    if (_otherOption < 0)
        return false;
    // Options may be shown in another order than they are listed, so the index is converted first.
    // A button that does not exist counts as unchecked.
    QAbstractButton *other = button(displayPosition(_otherOption));
    return other && other->isChecked();
}

void ButtonsItem::cacheOtherText()
{
    // Stores an empty string when the option is not chosen, so text from an earlier choice does
    // not linger for getProperty.
    _otherText = _otherTextbox && isOtherChecked() ? _otherTextbox->response(0) : QString();
}

bool ButtonsItem::isValidResponse()
{
    if (!SurveyItem::isValidResponse())
        return false;
    // The text box has a say only while its option is checked; otherwise its content cannot block
    // the answer.
    return !isOtherChecked() || !_otherTextbox || _otherTextbox->isValidResponse();
}

void ButtonsItem::setFocus()
{
    if (QAbstractButton *first = button(0))
        first->setFocus(Qt::OtherFocusReason);
}

void ButtonsItem::layoutCaption()
{
    SurveyItem::layoutCaption();
    _itemBox->setSpacing(_optionSpacing);
    // Orientation 0 puts the caption above a row of buttons, 1 gives equal widths, and any other
    // value a column.
    switch (_orientation) {
    case 0:
        _itemBox->setDirection(QBoxLayout::TopToBottom);
        layoutHorizontal();
        break;
    case 1: layoutHorizontalEqual(); break;
    default: layoutVertical(); break;
    }
}

void ButtonsItem::layoutHorizontal() { layoutButtons(Kind::Horizontal); }
void ButtonsItem::layoutVertical() { layoutButtons(Kind::Vertical); }
void ButtonsItem::layoutHorizontalEqual() { layoutButtons(Kind::Equal); }

// Runs for new and reused buttons alike, so text, font and checked state follow the current
// settings on each layout.
void ButtonsItem::configureButton(QAbstractButton *button, int position)
{
    button->setText(_displayedTexts.value(position));
    const ZTFont font = responseFont().evaluate();
    button->setFont(font.isUnset() ? QFont() : font.toQFont(_monitor));
    Script *script = owningScript();
    if (Defaults::isBidirectional(script ? script->defaultsElement() : nullptr))
        button->setLayoutDirection(Qt::RightToLeft);
    applyTextColor(button);
    const QString initial = defaultResponseText();
    // The default may name an option by value or by shown text, ignoring case: "yes" checks the
    // button with value 1 and text Yes. The test for empty keeps a missing default from matching
    // an option whose value is empty.
    const bool checked = !initial.isEmpty()
        && (initial.compare(_displayedValues.value(position), Qt::CaseInsensitive) == 0
            || initial.compare(_displayedTexts.value(position), Qt::CaseInsensitive) == 0);
    button->setChecked(checked);
    button->show();
}

// Needs a text box, and the button must already be configured because its checked state is read
// here.
void ButtonsItem::buildOtherRow(QAbstractButton *button, bool equal)
{
    _otherTextbox->setEmbedded(true);
    // The button already shows the caption as its own text.
    _otherTextbox->setCaptionsShown(false);
    _otherTextbox->prepare(_page, -1, _frame, _monitor);
    // Only the edit field is wanted; it goes into the row built below.
    if (QWidget *boxFrame = _otherTextbox->frameWidget())
        boxFrame->hide();
    QWidget *edit = _otherTextbox->editWidget();
    if (!_otherRow) {
        _otherRow = new QBoxLayout(QBoxLayout::LeftToRight);
        _otherRow->setContentsMargins(0, 0, 0, 0);
        keepLayout(_otherRow);
    }
    if (edit) {
        // The toggled signal reports changes only, so the starting state is set by hand. The
        // unique connection keeps repeated layouts from connecting the same pair twice.
        edit->setEnabled(button->isChecked());
        QObject::connect(button, &QAbstractButton::toggled, edit, &QWidget::setEnabled, Qt::UniqueConnection);
        QWidget::setTabOrder(button, edit);
    }
    if (equal) {
        // With equal widths the field goes under its button, as a field beside it would widen that
        // one column.
        _otherRow->setDirection(QBoxLayout::TopToBottom);
        _otherRow->addWidget(button, 0, Qt::AlignHCenter);
        if (edit)
            _otherRow->addWidget(edit, 0, Qt::AlignHCenter);
    } else {
        _otherRow->setDirection(QBoxLayout::LeftToRight);
        _otherRow->addWidget(button, 0, Qt::AlignLeft);
        if (edit)
            _otherRow->addWidget(edit, 0, Qt::AlignLeft);
        _otherRow->addStretch();
    }
}

void ButtonsItem::layoutButtons(Kind kind)
{
    const QBoxLayout::Direction direction =
        kind == Kind::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (!_buttonsBox) {
        _buttonsBox = new QBoxLayout(direction);
        _buttonsBox->setContentsMargins(0, 0, 0, 0);
        keepLayout(_buttonsBox);
    } else {
        _buttonsBox->setDirection(direction);
    }
    _buttonsBox->setSpacing(kind == Kind::Horizontal ? dpiScaled(16) : _optionSpacing);
    // Equal buttons get no alignment, which lets them fill their cells.
    const Qt::Alignment alignment = kind == Kind::Horizontal ? Qt::Alignment(Qt::AlignLeft)
        : kind == Kind::Vertical                            ? Qt::AlignLeft | Qt::AlignVCenter
                                                             : Qt::Alignment();
    const int n = _displayedTexts.size();
    // Without a text box the position is -1, which matches no button in the loop.
    const int otherPosition = _otherOption >= 0 && _otherTextbox ? displayPosition(_otherOption) : -1;
    for (int p = 0; p < n; ++p) {
        // A button deleted elsewhere leaves a null QPointer, and its slot is filled again so that
        // positions stay aligned with the texts.
        if (p >= _buttons.size() || !_buttons.at(p)) {
            QAbstractButton *made = createButton(kind == Kind::Equal);
            if (p < _buttons.size())
                _buttons[p] = made;
            else
                _buttons << QPointer<QAbstractButton>(made);
        }
        QAbstractButton *b = _buttons.at(p);
        configureButton(b, p);
        if (p == otherPosition) {
            buildOtherRow(b, kind == Kind::Equal);
            _buttonsBox->addLayout(_otherRow);
        } else {
            _buttonsBox->addWidget(b, 0, alignment);
        }
    }
    // Buttons left from a longer option list are hidden and kept for a later layout.
    for (int p = n; p < _buttons.size(); ++p) {
        if (_buttons.at(p))
            _buttons.at(p)->hide();
    }
    // The stretch takes up the spare width so that the buttons stay together at the start of the
    // row.
    if (kind != Kind::Vertical)
        _buttonsBox->addStretch();
    _itemBox->addLayout(_buttonsBox, 0);
    if (kind != Kind::Equal || n == 0)
        return;
    const int spacing = _optionSpacing;
    const int available = availableWidth();
    int widest = 0;
    int widestMinimum = 0;
    for (int p = 0; p < n; ++p) {
        widest = qMax(widest, _buttons.at(p)->sizeHint().width());
        widestMinimum = qMax(widestMinimum, _buttons.at(p)->minimumSizeHint().width());
    }
    // One option has no neighbour to share with: it may take the whole width.
    const int cap = n > 1 ? available / (n - 1) : available;
    // Four options in 900 pixels give a cap of 300; with the widest hint at 180 and spacing 20,
    // each button becomes 200 wide.
    const int w = qMin(cap, widest + spacing);
    // The two minimum figures are only logged and do not affect the width.
    qDebug().nospace() << "fixWidth=" << w << " minWidth=" << (available - n * spacing) / (n + 1)
                       << " maxHintWidth=" << widest << " maxMinWidth=" << widestMinimum;
    for (int p = 0; p < n; ++p)
        _buttons.at(p)->setFixedWidth(qMax(0, w));
}

void ButtonsItem::removeWidgets()
{
    if (!_laidOut)
        return;
    emptyLayout(_buttonsBox);
    emptyLayout(_otherRow);
    // The text box's edit field sits in this item's row, so the box is taken down along with it.
    if (_otherTextbox)
        _otherTextbox->removeWidgets();
    SurveyItem::removeWidgets();
}

bool ButtonsItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId == PROP_SELECTEDCAPTION || propertyId == PROP_SELECTEDVALUE) {
        const QString r = response(0);
        // A free answer stands in for both properties only when the normal response is empty;
        // otherwise the base class answers.
        if (r.isEmpty() && !_otherText.isEmpty()) {
            value = _otherText;
            return true;
        }
    }
    return OptionItem::getProperty(propertyId, value, index);
}

} // namespace survey
} // namespace zentrel
