// The element factory's table of types: each element folder registers a row for each type it
// makes, and Script::createElement reads the rows.
#pragma once

#include <QList>
#include <QString>

#include <cstddef>

namespace zentrel {

class ClearScreen;
class ColorExpression;
class DataManager;
class Defaults;
class Element;
class PropertyBag;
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

// The objects every Script has beside the elements of its text (Script::createBuiltInObjects),
// made by the folders that define their classes; the top layer registers them with the rows.
struct BuiltInObjectMakers
{
    // The display, the object a script names as "display".
    PropertyBag *(*display)();
    // The data element through the data row; null when the row's element is no data manager.
    DataManager *(*data)();
    // A copy of the parent Script's defaults, or new ones for a Script without a parent.
    Defaults *(*defaults)(const Defaults *parent);
    // The screen colour of the defaults, the Script's until an event sets its own.
    const ColorExpression &(*screenColor)(Defaults &defaults);
    Element *(*systemBeep)();
    // The clear screen of the first monitor, then a copy of it.
    void (*clearScreens)(QList<ClearScreen *> &screens);
    Element *(*instruct)();
    Element *(*monkey)();
};

void registerBuiltInObjectMakers(const BuiltInObjectMakers &makers);
const BuiltInObjectMakers &builtInObjectMakers();

} // namespace zentrel
