// The identity objects' few operations beyond their fields.
#include "mlk_user.h"

#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <string>

namespace {

// Gives identity objects their extended attributes, names and timestamps. An NssString pairs a
// presence flag with a text, so a missing attribute stays distinct from an empty one.
// setAccountNames fills the names that getQualifiedName later returns.
NssString LookUp(const StringMap& attrs, const std::string& name)
{
    auto it = attrs.find(name);
    return it == attrs.end() ? NssString(false, "") : NssString(true, it->second);
}

void Store(StringMap& attrs, const std::string& name, const NssString& value)
{
    // An absent value removes the key, while a present but empty one is kept and read back as
    // present.
    if (value.first)
        attrs[name] = value.second;
    else
        attrs.erase(name);
}

} // namespace

NssString NssUser::getExtAttr(const std::string& name) const { return LookUp(extAttrs, name); }

void NssUser::setExtAttr(const std::string& name, const NssString& value) { Store(extAttrs, name, value); }

std::string NssZoneUser::getQualifiedName(bool useUpn) const
{
    std::string name = useUpn ? upn : userName;
    // Index 2 turns "u@d" into "u@d+2"; index 0 adds nothing.
    if (altIndex != 0)
        name += "+" + std::to_string(altIndex);
    return name;
}

void NssZoneUser::setAccountNames(const vorn::ADObject& account)
{
    userName = account.getString("sAMAccountName", "") + "@" + lower(vorn::DN::domainFromDN(account.dn()));
    upn = account.getString("userPrincipalName", "");
    // Without this fallback, getQualifiedName(true) would return an empty name for accounts that
    // have no UPN.
    if (upn.empty())
        upn = userName;
}

vorn::ADObject& NssLocalUser::getADUObject()
{
    // A local user has no AD account, so callers must not ask for one.
    THROW_BAD_DATA(0, "There's no AD user object associated with managed local user profile");
}

NssString NssGroup::getExtAttr(const std::string& name) const { return LookUp(extAttrs, name); }

void NssGroup::setExtAttr(const std::string& name, const NssString& value) { Store(extAttrs, name, value); }

std::string NisMap::getCreateTime() const { return object.getString(AD_WHEN_CREATED, ""); }

std::string NisMap::getModifyTime() const { return object.getString(AD_WHEN_CHANGED, ""); }
