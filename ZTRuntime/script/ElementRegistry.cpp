/*
 * Records elements in two separate ways: an owned list with a matching set for lifetime, and
 * tables by lower-cased key for lookup. registerElement feeds both, and the first element under a
 * key keeps it, so an element with a duplicate name is still owned though it may not be found by
 * that name. The tables called maps hold plain names, while those called indexes take the
 * qualified name too. Elements leave one at a time through unregisterElement or all together
 * through deleteOwnedElements; clearIndexes empties the lookups without ending any element's life.
 */
#include "script/ElementRegistry.h"

#include "model/Element.h"
#include "model/ZTKeywords.h"

#include <QStringList>

namespace zentrel {

namespace {

// Entering under a key: an empty or taken key leaves the index as it is.
template <typename Index>
void enter(Index &index, const QString &key, Element *element)
{
    if (!key.isEmpty() && !index.contains(key))
        index.insert(key, element);
}

// The name key first; when it is taken the element gets no entry here at all.
void enterTwoKeys(QHash<QString, Element *> &index, Element *element)
{
    const QString nameKey = element->name().toLower();
    if (nameKey.isEmpty() || index.contains(nameKey))
        return;
    // The plain name is free at this point. The qualified name may still be taken, in which case
    // the element is found here by its plain name alone.
    index.insert(nameKey, element);
    enter(index, element->qualifiedName().toLower(), element);
}

template <typename Index>
void removeEntriesOf(Index &index, const Element *element)
{
    // An emptied index would detach into a fresh allocation just to be walked.
    if (index.isEmpty())
        return;
    for (auto it = index.begin(); it != index.end();) {
        // erase returns the following entry, so the iterator moves on only in the other branch.
        // The walk continues after a hit because one element can stand under two keys.
        if (it.value() == element)
            it = index.erase(it);
        else
            ++it;
    }
}

template <typename Index>
Element *lookup(const Index &index, const QString &name)
{
    // value() gives null for a missing key and, unlike operator[], adds no entry.
    return index.value(name.toLower(), nullptr);
}

} // namespace

// Returns false for null alone; a name that is already taken is not reported. Registering an
// element again does not own it twice, but enters it under any key of its present name that is
// free.
bool ElementRegistry::registerElement(Element *element)
{
    if (!element)
        return false;
    if (!_ownedSet.contains(element)) {
        _ownedSet.insert(element);
        _ownedElements.append(element);
    }
    const QString nameKey = element->name().toLower();
    // Each type gets this entry, including types and owned elements that the switch puts in no
    // other table.
    enter(_elements, element->qualifiedName().toLower(), element);
    switch (element->type()) {
    case IT_CLEARSCREEN:
        // Entered ahead of the shared cases because enterTwoKeys gives up when the plain name is
        // taken. A second clear screen with the same plain name can thus still be found by a
        // qualified name of its own.
        enter(_stimulusMap, element->qualifiedName().toLower(), element);
        enter(_stimulusIndex, element->qualifiedName().toLower(), element);
        Q_FALLTHROUGH();
    case IT_BUTTON: case IT_CLOCK: case IT_HTML: case IT_PICTURE: case IT_PORT: case IT_SHAPE:
    case IT_SOUND: case IT_SYSTEMBEEP: case IT_TEXT: case IT_VIDEO: case IT_XID:
        enter(_stimulusMap, nameKey, element);
        enterTwoKeys(_stimulusIndex, element);
        break;
    case IT_CAPTION: case IT_CHECKBOXES: case IT_DROPDOWN: case IT_IMAGE: case IT_LISTBOX:
    case IT_RADIOBUTTONS: case IT_SLIDER: case IT_TEXTBOX:
        enter(_surveyItems, nameKey, element);
        enterTwoKeys(_surveyItemIndex, element);
        break;
    case IT_COUNTER: case IT_LIST:
        enter(_selectors, nameKey, element);
        enterTwoKeys(_selectorIndex, element);
        break;
    case IT_PAGE: case IT_HTMLPAGE:
        enter(_pages, nameKey, element);
        enterTwoKeys(_pageIndex, element);
        break;
    case IT_ITEM:
        enter(_items, nameKey, element);
        enterTwoKeys(_itemIndex, element);
        break;
    // Owned trials and the reserved one stay out of the trial tables, so hasTrial does not see
    // them. They remain in the owned list and can be found by qualified name.
    case IT_TRIAL: case IT_LIKERT: case IT_OPENENDED: case IT_SLIDERTRIAL: case IT_SURVEYPAGE:
        // The reserved names compare with case: a trial named "NoTrial" runs.
        if (element->isOwned() || element->name() == QLatin1String("notrial"))
            break;
        enter(_trialMap, nameKey, element);
        enterTwoKeys(_trialIndex, element);
        break;
    case IT_SURVEY:
        // Listed before the test below, so owned surveys are in this list too. The others continue
        // as blocks and share the block names.
        _surveys.append(element);
        Q_FALLTHROUGH();
    case IT_BLOCK:
        if (element->isOwned() || element->name() == QLatin1String("noblock"))
            break;
        enter(_blockMap, nameKey, element);
        enterTwoKeys(_blockIndex, element);
        break;
    case IT_EXPT:
        if (element->isOwned() || element->name() == QLatin1String("noexpt"))
            break;
        enter(_exptMap, nameKey, element);
        break;
    case IT_RESPONSE:
        enter(_responses, nameKey, element);
        break;
    case IT_SUMMARYDATA:
        enter(_summaryData, nameKey, element);
        break;
    case IT_DATASTREAM:
        enter(_dataStreams, nameKey, element);
        break;
    default:
        break;
    }
    return true;
}

// The pointer is only compared, never followed, so the element's name and type play no part. Each
// table is walked in full, which makes the cost grow with the size of the registry. A freed key is
// not handed to an element that was refused it earlier; it stays open for the next registration.
void ElementRegistry::unregisterElement(Element *element)
{
    if (!element)
        return;
    // Only entries that point to this element go: a later element under the same key, or an
    // entry under a name the element no longer has, is handled by what it points to.
    if (_ownedSet.remove(element))
        _ownedElements.removeOne(element);
    removeEntriesOf(_elements, element);
    removeEntriesOf(_exptMap, element);
    removeEntriesOf(_blockMap, element);
    removeEntriesOf(_trialMap, element);
    removeEntriesOf(_stimulusMap, element);
    removeEntriesOf(_blockIndex, element);
    removeEntriesOf(_trialIndex, element);
    removeEntriesOf(_stimulusIndex, element);
    removeEntriesOf(_surveyItems, element);
    removeEntriesOf(_surveyItemIndex, element);
    removeEntriesOf(_selectors, element);
    removeEntriesOf(_selectorIndex, element);
    removeEntriesOf(_pages, element);
    removeEntriesOf(_pageIndex, element);
    removeEntriesOf(_items, element);
    removeEntriesOf(_itemIndex, element);
    removeEntriesOf(_responses, element);
    removeEntriesOf(_summaryData, element);
    removeEntriesOf(_dataStreams, element);
    _surveys.removeAll(element);
}

void ElementRegistry::deleteOwnedElements()
{
    // Last made first: an owner outlives what it made while both go. An element made by a
    // destructor here is owned as well and deleted in the same pass.
    while (!_ownedElements.isEmpty()) {
        // Taken out of the list and the set before the delete, so an unregisterElement call from
        // the destructor finds no ownership left to remove. The list is tested afresh each round
        // because destructors may add or remove elements.
        Element *element = _ownedElements.takeLast();
        _ownedSet.remove(element);
        delete element;
    }
    // The other lookup tables are not emptied here; their entries go through unregisterElement or
    // clearIndexes.
    _elements.clear();
}

bool ElementRegistry::ownsElement(const Element *element) const
{
    // The set holds non-const pointers, hence the cast; the element itself is not touched.
    return _ownedSet.contains(const_cast<Element *>(element));
}

// The elements stay alive and owned, but are found again only after another registerElement.
// findTrial can still answer from the objects, which are kept.
void ElementRegistry::clearIndexes()
{
    _elements.clear();
    _exptMap.clear();
    _blockMap.clear();
    _trialMap.clear();
    _stimulusMap.clear();
    _blockIndex.clear();
    _trialIndex.clear();
    _stimulusIndex.clear();
    _surveyItems.clear();
    _surveyItemIndex.clear();
    _selectors.clear();
    _selectorIndex.clear();
    _pages.clear();
    _pageIndex.clear();
    _items.clear();
    _itemIndex.clear();
    _responses.clear();
    _summaryData.clear();
    _dataStreams.clear();
    _surveys.clear();
}

// The finders that read an index accept a plain or a qualified name in any case. findElement reads
// the table of qualified names alone.
Element *ElementRegistry::findStimulus(const QString &name) const { return lookup(_stimulusIndex, name); }
Element *ElementRegistry::findTrialElement(const QString &name) const { return lookup(_trialIndex, name); }
Element *ElementRegistry::findSurveyItem(const QString &name) const { return lookup(_surveyItemIndex, name); }
Element *ElementRegistry::findPage(const QString &name) const { return lookup(_pageIndex, name); }
Element *ElementRegistry::findItem(const QString &name) const { return lookup(_itemIndex, name); }
Element *ElementRegistry::findElement(const QString &qualifiedName) const { return lookup(_elements, qualifiedName); }

// The qualified form also accepts a plain name, since the index holds both keys; the other form
// accepts plain names only.
Element *ElementRegistry::findListOrCounter(const QString &name, bool qualified) const
{
    return qualified ? lookup(_selectorIndex, name) : lookup(_selectors, name);
}

// Streams are entered by plain name only, so a dotted name that is not found whole is tried again
// by what follows its last dot: "a.b.Eye" is looked up as "a.b.eye" and then as "eye". A name
// ending in a dot leaves an empty key, which enter never stores.
Element *ElementRegistry::findDataStream(const QString &name) const
{
    const QString key = name.toLower();
    if (Element *stream = _dataStreams.value(key, nullptr))
        return stream;
    const int dot = key.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? nullptr : _dataStreams.value(key.mid(dot + 1), nullptr);
}

// Objects come first, under the whole name. Otherwise the name needs exactly two parts, the first
// being "trial": "trial.Practice" looks up "practice", while a bare "Practice" or a name of three
// parts gives null.
PropertyBag *ElementRegistry::findTrial(const QString &name) const
{
    if (PropertyBag *object = _objects.value(name.toLower(), nullptr))
        return object;
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 2 || parts.first() != QLatin1String("trial"))
        return nullptr;
    return lookup(_trialMap, parts.last());
}

// Apart from hasObject, these tests read the plain-name tables, so a qualified name normally fails
// even where the matching finder would succeed. Clear screens are the exception, as their
// qualified names are in the stimulus map as well.
bool ElementRegistry::hasObject(const QString &name) const { return _objects.contains(name.toLower()); }
bool ElementRegistry::hasBlock(const QString &name) const { return _blockMap.contains(name.toLower()); }
bool ElementRegistry::hasStimulus(const QString &name) const { return _stimulusMap.contains(name.toLower()); }
bool ElementRegistry::hasTrial(const QString &name) const { return _trialMap.contains(name.toLower()); }
bool ElementRegistry::hasSelector(const QString &name) const { return _selectors.contains(name.toLower()); }
bool ElementRegistry::hasPage(const QString &name) const { return _pages.contains(name.toLower()); }
bool ElementRegistry::hasSurveyItem(const QString &name) const { return _surveyItems.contains(name.toLower()); }

} // namespace zentrel
