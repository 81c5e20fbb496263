/*
 * Turns a task name into ACE texts taken from the fixed row table and adds them to an object's
 * in-memory descriptor. DelegateRightBySDDL resolves the trustee, selects the task's rows,
 * replaces schema names by GUIDs and joins the pieces, then AddAcesToCont applies the finished
 * list. Every text is composed before the first one is added, so a failed look-up or an unknown
 * task leaves the descriptor without a partial grant.
 */
#include "sddl/delegation.h"

#include "sddl/sd_directory.h"
#include "sddl/sd_object.h"
#include "sddl/sddl.h"
#include "sddl/sid_alias.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <cstring>
#include <map>

// Two lists keep the order fixed however the table mixes its rows: X1, Y (schema type 2 only), X2
// gives X1, X2, Y under type 2 and X1, X2 otherwise. The pointers lead into the static table, so
// they need no release.
std::vector<const DelegationRow*> DelegationRowsFor(const std::string& task, int schemaType)
{
    std::vector<const DelegationRow*> base, extra;
    for (size_t i = 0; i < gDelegationRowsCount; ++i) {
        const DelegationRow& r = gDelegationRows[i];
        if (task != r.task)
            continue;
        if (!r.schemaType2Only)
            base.push_back(&r);
        else if (schemaType == 2)
            extra.push_back(&r);
    }
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

std::string ComposeACEStr(const std::string& p1, const std::string& p2, const std::string& p3,
                          const std::string& p4, const std::string& p5, const std::string& p6,
                          const std::string& p7)
{
    std::string s = p1 + p2 + p3 + p4 + p5 + p6 + p7;
    // Three separators come with the type, flags and rights, and one each after the two GUID
    // fields, even when those are empty: "A;;GA;" + "" + ";" + "" + ";" + SID holds five. A stray
    // ";" inside a piece is therefore refused here.
    if (p7.empty() && std::count(s.begin(), s.end(), ';') != 5)
        THROW_BAD_DATA(0, "Bad ACE format: (%s)", s.c_str());
    return s;
}

void AddAcesToCont(vorn::ADObject& object, const std::vector<std::string>& aces)
{
    vorn::SDPtr sd = GetSD(object);
    for (const std::string& ace : aces)
        AddAceToSD(sd, ace);
    // The object changes only here, after every entry was accepted.
    SetSD(object, sd);
}

namespace {

// The trustee text of a call: the principal's SID, or the descriptor owner.
std::string trusteeText(vorn::ADObject& object, const std::string& principal)
{
    if (principal.empty()) {
        vorn::SDPtr sd = GetSD(object);
        if (sd->owner().isNull())
            THROW_NOT_FOUND(0, "Security Descriptor owner not found");
        return SidToString(sd->owner(), false, sd->domainSid());
    }
    SdPrincipal p = GetSdDirectory()->principalByName(principal);
    // The security bit is the top bit of the 32-bit groupType, so security groups read as
    // negative: -2147483646 passes, 2 is refused. A group without the attribute counts as 0 and is
    // refused too.
    if (p.category == "Group" && p.groupType.value_or(0) >= 0)
        THROW_BAD_DATA(0, "Error: %s is a distribution group.", principal.c_str());
    // An entry without a trustee would be refused only when written.
    if (p.sid.isNull())
        THROW_NOT_FOUND(0, "Principal not found: %s", principal.c_str());
    return p.sid.toMSString();
}

} // namespace

void DelegateRightBySDDL(vorn::ADObject& object, const std::string& right, std::string principal,
                         int schemaType)
{
    // One look-up per schema name and call.
    std::map<std::string, std::string> guids;
    // An empty name yields an empty field without a look-up, because SchemaStringToGuid would
    // throw for a name it cannot resolve.
    auto guidOf = [&](const char* name) -> std::string {
        if (!*name)
            return std::string();
        auto it = guids.find(name);
        if (it == guids.end())
            it = guids.emplace(name, SchemaStringToGuid(name)).first;
        return it->second;
    };
    // These results are dropped but stay cached. A schema failure thus surfaces before the
    // principal or the task name is examined, whichever task was asked for.
    guidOf("Service-Connection-Point");
    guidOf("Container");

    const std::string trustee = trusteeText(object, principal);

    const std::vector<const DelegationRow*> rows = DelegationRowsFor(right, schemaType);
    if (rows.empty())
        THROW_BAD_DATA(0, "Unknown right: %s", right.c_str());

    std::vector<std::string> aces;
    for (const DelegationRow* r : rows) {
        const std::string obj = guidOf(r->objectType);
        const std::string inh = guidOf(r->inheritedObjectType);
        const std::string who = r->ownerRights ? std::string(OWNER_RIGHTS_SID) : trustee;
        aces.push_back(ComposeACEStr(std::string(r->type) + ";" + r->flags + ";" + r->rights + ";", obj, ";", inh,
                                     ";", who, std::string()));
    }
    AddAcesToCont(object, aces);
}
