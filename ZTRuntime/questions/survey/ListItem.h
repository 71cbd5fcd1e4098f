// The list-box question of a survey page: its options as rows of a list that shows a short list
// whole and gives a long one a scroll bar; at most one row is chosen.
#pragma once

#include "model/ZTKeywords.h"
#include "questions/survey/OptionItem.h"

#include <QListWidget>
#include <QPointer>

namespace zentrel {
namespace survey {

class ListboxControl : public QListWidget
{
    Q_OBJECT
public:
    ListboxControl();

    // Sizes from the rows: every row's width, n + 1 rows high at most 5 (at least 2 for the
    // minimum), with the frame and, from 6 options on, a scroll bar's allowance.
    void computeSizes(int optionCount);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int preferredWidth() const { return _preferredWidth; }

private:
    int _preferredWidth = -1;
    int _preferredHeight = -1;
    int _minimumWidth = -1;
    int _minimumHeight = -1;
    bool _setUp = false;
};

class ListItem : public OptionItem
{
public:
    explicit ListItem(const QString &name);
    ~ListItem() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int layoutKind() const override { return 1; }
    void layoutCaption() override;
    QString response(int index) override;
    void cacheResponses() override;
    void setResponse(int column, const QString &text) override;
    void setFocus() override;
    void generateMonkeyResponse() override;

    ListboxControl *control() const { return _control.data(); }

private:
    QPointer<ListboxControl> _control;  // in the frame once laid out; deleted with the item
};

} // namespace survey
} // namespace zentrel
