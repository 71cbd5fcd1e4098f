// The element set of one sequence position: the members that may fill it and the rule by which
// one of them is chosen each time the position is reached. The rule is a Selector::Mode: constant
// (the default), noreplace, noreplacenorepeat, replace, replacenorepeat, sequence or selector
// (the list element `selector` names the member).
#pragma once

#include "values/Selector.h"

#include <QList>

#include <vector>

namespace zentrel {

class Element;

class ZTSet
{
public:
    ZTSet() = default;
    virtual ~ZTSet();

    ZTSet(const ZTSet &) = delete;
    ZTSet &operator=(const ZTSet &) = delete;

    // Written by the sequence parser; read by the events that run the positions.
    QList<Element *> members;    // not owned, in the order written
    int mode = Selector::Constant;
    Element *selector = nullptr; // not owned; a list element in selector mode
    // The number of sequence positions at which the set stands; 0 means the member count,
    // taken when the first drawing order is built.
    int orderLength = 0;

    void add(Element *element) { members.append(element); }
    void addAll(const ZTSet &other) { members += other.members; }
    // Null for an index outside the members.
    Element *at(int index) const;
    int count() const { return members.size(); }
    void setSelector(Element *list) { selector = list; }

    // Chooses the next member into out (null for none) and keeps it as current. False only when
    // a selector-mode selection names no element.
    bool next(Element *&out);
    // Steps back one choice, so that the following next chooses the current member again.
    bool previous();
    void resetSelection();

    Element *current() const { return _current; }
    int lastTrialCount() const { return _lastTrialCount; }
    int orderPosition() const { return _orderPosition; }
    const std::vector<int> &order() const { return _order; }

protected:
    Element *_current = nullptr;

private:
    void buildOrder();
    void noteTrialCount();

    std::vector<int> _order;  // empty: none drawn
    int _orderPosition = 0;
    int _sequencePosition = 0;
    int _lastTrialCount = -1;
};

} // namespace zentrel
