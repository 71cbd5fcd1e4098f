// First form: see Stimulus.h.
#include "Stimulus.h"

#include "Selector.h"

namespace zentrel {

namespace {

// The entry at a 0-based index, the last one for -1, else -1.
qint64 entryAt(const QList<qint64> &entries, int index)
{
    // With entries 120 and 340, index -1 gives 340, 0 gives 120 and 2 gives -1. An empty list
    // gives -1 for every index.
    if (index == -1)
        return entries.isEmpty() ? -1 : entries.last();
    return index >= 0 && index < entries.size() ? entries.at(index) : -1;
}

} // namespace

Stimulus::Stimulus(int type, const QString &name) : Element(type, name) {}

Stimulus::Stimulus(int type, PropertyBag *parent, const QString &name, bool owned)
    : Element(type, parent, name, owned)
{
}

Stimulus::~Stimulus() = default;

bool Stimulus::setItem(int, const QString &) { return false; }

bool Stimulus::currentItemSingleLine(QString &text) const
{
    if (!currentItem(text))
        return false;
    for (QChar &c : text) {
        // Each character is replaced one for one, so the length stays the same: a carriage return
        // and line feed pair becomes two spaces, not one.
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x1A))
            c = QLatin1Char(' ');
    }
    return true;
}

bool Stimulus::currentItem(QString &text) const
{
    // The item number is 1-based and item() is 0-based, so number 3 reads index 2. Zero or a
    // negative number falls back to the first item.
    return item(_currentItemNumber > 0 ? _currentItemNumber - 1 : 0, text);
}

bool Stimulus::itemPath(int, QString &) const { return false; }
bool Stimulus::item(int, QString &) const { return false; }
int Stimulus::itemCount() const { return 0; }
int Stimulus::selectedCount() const { return 0; }
int Stimulus::unselectedCount() const { return 0; }

bool Stimulus::prepare()
{
    // Preparing twice must not wipe onsets already recorded, so a prepared stimulus returns early.
    // A skipped one also reports success but stays unprepared, which keeps stage() from marking it
    // presented.
    if (_prepared || _skip)
        return true;
    _onsets.clear();
    _timestamps.clear();
    _prepared = true;
    return true;
}

// The recorded onsets and timestamps survive this call; the next effective prepare() clears them.
void Stimulus::unprepare() { _presented = _prepared = false; }

bool Stimulus::stage()
{
    if (_prepared && !_skip)
        _presented = true;
    return true;
}

bool Stimulus::erase()
{
    // Only the presented flag drops. The stimulus stays prepared, so it can be staged again
    // without another prepare().
    _presented = false;
    return true;
}

void Stimulus::setupItems() {}
void Stimulus::reloadItems() {}
qint64 Stimulus::timestamp(int index) const { return entryAt(_timestamps, index); }

void Stimulus::recordOnset(qint64 onset)
{
    // Appended before the audit call, so the new onset is already the last entry when
    // recordAudit() runs.
    _onsets << onset;
    recordAudit();
}

bool Stimulus::expandInlineText(const QString &text, QString &out)
{
    out = text;
    return true;
}

bool Stimulus::presentEachItem(int) { return true; }
void Stimulus::appendItem(const QString &) {}
void Stimulus::insertItem(int, const QString &) {}
void Stimulus::appendCounterValue(int) {}
void Stimulus::insertCounterValue(int, int) {}
void Stimulus::removeItem(int) {}
void Stimulus::removeCounterValue(int) {}
void Stimulus::resetSelection() {}
void Stimulus::clearItems() {}
qint64 Stimulus::stimulusOnset(int index) const { return entryAt(_onsets, index); }

} // namespace zentrel
