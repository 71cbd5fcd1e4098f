// First form: columns, labels, the data file, encryption and separate files are still missing;
// nothing is recorded, so preparing, writing and closing succeed without a file.
// The base of the data-recording elements: data, summarydata, datastream and eyetracker.
#pragma once

#include "Element.h"

namespace zentrel {

class DataBase : public Element
{
public:
    using Element::Element;

    // Once per element: the column list, the file and its header when recording.
    virtual bool prepare() { return true; }
    virtual bool isRecording() const { return false; }
    virtual bool writeRow() { return true; }
    // When prepared: closes the file (false when closing fails).
    virtual bool closeFile() { return true; }
};

} // namespace zentrel
