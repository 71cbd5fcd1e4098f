// The element registry of one Script: every element constructed while the Script is current,
// owned once in construction order, and the lookup tables by kind and name that the factory,
// the builder and the run read. The tables are lookups only; the owned list owns.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace zentrel {

class Element;
class PropertyBag;

class ElementRegistry
{
public:
    bool registerElement(Element *element);
    // Takes the element out of the owned list and every table; it is not deleted.
    void unregisterElement(Element *element);
    // Last made first, then the qualified-name table.
    void deleteOwnedElements();
    const QList<Element *> &ownedElements() const { return _ownedElements; }
    bool ownsElement(const Element *element) const;
    // Every table but the objects and the owned list.
    void clearIndexes();

    Element *findStimulus(const QString &name) const;
    Element *findTrialElement(const QString &name) const;
    Element *findSurveyItem(const QString &name) const;
    Element *findPage(const QString &name) const;
    Element *findItem(const QString &name) const;
    Element *findListOrCounter(const QString &name, bool qualified) const;
    Element *findDataStream(const QString &name) const;
    PropertyBag *findTrial(const QString &name) const;
    Element *findElement(const QString &qualifiedName) const;

    bool hasObject(const QString &name) const;
    bool hasBlock(const QString &name) const;
    bool hasStimulus(const QString &name) const;
    bool hasTrial(const QString &name) const;
    bool hasSelector(const QString &name) const;
    bool hasPage(const QString &name) const;
    bool hasSurveyItem(const QString &name) const;

    // Lower-cased qualified name -> object; not owning.
    QHash<QString, PropertyBag *> &objects() { return _objects; }
    const QHash<QString, PropertyBag *> &objects() const { return _objects; }
    // Ordered indexes walk in ascending UTF-16 order of their lower-cased keys.
    QMap<QString, Element *> &exptMap() { return _exptMap; }
    QMap<QString, Element *> &blockMap() { return _blockMap; }
    QMap<QString, Element *> &trialMap() { return _trialMap; }
    QMap<QString, Element *> &stimulusMap() { return _stimulusMap; }
    const QMap<QString, Element *> &exptMap() const { return _exptMap; }
    const QMap<QString, Element *> &blockMap() const { return _blockMap; }
    const QMap<QString, Element *> &trialMap() const { return _trialMap; }
    const QMap<QString, Element *> &stimulusMap() const { return _stimulusMap; }
    QHash<QString, Element *> &elements() { return _elements; }
    QHash<QString, Element *> &blockIndex() { return _blockIndex; }
    QHash<QString, Element *> &trialIndex() { return _trialIndex; }
    QHash<QString, Element *> &stimulusIndex() { return _stimulusIndex; }
    const QHash<QString, Element *> &stimulusIndex() const { return _stimulusIndex; }
    QHash<QString, Element *> &surveyItems() { return _surveyItems; }
    const QHash<QString, Element *> &surveyItems() const { return _surveyItems; }
    QHash<QString, Element *> &surveyItemIndex() { return _surveyItemIndex; }
    QHash<QString, Element *> &selectors() { return _selectors; }
    const QHash<QString, Element *> &selectors() const { return _selectors; }
    QHash<QString, Element *> &selectorIndex() { return _selectorIndex; }
    QHash<QString, Element *> &pages() { return _pages; }
    const QHash<QString, Element *> &pages() const { return _pages; }
    QHash<QString, Element *> &pageIndex() { return _pageIndex; }
    QHash<QString, Element *> &items() { return _items; }
    const QHash<QString, Element *> &items() const { return _items; }
    QHash<QString, Element *> &itemIndex() { return _itemIndex; }
    QHash<QString, Element *> &responses() { return _responses; }
    const QHash<QString, Element *> &responses() const { return _responses; }
    QHash<QString, Element *> &summaryData() { return _summaryData; }
    const QHash<QString, Element *> &summaryData() const { return _summaryData; }
    QHash<QString, Element *> &dataStreams() { return _dataStreams; }
    const QHash<QString, Element *> &dataStreams() const { return _dataStreams; }
    QList<Element *> &surveys() { return _surveys; }
    const QList<Element *> &surveys() const { return _surveys; }

private:
    QHash<QString, PropertyBag *> _objects;
    QList<Element *> _ownedElements;      // owning, in construction order
    QSet<Element *> _ownedSet;            // the same elements, for membership
    QHash<QString, Element *> _elements;  // lower-cased qualified name -> first element
    QMap<QString, Element *> _exptMap;
    QMap<QString, Element *> _blockMap;
    QMap<QString, Element *> _trialMap;
    QMap<QString, Element *> _stimulusMap;
    QHash<QString, Element *> _blockIndex;
    QHash<QString, Element *> _trialIndex;
    QHash<QString, Element *> _stimulusIndex;
    QHash<QString, Element *> _surveyItems;
    QHash<QString, Element *> _surveyItemIndex;
    QHash<QString, Element *> _selectors;
    QHash<QString, Element *> _selectorIndex;
    QHash<QString, Element *> _pages;
    QHash<QString, Element *> _pageIndex;
    QHash<QString, Element *> _items;
    QHash<QString, Element *> _itemIndex;
    QHash<QString, Element *> _responses;
    QHash<QString, Element *> _summaryData;
    QHash<QString, Element *> _dataStreams;
    QList<Element *> _surveys;
};

} // namespace zentrel
