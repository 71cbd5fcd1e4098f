// First form: the base answers as a selector without items; lists and counters override it.
#include "Selector.h"

namespace zentrel {

bool Selector::item(int, ScriptValue &) const { return false; }
void Selector::setItem(int, const ScriptValue &) {}
void Selector::insertItem(int, const ScriptValue &) {}
void Selector::removeItem(int) {}
void Selector::appendItem(const ScriptValue &) {}
void Selector::setSelectionMode(int) {}
void Selector::setSelectionRate(int) {}
void Selector::setDefaultResetInterval(int) {}

} // namespace zentrel
