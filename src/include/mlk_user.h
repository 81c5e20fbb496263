// The UNIX identity objects a zone hands out and the Context holds as current
// objects.
#pragma once

#include <string>

class NssUser {
public:
    virtual ~NssUser() = default;
};

class NssZoneUser : public NssUser {};
class NssLocalUser : public NssUser {};

class NssGroup {
public:
    virtual ~NssGroup() = default;
};

class ZoneComputer {
public:
    virtual ~ZoneComputer() = default;
};

class NisMap {
public:
    virtual ~NisMap() = default;
    std::string getName() const;
};
