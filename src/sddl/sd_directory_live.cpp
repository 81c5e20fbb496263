// The descriptor code's directory over the current interpreter's bindings.
#include "sddl/sd_directory_live.h"

#include "directory/binding_create.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

#include <vector>

namespace {

SdPrincipal describe(const vorn::ADObject& o)
{
    SdPrincipal p;
    p.category = o.category();
    p.cn = o.getString("cn", EMPTY_STRING);
    p.userPrincipalName = o.getString("userPrincipalName", EMPTY_STRING);
    p.samAccountName = o.getString("sAMAccountName", EMPTY_STRING);
    // Left unset when absent, so that a caller can tell a missing groupType from a stored zero.
    if (o.attributeExists("groupType", true))
        p.groupType = o["groupType"].toLongLong();
    p.sid = o.sid();
    return p;
}

} // namespace

// The first binding in the list decides which forest answers schema look-ups; its domain is handed
// to GetBinding to obtain the binding that is used.
MyBindingPtr LiveSdDirectory::schemaBinding()
{
    std::vector<MyBindingPtr> all;
    GetBindings(all);
    if (all.empty())
        THROW_BAD_DATA(0, "Need at least one binding to perform schema lookup");
    return GetBinding(all.front()->getDomain());
}

std::string LiveSdDirectory::schemaForestDN()
{
    return vorn::DN::dnFromDomain(schemaBinding()->getForest());
}

std::string LiveSdDirectory::fetchValue(const std::string& dn, const std::string& attr)
{
    vorn::ADObject o = schemaBinding()->fetch(dn, nullptr, AD_ALL_OBJECTS);
    return o.getString(attr, EMPTY_STRING);
}

std::optional<std::string> LiveSdDirectory::searchFirstValue(const std::string& base, const std::string& filter,
                                                             const std::string& attr)
{
    vorn::ADObjectList list = schemaBinding()->search(filter, base, nullptr, 2, 0);
    // No match and a match without the attribute stay distinct: the first gives nullopt, the
    // second an empty string. Further matches are ignored.
    if (list.empty())
        return std::nullopt;
    return list.begin()->getString(attr, EMPTY_STRING);
}

SdPrincipal LiveSdDirectory::principalBySid(const vorn::SID& sid)
{
    // The look-up works on a copy, which keeps the caller's const SID out of its reach.
    vorn::SID s = sid;
    vorn::ADObject o = GetPrincipalBySid(s);
    if (o.isNull())
        THROW_NOT_FOUND(0, "Principal not found: %s", sid.toMSString().c_str());
    return describe(o);
}

SdPrincipal LiveSdDirectory::principalByName(const std::string& name)
{
    return describe(GetPrincipal(name));
}

vorn::SID LiveSdDirectory::domainSidForDN(const std::string& dn)
{
    return GetBindingForDN(dn)->getDomainSid();
}

void LiveSdDirectory::loadAttributeValues(vorn::ADObject& obj, const std::string& attr)
{
    // An object without a DN cannot be read from the directory, so it is left as it is; GetSD
    // checks afterwards whether the attribute is there.
    if (obj.attributeExists(attr, true) || obj.dn().empty())
        return;
    GetAttributeValues(obj, attr);
}

// The guard is built in the initializer list, before the body changes the flags. Were setSDFlag
// called first, the guard would record the changed flags and put those back at the end.
SdFlagsScope::SdFlagsScope(const std::shared_ptr<MyBinding>& binding, bool full)
    : restore_(*binding->getBinding(), binding->getBinding()->getSDFlag())
{
    vorn::setSDFlag(binding->getBinding(), full);
}

SdFlagsScope::~SdFlagsScope() = default;

void ReloadDescriptor(const std::shared_ptr<MyBinding>& binding, vorn::ADObject& object)
{
    const std::shared_ptr<ADBinding> b = binding->getBinding();
    // The bits are added to the present flags, so a binding that already asks for the group goes
    // on asking for it. The guard is a named local because it must outlive the read below; it also
    // restores the flags when that read throws.
    vorn::SDFlagsGuard flags(*b, b->getSDFlag() | vorn::SD_FLAGS_OWNER | vorn::SD_FLAGS_DACL);
    binding->getAttributeValues(object, AD_NT_SECDESC);
}
