// The base of every element that a trial presents: the item texts, the item counter that picks
// the current item for each presentation, the presentation marks and the record of onsets.
// Positions are 0-based here; the script's properties and functions are 1-based.
#pragma once

#include "model/Element.h"
#include "values/ScriptExpression.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zentrel {

class Counter;
class Item;
class Selector;

class Stimulus : public Element
{
public:
    // A registered element of the script.
    Stimulus(int type, const QString &name);
    // An object owned by another element.
    Stimulus(int type, PropertyBag *parent, const QString &name, bool owned);
    ~Stimulus() override;

    // Every concrete stimulus sets its own defaults.
    void applyDefaults() override = 0;
    // The settings every stimulus reads here: items, selection and the onprepare expressions.
    static bool readsAttribute(int id);

    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;
    void collectPropertyValues(PropertyValueList &values) override;

    // Item texts by 0-based index.
    virtual bool setItem(int index, const QString &text);
    // The current item with tabs, line breaks and 0x1A as spaces.
    virtual bool currentItemSingleLine(QString &text) const;
    virtual bool currentItem(QString &text) const;
    virtual bool itemPath(int index, QString &text) const;
    virtual bool item(int index, QString &text) const;
    virtual int itemCount() const;
    virtual int selectedCount() const;
    virtual int unselectedCount() const;

    // One presentation: prepare, stage, start output, record the onset, erase, unprepare.
    virtual bool prepare();
    virtual void unprepare();
    virtual void trimCache() {}
    virtual void releaseImage() {}
    virtual bool cachesImage() const { return false; }
    virtual bool stage();
    virtual bool startOutput() = 0;
    virtual bool erase();
    virtual bool isPlaying() const { return false; }
    // A staged output whose frame will not come: it no longer counts as playing.
    virtual void cancelCue() {}

    virtual void setupItems();
    virtual void preloadItems() {}
    virtual void reloadItems();
    virtual qint64 timestamp(int index) const;
    virtual void recordOnset(qint64 onset);
    virtual void *auxiliaryRecord() { return nullptr; }
    virtual bool expandInlineText(const QString &text, QString &out);
    // Shows every item once through a temporary trial; false when a presentation fails.
    virtual bool presentEachItem(int blockNumber);
    virtual void appendItem(const QString &text);
    virtual void insertItem(int index, const QString &text);
    virtual void appendCounterValue(int value);
    virtual void insertCounterValue(int index, int value);
    virtual void removeItem(int index);
    virtual void removeCounterValue(int index);
    virtual void resetSelection();
    virtual void clearItems();
    // 0-based monitor index.
    virtual int monitor() const { return 0; }
    virtual qint64 stimulusOnset(int index) const;
    virtual bool hasAnimations() const { return false; }
    virtual bool animate() { return true; }
    virtual bool animateAt(qint64 time) { Q_UNUSED(time) return true; }
    virtual void setItemKind(int kind) { _itemKind = kind; }

    // /items of port and xid stimuli: an item element's name, "(1, 2, 255)" numbers of 0 or
    // more (item kind 2), or quoted eight-digit bit strings.
    bool parsePortItems(const QString &value);
    // /erase of port and xid stimuli: «false» (setting 0), «true(value)» or the value alone
    // (setting 1); a value is a number of 0 or more or eight quoted bits.
    bool parsePortEraseAttribute(const QString &value, int &eraseSetting, int &eraseValue);

    // A trial's /draw: «false», «true» (an owned shape the trial draws into, owned set) or a
    // visual stimulus other than a video.
    static bool parseDrawAttribute(Element *trial, const QString &value, Element *&drawing, bool &owned);

    // Shares the item element: its own appends, inserts, removals and clearing reach this
    // stimulus's counter.
    void setItemElement(Item *items);
    Item *itemList() const { return _items; }
    // The resolved paths of the items, in item order, as the last preload made them.
    const QStringList &itemPaths() const { return _itemPaths; }
    // itemPath at the index that currentItem uses.
    bool currentItemPath(QString &text) const;
    // Whether item changes renumber the counter's pool: only while it is a counter some
    // stimulus owns, not a named counter or list that /select put in its place.
    bool hasOwnedCounter() const;

    // The selector that picks the current item number.
    Selector *itemCounter() const { return _itemCounter; }
    // The counter made with the stimulus; it stays in the script after a /select replaces it.
    Counter *ownCounter() const { return _ownCounter; }
    int eraseSetting() const { return _eraseSetting; }
    bool playsThrough() const { return _playthrough; }
    // 1-based number of the item shown; 0 shows the first item.
    int currentItemNumber() const { return _currentItemNumber; }
    const QRect &screenRect() const { return _screenRect; }
    bool isSkipped() const { return _skip; }
    bool isPrepared() const { return _prepared; }
    bool isPresented() const { return _presented; }
    int itemKind() const { return _itemKind; }

protected:
    QRect _screenRect;
    Selector *_itemCounter = nullptr;  // owned by the script
    int _eraseSetting = -1;
    bool _playthrough = false;
    QList<qint64> _onsets;
    QList<qint64> _timestamps;
    Item *_items = nullptr;  // owned by the script
    QStringList _itemPaths;
    bool _skip = false;
    bool _prepared = false;
    bool _presented = false;
    int _currentItemNumber = 0;
    int _itemKind = 0;
    QList<ScriptExpression> _onPrepare;

private:
    void ensureItemList();
    bool parseSelectAttribute(const QString &value);

    Counter *_ownCounter = nullptr;  // owned by the script
};

} // namespace zentrel
