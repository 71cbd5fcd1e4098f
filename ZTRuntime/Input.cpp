#include "Input.h"

namespace zentrel {

namespace {

Input *s_instance = nullptr;

} // namespace

Input::Input() { s_instance = this; }

Input::~Input()
{
    if (s_instance == this)
        s_instance = nullptr;
}

Input *Input::instance() { return s_instance; }

} // namespace zentrel
