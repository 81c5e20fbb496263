// Directory query commands: principal names, DNs, SIDs and ids, group
// membership, subtree removal and password setting.
#include "directory_funcs.h"

#include "commands/uid_from_sid.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/principal.h"
#include "directory/registry.h"
#include "directory/sid_word.h"
#include "sddl/sd_object.h"
#include "tcl_help.h"
#include "zel/constants.h"
#include "zel/shredder.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <iostream>
#include <set>

namespace {

enum GetMembershipType { MEMBER_ACCOUNT = 0, MEMBER_UPN = 1, MEMBER_DN = 2 };

// The name of a group, user or computer; otherwise fails with the caller's
// exception.
template <class Fail> std::string NameOf(vorn::ADObject obj, bool upn, Fail fail)
{
    std::string cat = ObjectCategoryText(obj);
    if (cat == "Group")
        return GetGroupName(obj);
    if (cat == "Person" || cat == "Computer")
        return GetUserName(obj, upn);
    // The callers pass lambdas that throw, so each command reports its own kind of error; the
    // return below only completes the function for the compiler.
    fail();
    return std::string();
}

// Walks the group depth first and collects names into members, where the set drops those reached
// by several paths. With direct set, a nested group is listed itself instead of being opened.
void InternalGetGroupMembers(vorn::ADObject& group, std::set<std::string>& visited, std::set<std::string>& members,
                             GetMembershipType type, bool direct)
{
    std::vector<std::string> values = GetAttributeValues(group, AD_GROUP_MEMBERS).getValues();
    for (const std::string& dn : values) {
        try {
            vorn::ADObject raw = GetADObjectByDN(dn);
            // Resolved before the category is looked at, so that a group from another domain is
            // treated as a group and not as a foreign principal.
            vorn::ADObject obj = LookupForeignUser(raw);
            if (ObjectCategoryText(obj) != "Group") {
                // An object without a SID, such as a contact, is no security principal and is left
                // out, in a listing of DNs too.
                if (obj.sid().isNull())
                    continue;
                members.insert(type == MEMBER_DN ? obj.dn() : GetUserName(obj, type == MEMBER_UPN));
            } else if (!direct) {
                // Opening each DN once ends cycles: if A holds B and B holds A, listing A opens B,
                // finds A already visited and stops.
                if (visited.insert(dn).second)
                    InternalGetGroupMembers(obj, visited, members, type, false);
            } else {
                members.insert(type == MEMBER_DN ? obj.dn() : GetGroupName(obj));
            }
        } catch (const std::exception& e) {
            // A member gone or out of reach of every binding is named and
            // left out; a directory that cannot answer ends the listing.
            if (!IsAbsentOrUndecodable(e))
                throw;
            std::cerr << "Warning: cannot read member " << dn << ": " << e.what() << std::endl;
        }
    }
}

} // namespace

std::string PrincipalToDN(const std::string& name) { return GetPrincipal(name).dn(); }

std::string PrincipalToSID(const std::string& name) { return GetPrincipal(name).sid().toMSString(); }

std::string PrincipalFromSid(const Tcl::object& args)
{
    std::vector<Tcl::object> positionals;
    bool upn = GetUPNArg(args, positionals, 1);
    vorn::SID sid = SidFromWord(positionals[0]);
    // A SID that resolves to an object of some other category is also reported as not found.
    return NameOf(GetPrincipalBySid(sid), upn, [] { THROW_NOT_FOUND(0, "Principal not found"); });
}

std::string DNToPrincipal(const Tcl::object& args)
{
    std::vector<std::string> positionals;
    bool upn = GetUPNArg(args, positionals, 1);
    return NameOf(GetADObjectByDN(positionals[0]), upn,
                  [] { THROW_BAD_DATA(0, "DN must represent a user, group or computer"); });
}

std::string PrincipalToID(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-apple"));
    std::vector<std::string> positionals;
    ParseArgs(table, args, positionals);
    if (positionals.size() != 1)
        throw Tcl::tcl_syntax_error();
    vorn::ADObject obj = GetPrincipal(positionals[0]);
    // The two ids have different sources, the object's GUID here and its SID below, so one account
    // generally gets a different number with the switch than without it.
    if (table["-apple"].present)
        return GuidToID(obj.guid().toRealMSString());
    return GenerateUidFromSid(obj.sid().toMSString());
}

std::string ForestFromDomain(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-nocache"));
    std::vector<std::string> positionals;
    ParseArgs(table, args, positionals);
    if (positionals.size() != 1 || positionals[0].empty())
        throw Tcl::tcl_syntax_error();
    return GetForestFromDomain(positionals[0], table["-nocache"].present);
}

void SetUserPassword(const std::string& user, const Shredder& password)
{
    // The account is read first because its DN decides both the domain part of the principal name
    // and the binding whose server and credentials are used.
    vorn::ADObject obj = GetADUser(user);
    // The Kerberos principal is the account in its own domain's realm: a UPN
    // with another suffix (or another name part) is no principal the KDC knows.
    ChangeUserPassword(GetUserName(obj, false), password, GetBindingForDN(obj.dn()));
}

void DeleteSubTree(const Tcl::object& args)
{
    if (args.length() != 1)
        throw Tcl::tcl_syntax_error();
    std::string dn = GetArgString(args, 0);
    // Asked before anything is read or removed; a refusal ends the command quietly, without an
    // error.
    if (!AreYouSure(dn))
        return;
    vorn::ADObject obj = GetADObjectByDN(dn);
    GetBindingForDN(dn)->remove(obj, true);
}

Tcl::object GetGroupMembers(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-upn"));
    AddSwitch(table, SwitchDef("-ad"));
    std::vector<std::string> positionals;
    ParseArgs(table, args, positionals);
    if (positionals.size() != 1)
        throw Tcl::tcl_syntax_error();
    bool upn = table["-upn"].present;
    bool ad = table["-ad"].present;
    if (upn && ad)
        THROW_BAD_DATA(2, "-ad cannot be used with -upn since -ad returns a list of DN");

    vorn::ADObject group = GetADGroup(positionals[0]);
    // The group itself counts as visited from the start, so a nested group that contains it does
    // not open it again.
    std::set<std::string> visited{group.dn()};
    std::set<std::string> members;
    GetMembershipType type = upn ? MEMBER_UPN : ad ? MEMBER_DN : MEMBER_ACCOUNT;
    // The -ad switch decides two things: members are written as DNs, and only direct members are
    // listed. Without it nested groups are replaced by their members.
    InternalGetGroupMembers(group, visited, members, type, ad);

    Tcl::object result;
    // The set hands the names over sorted and without duplicates, whatever order the directory
    // returned them in.
    for (const std::string& m : members)
        result.append(Tcl::object(m));
    return result;
}

std::string GetSchemaGuid(const std::string& name) { return SchemaStringToGuid(name); }
