// What a response pad says of itself when it is identified.
#pragma once

#include <string>

namespace zentrel {

class DeviceConfig
{
public:
    DeviceConfig() = default;
    DeviceConfig(char productId, bool input, const std::string &name)
        : _productId(productId), _input(input), _name(name) {}

    char GetProductID() const { return _productId; }
    bool IsInputDevice() const { return _input; }
    const std::string &GetDeviceName() const { return _name; }

private:
    char _productId = 0;
    bool _input = false;
    std::string _name;
};

} // namespace zentrel
