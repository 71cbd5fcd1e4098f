// The text box question of a survey page: typed text in a single-line or multi-line edit with an
// optional input mask, checked against masks, a numeric range, length limits and the item rule.
// As another option's text field it is embedded: its button item places its edit widget.
#pragma once

#include "model/ZTKeywords.h"
#include "questions/survey/SurveyItem.h"
#include "questions/survey/TextboxControl.h"

#include <QList>
#include <QRegExp>

#include <memory>

namespace zentrel {
namespace survey {

class TextboxItem : public SurveyItem, public IValidatable
{
public:
    explicit TextboxItem(const QString &name);
    // The other text box a buttons item makes for itself.
    TextboxItem(PropertyBag *parent, const QString &name, bool owned);
    ~TextboxItem() override;

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    void layoutCaption() override;
    void removeWidgets() override;
    QString response(int index) override;
    void setResponse(int column, const QString &text) override;
    void setFocus() override;
    void generateMonkeyResponse() override;
    bool isValidResponse() override;
    void cacheResponses() override;
    bool validateInput() override { return validateResponse(); }

    virtual void setEditEnabled(bool enabled);

    void setEmbedded(bool embedded) { _embedded = embedded; }
    bool isEmbedded() const { return _embedded; }
    QWidget *editWidget() const { return _control->editWidget(); }
    const QList<QRegExp> &maskPatterns() const { return _mask; }
    int keyboardType() const { return _keyboardType; }

private:
    void construct();

    bool _multiLine = false;
    ScriptExpression _minimumCharacters;
    ScriptExpression _maximumCharacters;
    ScriptExpression _defaultWidth{ScriptValue(Measure(15.0, UNIT_PCT))};
    QList<QRegExp> _mask;
    int _keyboardType = 0;
    std::unique_ptr<TextboxControl> _control;
    bool _embedded = false;
};

} // namespace survey
} // namespace zentrel
