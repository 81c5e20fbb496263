// The authorization cache reader over its SQLite file.
#include "zel/qmdatareader.h"

#include "zel/constants.h"
#include "zel/guid.h"
#include "zel/sqlite_db.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

namespace sam {

namespace {

// A column that must hold a whole number within [lo, hi].
long long number(Sqlite::Statement& st, int column, long long lo, long long hi, const std::string& path,
                 const char* what)
{
    std::string text = st.getText(column);
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    // strtoll() reads empty text as 0 and clamps a value that is too large to LLONG_MAX, which a
    // range up to LLONG_MAX would let through; hence the tests for both. "12x" fails because end
    // stops at the x.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        THROW_BAD_DATA(0, "qmcache %s: bad %s \"%s\"", path.c_str(), what, printable(text).c_str());
    return v;
}

// A missing row throws, so each name asked for is a mandatory entry of the cache.
std::string info(Sqlite::DB& db, const std::string& name)
{
    auto st = db.prepare("select value from cache_info where name = ?1");
    st->bind(1, name);
    if (!st->nextRow())
        THROW_BAD_DATA(0, "qmcache %s: no %s recorded", db.path().c_str(), name.c_str());
    return st->getText(0);
}

} // namespace

std::shared_ptr<QMDataReader> QMDataReader::Open(bool isTree, const std::string& path, int version, bool readOnly)
{
    // Never creates a file: a missing cache is an error, not an empty cache.
    auto db = Sqlite::DB::Open(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (version != VERSION)
        THROW_BAD_DATA(0, "qmcache reader: version %d is not supported", version);
    // The recorded version is compared as text, so "01" does not pass for 1.
    std::string have = info(*db, "version");
    if (have != std::to_string(version))
        THROW_BAD_DATA(0, "qmcache %s: version %s, expected %d", path.c_str(), printable(have).c_str(), version);
    std::string kind = info(*db, "kind");
    if (kind != (isTree ? "tree" : "classic"))
        THROW_BAD_DATA(0, "qmcache %s: a %s cache, not %s", path.c_str(), printable(kind).c_str(),
                       isTree ? "tree" : "classic");
    // A missing entry throws, but a value other than "1" does not: the reader is still returned,
    // with inited_ false.
    std::string complete = info(*db, "complete");
    // The tables the queries use must be there now, not at the first query.
    db->prepare("select id, guid, sysrights, visible, acquired, indexed from roles limit 0")->execute();
    // "limit 0" fetches no rows, yet SQLite must resolve the table and each column to prepare the
    // statement, so a missing one fails here.
    db->prepare("select role, position, name, value from role_attributes limit 0")->execute();
    db->prepare("select role, kind, member from role_members limit 0")->execute();

    std::shared_ptr<QMDataReader> r(new QMDataReader());
    r->db_ = db;
    r->path_ = path;
    r->tree_ = isTree;
    r->inited_ = complete == "1";
    return r;
}

void QMDataReader::setCurrentUser(const vorn::ADObject& user, const std::string& dn)
{
    // Kept in lower case because the membership query compares it with lower(member). A second
    // call replaces both the DN and the groups of the user before.
    userDn_ = lower(dn);
    groups_.clear();
    if (user.attributeExists(VORN_GROUPS, true))
        for (const std::string& sid : user[VORN_GROUPS])
            groups_.push_back(upper(sid));
    haveUser_ = true;
}

// Gathers the role ids of the user's own DN and of each group SID, then loads the rights of each
// role. Without a current user the result is empty, the same as for a user who has no roles.
std::vector<QMDataReader::Role> QMDataReader::rolesForUser()
{
    std::vector<Role> out;
    if (!haveUser_)
        return out;
    // The set keeps a role reached twice from being returned twice: a user row for role 7 and
    // group rows for 7 and 3 give 3, 7.
    std::set<long long> ids;
    auto member = db_->prepare("select role from role_members where kind = ?1 and lower(member) = ?2");
    auto collect = [&](const char* kind, const std::string& who) {
        // One statement serves every look-up; SQLite refuses new bindings on a statement that has
        // been stepped and not reset.
        member->rewind();
        member->bind(1, kind);
        member->bind(2, who);
        while (member->nextRow())
            ids.insert(number(*member, 0, LLONG_MIN, LLONG_MAX, path_, "role id"));
    };
    collect("user", userDn_);
    for (const std::string& sid : groups_)
        collect("group", lower(sid));

    auto role = db_->prepare("select sysrights, visible from roles where id = ?1");
    for (long long id : ids) {
        role->rewind();
        role->bind(1, std::to_string(id));
        // A membership of a role that is not cached grants nothing.
        if (!role->nextRow())
            continue;
        Role r;
        r.id = id;
        // The upper bound makes the cast to uint32_t lossless; a larger or negative value throws
        // instead of turning into other rights.
        r.sysrights = static_cast<uint32_t>(number(*role, 0, 0, UINT32_MAX, path_, "sysrights"));
        r.visible = number(*role, 1, 0, 1, path_, "visible flag") != 0;
        out.push_back(r);
    }
    return out;
}

bool QMDataReader::getSysRights(uint32_t& sysrights, bool& visible, bool useDefault)
{
    std::vector<Role> roles = rolesForUser();
    if (roles.empty()) {
        // The outputs stay untouched when false is returned. With useDefault the caller gets true
        // with no rights and not visible.
        if (!useDefault)
            return false;
        sysrights = 0;
        visible = false;
        return true;
    }
    uint32_t bits = 0;
    bool vis = false;
    for (const Role& r : roles) {
        // Rights add up over the roles: 0x1 and 0x4 give 0x5, and one visible role is enough to
        // set visible.
        bits |= r.sysrights;
        vis = vis || r.visible;
    }
    sysrights = bits;
    visible = vis;
    return true;
}

vorn::ADObject QMDataReader::readObject(long long id)
{
    vorn::ADObject obj;
    // The order by position, then rowid, fixes the order in which the values of an attribute are
    // added.
    auto attrs = db_->prepare("select name, value from role_attributes where role = ?1 order by position, rowid");
    attrs->bind(1, std::to_string(id));
    bool any = false;
    while (attrs->nextRow()) {
        obj[attrs->getText(0)].addVal(attrs->getText(1), false, false);
        any = true;
    }
    // A role without attribute rows gives an object with a null implementation, and its roles row
    // is not read.
    if (!any)
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));

    auto role = db_->prepare("select guid, acquired, indexed from roles where id = ?1");
    role->bind(1, std::to_string(id));
    role->nextRow();
    std::string text = role->getText(0);
    // The format is checked before parsing, so a damaged cache is reported with its path and the
    // bad text.
    if (!vorn::Guid::isValidGuidStringFormat(text))
        THROW_BAD_DATA(0, "qmcache %s: bad role GUID \"%s\"", path_.c_str(), printable(text).c_str());
    vorn::Guid g;
    g.fromRealMSString(text);
    obj.setGuid(g);
    obj.setAcquired(static_cast<time_t>(number(*role, 1, 0, LLONG_MAX, path_, "acquisition time")));
    obj.setIndexed(number(*role, 2, 0, 1, path_, "indexed flag") != 0);
    return obj;
}

// Objects are read in ascending role id. A bad number or GUID in one role throws, so a partial
// list is never returned.
vorn::ADObjectList QMDataReader::getRolesForUser()
{
    vorn::ADObjectList list;
    for (const Role& r : rolesForUser())
        list.insert(readObject(r.id));
    return list;
}

} // namespace sam
