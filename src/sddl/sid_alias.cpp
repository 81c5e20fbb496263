/*
 * Translates between SIDs and their SDDL aliases, and holds the code tables that parsing and
 * composing look up. An alias such as "DA" names a role in some domain without saying which, so
 * SidFromString places it in the placeholder domain. FixSD later rewrites those SIDs into a real
 * domain, part by part through FixSid and FixAces. SidToString goes back to the alias, but only
 * for the placeholder domain or the one domain its caller names.
 */
#include "sddl/sid_alias.h"

#include "sddl/sd_directory.h"
#include "zel/secdesc.h"
#include "zel/vorn_exception.h"

#include <exception>

// The plain and object forms share a word, so the text column cannot serve as a key; the value and
// the code can.
const AceCodeRow gAceTypes[] = {
    {vorn::ACE_ALLOW, "A", "Allow"},      {vorn::ACE_DENY, "D", "Deny"},
    {vorn::ACE_OBJECT_ALLOW, "OA", "Allow"}, {vorn::ACE_OBJECT_DENY, "OD", "Deny"},
    {vorn::ACE_AUDIT, "AU", ""},          {vorn::ACE_OBJECT_AUDIT, "OU", ""},
    {vorn::ACE_OBJECT_ALARM, "OL", ""},
};
const uint32_t gAceTypesCount = sizeof gAceTypes / sizeof gAceTypes[0];

const AceCodeRow gAceFlags[] = {
    {vorn::ACE_FLAG_CONTAINER_INHERIT, "CI", "inherit"},
    {vorn::ACE_FLAG_OBJECT_INHERIT, "OI", "inherit to object"},
    {vorn::ACE_FLAG_NO_PROPAGATE, "NP", "dont propagate"},
    {vorn::ACE_FLAG_INHERIT_ONLY, "IO", "inherit only"},
    {vorn::ACE_FLAG_INHERITED, "ID", "inherited"},
    {vorn::ACE_FLAG_SUCCESSFUL_ACCESS, "SA", ""},
    {vorn::ACE_FLAG_FAILED_ACCESS, "FA", ""},
};
const uint32_t gAceFlagsCount = sizeof gAceFlags / sizeof gAceFlags[0];

// RightsToString takes the union of these values as the bits that have a code, so adding or
// removing a row changes which masks are written in letters and which in hex. A code may recur in
// another table: "WD" is write DACL here and Everyone among the SIDs, and the ACE field decides
// which table is read.
const AceCodeRow gAceRights[] = {
    {vorn::DELETE_OBJECT, "SD", "delete"},
    {vorn::READ_CONTROL, "RC", "read SD"},
    {vorn::WRITE_DACL, "WD", "write DACL"},
    {vorn::WRITE_OWNER, "WO", "change owner"},
    {vorn::GENERIC_READ, "GR", "read"},
    {vorn::GENERIC_WRITE, "GW", "write"},
    {vorn::GENERIC_EXECUTE, "GX", "execute"},
    {vorn::GENERIC_ALL, "GA", "full control"},
    {vorn::CREATE_CHILD, "CC", "create child"},
    {vorn::DELETE_CHILD, "DC", "delete child"},
    {vorn::LIST_CHILDREN, "LC", "list children"},
    {vorn::SELF_WRITE, "SW", "self write"},
    {vorn::READ_PROPERTY, "RP", "read property"},
    {vorn::WRITE_PROPERTY, "WP", "write property"},
    {vorn::DELETE_TREE, "DT", "delete tree"},
    {vorn::LIST_OBJECT, "LO", "list object"},
    {vorn::CONTROL_ACCESS, "CR", "control access"},
};
const uint32_t gAceRightsCount = sizeof gAceRights / sizeof gAceRights[0];

