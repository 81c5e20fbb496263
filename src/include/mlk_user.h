// The UNIX identity objects a zone hands out and the Context holds as current
// objects. Every profile field is a pair of a set flag and a value; an unset
// field's value means nothing.
#pragma once

#include "unix_enums.h"
#include "zel/adobject.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

typedef std::pair<bool, uint32_t> NssUint;
typedef std::pair<bool, std::string> NssString;
typedef std::map<std::string, std::string> StringMap;

// The state of a local account profile: one key of a fixed table, "-"
// (unset), or empty (not set yet).
class LocalAccountState {
public:
    explicit LocalAccountState(const std::string& value = "") : value(value) {}

    std::string get() const { return value; }
    // A key of the table or "-"; anything else fails with code 2 and leaves
    // the state as it was.
    void set(const std::string& text);

    std::string value;
    std::map<std::string, std::string> keys; // key -> word
};

// "1" enable, "2" disable, "3" remove.
class LocalUserState : public LocalAccountState {
public:
    explicit LocalUserState(const std::string& value = "");
};

// "1" enable, "3" remove: a local group cannot be disabled.
class LocalGroupState : public LocalAccountState {
public:
    explicit LocalGroupState(const std::string& value = "");
};

// Splits "name<sep>number" into (number, name) at the first separator; a
// name without it gives (0, name). A separator at the end or a number that
// reads as 0 is "Invalid alias suffix". The number is read like atoi, with
// leading blanks, a sign and the digits up to the first other character,
// and held at the int range when it is larger.
std::pair<int, std::string> ParseUpn(const std::string& name, char separator);

class NssUser {
public:
    virtual ~NssUser() = default;

    // The directory user behind the profile.
    virtual vorn::ADObject& getADUObject() = 0;
    virtual std::string getUserName() = 0;
    virtual std::string getDescription() { return getUserName(); }

    const NssUint& getUid() const { return uid; }
    const NssUint& getGid() const { return gid; }
    const NssString& getUnixName() const { return unixName; }
    const NssString& getShell() const { return shell; }
    const NssString& getHome() const { return home; }
    const NssString& getGecos() const { return gecos; }
    void setUid(const NssUint& v) { uid = v; }
    void setGid(const NssUint& v) { gid = v; }
    void setUnixName(const NssString& v) { unixName = v; }
    void setShell(const NssString& v) { shell = v; }
    void setHome(const NssString& v) { home = v; }
    void setGecos(const NssString& v) { gecos = v; }
    // (false, "") for a name not stored.
    NssString getExtAttr(const std::string& name) const;
    // A false flag removes the name.
    void setExtAttr(const std::string& name, const NssString& value);

    // The object that holds the profile in the SCP schemas; empty until the
    // profile is stored or read.
    vorn::ADObject profile;
    NssUint uid{false, 0};
    NssUint gid{false, 0};
    NssString unixName{false, ""};
    NssString shell{false, ""};
    NssString home{false, ""};
    NssString gecos{false, ""};
    StringMap extAttrs;
    // Built in memory and not written yet; a save writes it as new.
    bool isNew = false;
};

// The UNIX profile of a directory user in a zone.
class NssZoneUser : public NssUser {
public:
    vorn::ADObject& getADUObject() override { return aduObject; }
    std::string getUserName() override { return userName; }

    // upn or userName, then "+n" for an alias profile.
    std::string getQualifiedName(bool useUpn) const;
    // userName and upn from the directory account; an account without a
    // userPrincipalName has its userName as upn.
    void setAccountNames(const vorn::ADObject& account);
    std::string getForeignName() const { return foreign ? foreignName : std::string(); }
    bool isForeign() const { return foreign; }
    bool getEnabled() const { return enabled; }
    void setEnabled(bool v) { enabled = v; }

    int altIndex = 0; // 0: the account's ordinary profile
    std::string altGuid;
    vorn::ADObject aduObject;
    // "sAMAccountName@domain"; for an orphan "*" and the parentLink SID.
    std::string userName;
    std::string upn;
    std::string foreignName;
    std::string parentLink;
    bool enabled = false;
    bool foreign = false;
};

// A UNIX account of a tree or computer zone with no directory user behind it.
class NssLocalUser : public NssUser {
public:
    // Always refused: there is no directory user.
    vorn::ADObject& getADUObject() override;
    std::string getUserName() override { return unixName.second; }

    const std::pair<bool, LocalUserState>& getProfileFlag() const { return profileFlag; }
    void setProfileFlag(const std::pair<bool, LocalUserState>& v) { profileFlag = v; }

    std::pair<bool, LocalUserState> profileFlag{false, LocalUserState()};
};

// A zone group or local group profile.
class NssGroup {
public:
    NssGroup() : groupType(GROUP_ZONE) {}
    explicit NssGroup(GroupType type) : groupType(type) {}

    const NssUint& getGid() const { return gid; }
    const NssString& getUnixName() const { return unixName; }
    const NssString& getMembers() const { return members; }
    const std::pair<bool, LocalGroupState>& getProfileFlag() const { return profileFlag; }
    void setGid(const NssUint& v) { gid = v; }
    void setUnixName(const NssString& v) { unixName = v; }
    void setMembers(const NssString& v) { members = v; }
    void setProfileFlag(const std::pair<bool, LocalGroupState>& v) { profileFlag = v; }
    NssString getExtAttr(const std::string& name) const;
    void setExtAttr(const std::string& name, const NssString& value);

    NssUint gid{false, 0};
    NssString unixName{false, ""};
    NssString members{false, ""}; // local groups: names joined by commas
    std::pair<bool, LocalGroupState> profileFlag{false, LocalGroupState()};
    StringMap extAttrs;
    vorn::ADObject profile;
    std::string name; // zone groups: "sAMAccountName@domain"
    vorn::ADObject groupObject;
    StringMap keywords; // the profile's crammed keywords as last loaded
    bool required = false;
    bool isNew = false;
    GroupType groupType;
};

// A computer joined to a zone.
class ZoneComputer {
public:
    vorn::ADObject computer;
    std::string name; // "sAMAccountName@domain", or "*" and a SID for an orphan
    vorn::ADObject profile;
    std::string dnsName;
    StringMap keywords; // "cpus", "agentVersion", "unix_enabled", ...
    bool isNew = false;
    // A save added the profile and could not give the account its DNS host
    // name: the same save run again does.
    bool hostOwed = false;
};

// A NIS map of a zone.
class NisMap {
public:
    std::string getName() const { return name; }
    std::string dn() const { return object.dn(); }
    // From what the map object holds; empty when it holds no such time.
    std::string getCreateTime() const;
    std::string getModifyTime() const;

    vorn::ADObject object;
    std::string wbemPath;
    std::string name;
    bool isNew = false;
};
