// The QM cache commands: open the host's authorization cache and ask it
// which system rights and roles apply to a user.
#include "qmcache_funcs.h"

#include "commands/obj_func.h"
#include "marlok.h"
#include "tcl_help.h"
#include "zel/adobject.h"
#include "zel/adobjectlist.h"
#include "zel/constants.h"
#include "zel/qmdatareader.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// The positional words of a list-taking command with no switches; fewer
// than min is the frame's syntax error.
std::vector<std::string> positionals(const Tcl::object& args, size_t min)
{
    SwitchTable table;
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (pos.size() < min)
        throw Tcl::tcl_syntax_error();
    return pos;
}

// The query user: a user-category object with the group SIDs as its groups.
vorn::ADObject queryUser(const std::vector<std::string>& sids)
{
    vorn::ADObject user;
    user[VORN_OBJECT_CATEGORY] = AD_USER_CATEGORY;
    // Each SID becomes one more value of the same attribute; with no SIDs the loop leaves the
    // attribute alone.
    for (const std::string& sid : sids)
        user[VORN_GROUPS].addVal(sid, true, false);
    return user;
}

void print(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

} // namespace

// Takes two words, the kind and the path; the kind is compared exactly with "tree". The reader is
// stored in the context after it has opened, so a failed open keeps the earlier one.
void OpenQMCache(const Tcl::object& args)
{
    std::vector<std::string> pos = positionals(args, 2);
    const std::string& path = pos[1];
    std::shared_ptr<sam::QMDataReader> reader;
    try {
        reader = sam::QMDataReader::Open(pos[0] == "tree", path, 1, true);
    } catch (const std::exception&) {
        // Turns an exception into a null reader, so both ways of failing end in the one error that
        // names the path.
        reader.reset();
    }
    if (!reader)
        THROW_NOT_FOUND(0, "cannot open reader for qmcache %s", path.c_str());
    GetContext()->qmCacheReader = reader;
}

bool IsQMCacheOpened()
{
    const auto& reader = GetContext()->qmCacheReader;
    return reader && reader->isInited();
}

// The first word is the user's DN, lower-cased for the query, and the rest are group SIDs. The
// header is printed before the reader is checked, so it appears even when no cache is open.
void DumpQMCacheUserInfo(const Tcl::object& args)
{
    std::vector<std::string> pos = positionals(args, 1);
    std::string dn = lower(pos[0]);
    std::vector<std::string> sids(pos.begin() + 1, pos.end());

    std::string head = "Principal: " + dn + "\nGroups: ";
    for (const std::string& sid : sids)
        head += sid + " ";
    print(head + "\n");

    auto reader = GetContext()->qmCacheReader;
    if (!reader)
        THROW_NOT_FOUND(0, "No qmcache opened for query");
    // Has to come before getRolesForUser, which takes no user and answers for the one set here.
    reader->setCurrentUser(queryUser(sids), dn);
    vorn::ADObjectList roles = reader->getRolesForUser();
    // Collected and printed in one go, so an exception halfway through prints no partial list;
    // objects are numbered from 0.
    std::string out;
    size_t n = 0;
    for (const vorn::ADObject& obj : roles) {
        out += "====== Object " + std::to_string(n++) + " ======\n";
        out += DumpADObject(obj, false);
    }
    print(out);
}

// Returns a list of two elements, the rights as a number and then the visible flag. The current
// user is set on the reader before the rights are asked for.
Tcl::object ReadQMCacheUserSysrights(const Tcl::object& args)
{
    std::vector<std::string> pos = positionals(args, 1);
    std::string dn = lower(pos[0]);
    vorn::ADObject user = queryUser(std::vector<std::string>(pos.begin() + 1, pos.end()));
    if (!IsQMCacheOpened())
        THROW_NOT_FOUND(0, "No qmcache opened for query");
    auto reader = GetContext()->qmCacheReader;
    reader->setCurrentUser(user, dn);
    uint32_t sysrights = 0;
    bool visible = false;
    if (!reader->getSysRights(sysrights, visible, false))
        THROW_NOT_FOUND(0, "Cannot get sysrights for user %s", dn.c_str());
    Tcl::object result;
    result.set_interp(GetCurrentInterp());
    // Widened to a signed 64-bit value so that a set top bit does not turn the number negative:
    // 0x80000000 is returned as 2147483648.
    result.append(Tcl::object(static_cast<long long>(sysrights)));
    result.append(Tcl::object(visible));
    return result;
}
