// A concrete visual stimulus for tests: its content is a rectangle of a size the test chooses,
// laid out the way the concrete classes do after preparing (measure, layout, window pixels,
// transformed bounds).
#pragma once

#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

#include <QSize>
#include <QString>

class TestVisualStimulus : public zentrel::VisualStimulus
{
public:
    explicit TestVisualStimulus(const QString &name, QSize content = QSize(100, 50))
        : VisualStimulus(zentrel::IT_TEXT, name), _content(content)
    {
    }

    bool resetLayout() override
    {
        _naturalSize = _content;
        _surfaceSize = _content;
        return VisualStimulus::resetLayout();
    }

    // Parses the attribute text as a script body would and applies it with the defaults.
    void configure(const QString &attributes)
    {
        parseAttributeText(attributes, 0, attributes.size());
        parse();
    }

    // Prepares and places the stimulus; true when preparing succeeded.
    bool prepareAndPlace()
    {
        if (!prepare())
            return false;
        place();
        return true;
    }

    void place()
    {
        resetLayout();
        updateLayout();
        updateTransformedBounds(rotation(), effectiveScale());
    }

    void setContent(QSize content) { _content = content; }
    void setPresented(bool on) { _presented = on; }
    void setSurfaceHandle(quint64 handle) { _surface = handle; }

private:
    QSize _content;
};
