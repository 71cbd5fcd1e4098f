// A rating-scale question: a row of numbered buttons, one per scale point, with an anchor label
// above each, joined by a bar; answered by a click or by walking the row with the keyboard.
#pragma once

#include "questions/Question.h"
#include "questions/ZTButton.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace zentrel {

class Likert;

class LikertButton : public ZTButton
{
public:
    LikertButton(Likert *owner, QWidget *parent);

    void setSelected(bool on);
    LikertButton *selectNext();
    LikertButton *selectPrevious();
    void submit();
    void onClicked() override;

    LikertButton *_next = nullptr;
    LikertButton *_previous = nullptr;

private:
    Likert *_owner;
};

class LikertWidget : public QWidget
{
public:
    explicit LikertWidget(Likert *owner);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Likert *_owner;
};

class Likert : public Question
{
public:
    explicit Likert(const QString &name);
    ~Likert() override;

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool handleKeyEvent(QEvent *event) override;
    void layoutWidget() override;
    void hideWidget() override;
    void showWidget() override;
    virtual ZTColor colorValue();

    // A 1-based scale point's text; refused with a message below 1 or past the points.
    bool setLabel(const QString &text, int point);
    const QStringList &anchors() const { return _anchors; }
    const QStringList &buttonValues() const { return _buttonValues; }
    int numPoints() const { return _numPoints; }

    void selectNext();
    void selectPrevious();
    bool selectPoint(int index);
    void submitSelection();
    LikertButton *currentButton() const { return _current; }
    const QList<LikertButton *> &buttons() const { return _buttons; }
    LikertWidget *widget() const { return _widget; }

private:
    void emptyLayouts() override;
    // Validation's steps: the count, the padded lists, the buttons and labels in a ring.
    void buildPoints();
    void startSelection();

    ScriptExpression _anchorWidth;
    ColorExpression _color{ZTColor(0xFF0000FFu)};
    QStringList _anchors;
    QStringList _displayedAnchors;
    QList<QLabel *> _labels;          // children of the widget
    QList<LikertButton *> _buttons;   // children of the widget
    LikertButton *_current = nullptr;
    QPointer<LikertWidget> _widget;   // owned; the run window parents it while shown
    QGridLayout *_grid = nullptr;     // the widget's
    int _numPoints = 0;
    bool _pointsStale = true;
    QStringList _buttonValues;
};

} // namespace zentrel
