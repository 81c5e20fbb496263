#include "directory/read_rights.h"

#include "zel/secdesc.h"
#include "zel/sid.h"
#include "zel/text.h"

#include <algorithm>

namespace {

const char* const kWriteOnly[] = {
    "unicodePwd", "userPassword", "clearTextPassword", "dBCSPwd", "lmPwdHistory", "ntPwdHistory",
    "supplementalCredentials", "msDS-ManagedPassword", "currentValue", "priorValue", "trustAuthIncoming",
    "trustAuthOutgoing", "initialAuthIncoming", "initialAuthOutgoing",
};

} // namespace

bool IsWriteOnlyAttribute(const std::string& name)
{
    const std::string n = lower(vorn::AttributeTypeName(name));
    return std::any_of(std::begin(kWriteOnly), std::end(kWriteOnly), [&](const char* w) { return lower(w) == n; });
}

void ReadRights::load()
{
    static const char* token[] = {"tokenGroups", nullptr};
    const vorn::ADObject root = b_.fetch("", token, "", 0);
    if (!root.isNull() && root.attributeExists("tokenGroups", true))
        for (const std::string& sid : root["tokenGroups"].getValues())
            token_.insert(sid);
    // The DACL alone: a caller that may read it but not the owner or the
    // SACL gets nothing when the read asks for more.
    static const char* sdAttrs[] = {"nTSecurityDescriptor", nullptr};
    vorn::ADObject o;
    {
        vorn::SDFlagsGuard only(b_, vorn::DACL_ONLY);
        o = b_.fetch(dn_, sdAttrs, "", 0);
    }
    // Only once both reads are answered: a read that failed is made again by
    // the next question, never taken for "not readable".
    loaded_ = true;
    if (o.isNull() || !o.attributeExists("nTSecurityDescriptor", true))
        return;
    vorn::SecurityDescriptor sd;
    try {
        sd.decode(o["nTSecurityDescriptor"].getValues().front());
    } catch (const std::exception&) {
        return;
    }
    // A null DACL allows everything, but is no descriptor read as written.
    if (sd.isNullDacl() || !(sd.getType() & vorn::SD_DACL_PRESENT))
        return;
    haveDacl_ = true;
    vorn::ACList* dacl = sd.dacl();
    for (const vorn::ACEList* list : {&dacl->getDirectDenyList(), &dacl->getDirectAllowList(),
                                      &dacl->getInheritedDenyList(), &dacl->getInheritedAllowList()}) {
        for (const vorn::ACEntry& e : *list) {
            if (e.getFlags() & vorn::ACE_FLAG_INHERIT_ONLY)
                continue;
            const bool deny = e.isDeny();
            const unsigned char t = e.getType();
            // Conditional allow entries count for nothing; every deny kind
            // counts, a conditional one too.
            if (!deny && t != vorn::ACE_ALLOW && t != vorn::ACE_OBJECT_ALLOW)
                continue;
            const bool typed = vorn::ACEntry::isObjectAceType(t) && (e.getObjFlags() & vorn::ACE_OBJECT_TYPE_PRESENT);
            entries_.push_back(Entry{deny, e.getMask(), e.getSID().value(), typed, e.getObjGuid()});
        }
    }
}

bool ReadRights::canRead(const std::string& name, const AttributeFacts& facts)
{
    if (IsWriteOnlyAttribute(name) || !facts.known || facts.id.isNull())
        return false;
    if (!loaded_)
        load();
    if (!haveDacl_)
        return false;
    auto touches = [&](const Entry& e) {
        return !e.typed || e.type == facts.id || (!facts.propertySet.isNull() && e.type == facts.propertySet);
    };
    using vorn::CONTROL_ACCESS, vorn::GENERIC_ALL, vorn::GENERIC_READ, vorn::READ_PROPERTY;
    auto grants = [](const Entry& e, unsigned right) { return (e.mask & (right | GENERIC_ALL)) != 0; };
    bool read = false, control = false;
    for (const Entry& e : entries_) {
        if (!touches(e))
            continue;
        if (e.deny) {
            // Whoever it names: the caller's token may lack a SID of its own.
            if (e.mask & (READ_PROPERTY | CONTROL_ACCESS | GENERIC_ALL | GENERIC_READ))
                return false;
            continue;
        }
        if (!token_.count(e.trustee))
            continue;
        read = read || grants(e, READ_PROPERTY | GENERIC_READ);
        control = control || grants(e, CONTROL_ACCESS);
    }
    return read && (!facts.confidential || control);
}