// These SIDs are the same in every domain and are compared as whole texts. SidFromString searches
// this table before gWellKnownRids, so a code present in both would hide the relative one.
const SidAliasRow gWellKnownSids[] = {
    {"S-1-5-7", "AN", "Anonymous"},
    {"S-1-5-32-548", "AO", "Account operators"},
    {"S-1-5-11", "AU", "Authenticated users"},
    {"S-1-5-32-544", "BA", "Administrators"},
    {"S-1-5-32-546", "BG", "Guests"},
    {"S-1-5-32-551", "BO", "Backup operators"},
    {"S-1-5-32-545", "BU", "Users"},
    {"S-1-3-1", "CG", "creator group"},
    {"S-1-3-0", "CO", "creator owner"},
    {"S-1-5-9", "ED", "Enterprise Domain Controllers"},
    {"S-1-5-4", "IU", "Interactive users"},
    {"S-1-5-19", "LS", "Local service"},
    {"S-1-5-32-558", "MU", "Perfmon users"},
    {"S-1-5-32-556", "NO", "Network operators"},
    {"S-1-5-20", "NS", "Network service"},
    {"S-1-5-2", "NU", "Network users"},
    {"S-1-5-32-550", "PO", "Print operators"},
    {"S-1-5-10", "PS", "Self"},
    {"S-1-5-32-547", "PU", "Power Users"},
    {"S-1-5-12", "RC", "Restricted code"},
    {"S-1-5-32-555", "RD", "Remote desktop users"},
    {"S-1-5-32-552", "RE", "Replicators"},
    {"S-1-5-32-554", "RU", "pre win2k"},
    {"S-1-5-32-549", "SO", "Server Operators"},
    {"S-1-5-6", "SU", "Service"},
    {"S-1-5-18", "SY", "System"},
    {"S-1-1-0", "WD", "Everyone"},
};
const uint32_t gWellKnownSidsCount = sizeof gWellKnownSids / sizeof gWellKnownSids[0];

// The number alone identifies nothing: 512 means Domain Admins only behind a domain SID, which is
// why DomainRelativeFits is asked before this table is used.
const RidAliasRow gWellKnownRids[] = {
    {512, "DA", "Domain Admins"},
    {513, "DU", "Domain Users"},
    {519, "EA", "Enterprise Admins"},
    {515, "DC", "Domain Computers"},
    {516, "DD", "Domain Controllers"},
    {514, "DG", "Domain Guests"},
    {500, "LA", "Administrator"},
    {501, "LG", "Guest"},
    {520, "PA", "GP admins"},
    {553, "RS", "Ras Servers"},
    {518, "SA", "Schema Admins"},
};
const uint32_t gWellKnownRidsCount = sizeof gWellKnownRids / sizeof gWellKnownRids[0];

const char* const PLACEHOLDER_DOMAIN_SID = "S-1-5-21-0-0-0";
const char* const OWNER_RIGHTS_SID = "S-1-3-4";

// The last identifier is cut off before comparing: S-1-5-21-0-0-0-512 lies in S-1-5-21-0-0-0. A
// null SID is in no domain.
bool InPlaceholderDomain(const vorn::SID& sid)
{
    return !sid.isNull() && sid.domainSID().toMSString() == PLACEHOLDER_DOMAIN_SID;
}

namespace {

// Domain-relative aliases name the SID of one domain: the placeholder one
// or the domain of the object the text is for. A SID of any other domain
// keeps its S-1-... form, so that parsing the text back and storing it on
// the object never turns it into a SID of the object's domain.
bool DomainRelativeFits(const vorn::SID& sid, const vorn::SID& domainSid)
{
    // Without sub-authorities there is no relative identifier to look up.
    if (sid.getSubAuthorityCount() == 0)
        return false;
    if (InPlaceholderDomain(sid))
        return true;
    return !domainSid.isNull() && sid.domainSID() == domainSid;
}

// The domain SID followed by one relative identifier.
vorn::SID withRid(const vorn::SID& domain, uint32_t rid)
{
    return vorn::SID(domain.toMSString() + "-" + std::to_string(rid));
}

} // namespace

