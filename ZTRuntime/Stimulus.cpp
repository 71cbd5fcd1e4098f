// First form: the base answers as a stimulus without items; the stimulus elements override it.
#include "Stimulus.h"

namespace zentrel {

bool Stimulus::item(int, QString &) const { return false; }
void Stimulus::setItem(int, const QString &) {}
void Stimulus::insertItem(int, const QString &) {}
void Stimulus::removeItem(int) {}
void Stimulus::appendItem(const QString &) {}

} // namespace zentrel
