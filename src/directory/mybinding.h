// The system's handle to one domain or one forest's global catalog.
#pragma once

#include <string>

class MyBinding {
public:
    virtual ~MyBinding() = default;
    // The domain controller this binding talks to.
    virtual std::string getServer() const = 0;
};