std::string SidToString(const vorn::SID& sid, bool verbose, const vorn::SID& domainSid)
{
    const uint32_t rid = sid.getObjectRid();
    std::string result = sid.toMSString();
    // Fixed SIDs come first and need no domain: S-1-5-32-544 gives "BA" whatever domainSid is.
    for (uint32_t i = 0; i < gWellKnownSidsCount; ++i)
        if (result == gWellKnownSids[i].value)
            return verbose ? gWellKnownSids[i].text : gWellKnownSids[i].code;
    if (DomainRelativeFits(sid, domainSid))
        for (uint32_t i = 0; i < gWellKnownRidsCount; ++i)
            if (gWellKnownRids[i].value == rid)
                return verbose ? gWellKnownRids[i].text : gWellKnownRids[i].code;
    // The directory is asked only in verbose mode, so composing SDDL text does not depend on it.
    if (!verbose || sid.isNull())
        return result;
    try {
        // Obtaining the directory stands inside the try as well, so its failure also falls back to
        // the SID text. Groups go by common name, other accounts by user principal name or, when
        // that is empty, by SAM account name.
        SdPrincipal p = GetSdDirectory()->principalBySid(sid);
        if (p.category == "Group")
            return p.cn;
        return !p.userPrincipalName.empty() ? p.userPrincipalName : p.samAccountName;
    } catch (const std::exception&) {
        // An account the directory cannot name keeps its S-1-... text.
        return result;
    }
}

vorn::SID SidFromString(const std::string& text)
{
    for (uint32_t i = 0; i < gWellKnownSidsCount; ++i)
        if (text == gWellKnownSids[i].code)
            return vorn::SID(std::string(gWellKnownSids[i].value));
    // "DA" becomes S-1-5-21-0-0-0-512, a SID that still has to pass through FixSid to belong to a
    // real domain.
    for (uint32_t i = 0; i < gWellKnownRidsCount; ++i)
        if (text == gWellKnownRids[i].code)
            return withRid(vorn::SID(std::string(PLACEHOLDER_DOMAIN_SID)), gWellKnownRids[i].value);
    // Only the text form: the SID class also reads binary values, which
    // SDDL never holds.
    if (text.size() < 3 || (text[0] != 'S' && text[0] != 's') || text[1] != '-')
        THROW_BAD_DATA(0, "Bad SID: %s", text.c_str());
    vorn::SID sid;
    try {
        sid.fromMSString(text);
    } catch (const vorn::BadDataException&) {
        THROW_BAD_DATA(0, "Bad SID: %s", text.c_str());
    }
    // A text that parses to a null SID is refused too, so callers get either a usable SID or an
    // exception.
    if (sid.isNull())
        THROW_BAD_DATA(0, "Bad SID: %s", text.c_str());
    return sid;
}

// With the domain S-1-5-21-1-2-3, S-1-5-21-0-0-0-512 becomes S-1-5-21-1-2-3-512. Other SIDs, and
// all SIDs when the domain is null, come back unchanged, so a second run with a real domain
// changes nothing more.
vorn::SID FixSid(const vorn::SID& sid, const vorn::SID& domainSid)
{
    if (!InPlaceholderDomain(sid) || domainSid.isNull())
        return sid;
    return withRid(domainSid, sid.getObjectRid());
}

void FixAces(vorn::ACEList& list, const vorn::SID& domainSid)
{
    for (vorn::ACEntry& e : list) {
        vorn::SID s = e.getSID();
        if (InPlaceholderDomain(s))
            e.setSID(FixSid(s, domainSid));
    }
}

// An absent owner or group is left absent. All four ACE lists have to be visited, since an alias
// may have been parsed into any of them.
void FixSD(vorn::SDPtr& sd, const vorn::SID& domainSid)
{
    if (!sd->owner().isNull())
        sd->setOwner(FixSid(sd->owner(), domainSid));
    if (!sd->group().isNull())
        sd->setGroup(FixSid(sd->group(), domainSid));
    vorn::ACList* d = sd->dacl();
    FixAces(d->getDirectDenyList(), domainSid);
    FixAces(d->getDirectAllowList(), domainSid);
    FixAces(d->getInheritedDenyList(), domainSid);
    FixAces(d->getInheritedAllowList(), domainSid);
}
