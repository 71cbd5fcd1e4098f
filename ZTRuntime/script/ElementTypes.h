// The element factory's table of types: each element folder registers a row for each type it
// makes, and Script::createElement reads the rows.
#pragma once

#include <QString>

#include <cstddef>

namespace zentrel {

class Element;
class Script;

// The index of a Script whose lower-cased name key makes a second element of the type a duplicate.
enum class DuplicateIn { Never, Blocks, Stimuli, SurveyItems, Selectors, DataStreams, Pages, Items,
                         Trials, Responses, SummaryData };

struct ElementTypeRow
{
    int type;
    // A new element of the type; null for a type only a Script's own element stands for.
    Element *(*create)(int type, const QString &name);
    // The Script's own element of the type, made when it has none; null for types made anew.
    Element *(*builtIn)(Script &script, const QString &name);
    DuplicateIn duplicateIn;
};

// Copies the rows into the factory's table; a later row for a type replaces an earlier one.
void registerElementTypes(const ElementTypeRow *rows, std::size_t count);
template <std::size_t N>
void registerElementTypes(const ElementTypeRow (&rows)[N]) { registerElementTypes(rows, N); }

// The row registered for the type; a row with no creator for a type none registered.
const ElementTypeRow &elementTypeRow(int type);

// A new element of the type through its row's creator, or a test's override of it
// (Script::FactoryRowOverride); null when neither exists.
Element *createRegisteredElement(int type, const QString &name);

template <typename T>
Element *makeElement(int, const QString &name) { return new T(name); }

} // namespace zentrel
