// First form: selection of a member when the position is reached is still missing.
// The element set of one sequence position: the members that may fill it, the selection mode
// (0 constant, 5 noreplace, 8 noreplacenorepeat, 12 replace, 13 replacenorepeat, 15 sequence,
// 17 selector) and, in mode 17, the list element that selects the member.
#pragma once

#include <QList>

namespace zentrel {

class Element;

struct ZTSet {
    QList<Element *> members;   // not owned
    int mode = 0;
    Element *selector = nullptr; // not owned
    // First form: the number of sequence positions the set stands at; it sizes the selection
    // order drawn for the random modes.
    int orderLength = 0;

    void add(Element *element) { members.append(element); }
    void addAll(const ZTSet &other) { members.append(other.members); }
};

} // namespace zentrel
