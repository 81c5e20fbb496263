// Reader of the host's authorization cache: the roles that apply to the host,
// with their system rights and visibility, and the users and groups each
// role is assigned to.
//
// The cache is an SQLite file of this schema (version 1):
//
//   create table cache_info (
//       name  text primary key not null,   -- 'version', 'kind', 'complete'
//       value text not null);
//     version   "1"
//     kind      "tree" or "classic": the kind of zone the host is joined to
//     complete  "1" once the agent has filled the cache, else "0"
//   create table roles (
//       id        integer primary key,     -- order of the roles
//       guid      text not null,           -- "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
//       sysrights integer not null,        -- 0 .. 4294967295
//       visible   integer not null,        -- 0 or 1
//       acquired  integer not null,        -- when the agent read the role, seconds since 1970
//       indexed   integer not null);       -- 0 or 1
//   create table role_attributes (         -- the role's cached directory object
//       role     integer not null references roles(id),
//       position integer not null,         -- order of the attribute's values
//       name     text not null,
//       value    blob not null);
//   create table role_members (            -- to whom a role applies
//       role   integer not null references roles(id),
//       kind   text not null,              -- 'user' or 'group'
//       member text not null);             -- the user's DN, or a group's SID
//
// User DNs and SIDs are compared without regard to (ASCII) case. A role with
// no attribute rows has no cached object and is returned as a null object.
#pragma once

#include "zel/adobject.h"
#include "zel/adobjectlist.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Sqlite {
class DB;
}

namespace sam {

class QMDataReader {
public:
    // The schema version this reader understands.
    static constexpr int VERSION = 1;

    // Opens the cache at path, read-only when readOnly. The file must exist,
    // hold the schema above in the given version and be of the kind isTree
    // names; otherwise this throws (std::exception family) and opens nothing.
    static std::shared_ptr<QMDataReader> Open(bool isTree, const std::string& path, int version, bool readOnly);

    // True when the agent has completed filling the cache.
    bool isInited() const { return inited_; }

    // The user later queries answer for: user's _groups values are the SIDs
    // of the groups the user is a member of.
    void setCurrentUser(const vorn::ADObject& user, const std::string& dn);

    // The union of the system rights of the roles that apply to the current
    // user, and whether any of them is visible. With no such role (or no
    // current user) returns false, unless useDefault, which answers no rights
    // and not visible.
    bool getSysRights(uint32_t& sysrights, bool& visible, bool useDefault);

    // The cached objects of the roles that apply to the current user, in
    // role order, each once.
    vorn::ADObjectList getRolesForUser();

    const std::string& path() const { return path_; }
    bool isTree() const { return tree_; }

private:
    struct Role {
        long long id;
        uint32_t sysrights;
        bool visible;
    };
    QMDataReader() = default;
    std::vector<Role> rolesForUser();
    vorn::ADObject readObject(long long id);

    std::shared_ptr<Sqlite::DB> db_;
    std::string path_;
    bool tree_ = false;
    bool inited_ = false;
    bool haveUser_ = false;
    std::string userDn_;
    std::vector<std::string> groups_;
};

} // namespace sam
