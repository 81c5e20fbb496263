/*
 * Resolves directory principals to SIDs and display names, and changes a password over Kerberos.
 * GetUserName passes its object through LookupForeignUser, which takes a SID from
 * ForeignPrincipalSid and looks it up, so that a foreign principal is named like the account it
 * stands for. ChangeUserPassword uses the credentials cache of a binding and holds a
 * ForcedKdcGuard during the exchange, because the forced KDC is state kept per domain in
 * NetworkState and must be put back however the function ends.
 */
#include "directory/principal.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/dn.h"
#include "zel/kerb_wrap.h"
#include "zel/kpasswd.h"
#include "zel/network_state.h"
#include "zel/shredder.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

namespace {

const char* const FOREIGN_CONTAINER = "ForeignSecurityPrincipals";
const char* const CAT_FOREIGN = "Foreign-Security-Principal";

} // namespace

void GetUserSids(vorn::ADObject& obj, std::vector<vorn::SID>& sids)
{
    sids.push_back(obj.sid());
    // An account read whole shows its history already, or has none; only a
    // history read in part is loaded.
    const bool whole = obj.holdsAllAttributes() && !obj["sidHistory"].truncated();
    vorn::ADAttribute& history = whole ? obj["sidHistory"] : GetAttributeValues(obj, "sidHistory");
    for (const std::string& value : history.getValues())
        sids.push_back(vorn::SID(value));
}

bool ForeignPrincipalSid(const vorn::ADObject& obj, vorn::SID& sid)
{
    // Most objects are no such principal: their DN's text says so before it
    // is parsed.
    const std::string dn = obj.dn();
    // The container's own DN passes this text test as well; the check of the parsed parent below
    // is what demands an object directly inside the container.
    if (lower(dn).find("=" + lower(FOREIGN_CONTAINER) + ",") == std::string::npos)
        return false;
    if (vorn::DN::cnFromDn(vorn::DN::parent(dn)) != FOREIGN_CONTAINER)
        return false;
    try {
        // The SID is assigned only once its text has parsed, so a false result leaves the caller's
        // value as it was.
        sid = vorn::SID(upper(vorn::DN::cnFromDn(obj.dn())));
    } catch (const std::exception&) {
        return false; // a name that is no SID resolves to nothing
    }
    return true;
}

vorn::ADObject LookupForeignUser(vorn::ADObject& obj)
{
    vorn::SID sid;
    if (!ForeignPrincipalSid(obj, sid))
        return obj;
    try {
        return GetPrincipalBySid(sid);
    } catch (const std::exception& e) {
        // Unresolved only when no binding knows the SID; a directory that
        // cannot answer is an error, not an unknown principal.
        if (!IsAbsence(e))
            throw;
        return obj;
    }
}

std::string GetUserName(vorn::ADObject obj, bool upn)
{
    obj = LookupForeignUser(obj);
    // An object that is still foreign after the lookup was not resolved; its CN is the SID text,
    // which gives a name such as "*S-1-5-11".
    if (obj.category() == CAT_FOREIGN)
        return "*" + vorn::DN::cnFromDn(obj.dn());
    std::string name;
    if (upn)
        name = obj.getString("userPrincipalName", "");
    if (name.empty())
        name = obj.getString("sAMAccountName", "?") + "@" + lower(vorn::DN::domainFromDN(obj.dn()));
    return name;
}

ForcedKdcGuard::ForcedKdcGuard(const std::string& domain, const std::string& server) : forcedDomain(domain)
{
    // Read before the new server is set, or the guard would restore its own value.
    previousKdc = vorn::NetworkState::getForcedKdc(domain);
    vorn::NetworkState::setForcedKdc(domain, server);
}

ForcedKdcGuard::~ForcedKdcGuard()
{
    try {
        if (previousKdc.empty())
            vorn::NetworkState::clearForcedKdcForDomain(forcedDomain);
        else
            vorn::NetworkState::setForcedKdc(forcedDomain, previousKdc);
    } catch (...) {
        // a destructor must not throw; the map operations do not in practice
    }
}

void ChangeUserPassword(const std::string& user, const Shredder& newPassword, std::shared_ptr<MyBinding> binding)
{
    // The context comes first because the cache and the principal are built on it and must be
    // destroyed before it.
    KerberosContext ctx;
    KerberosCCache cache(ctx);
    KerberosPrincipal principal(ctx);

    size_t at = user.find('@');
    if (at == std::string::npos)
        THROW_BAD_DATA(0, "User name must include domain");
    std::string name = user.substr(0, at) + "@" + upper(user.substr(at + 1));

    ForcedKdcGuard guard(binding->getDomain(), binding->getServer());

    int rc = cache.resolve(binding->getCCName());
    if (rc)
        throw KerberosException(rc, vorn::formatMessage("%s:%s", "resolve cache", KerbErrorText(rc).c_str()).c_str(),
                                __FILE__, __LINE__, "KerberosException");
    cache.okToFree();

    krb5_set_server_locator(ctx, krb5_dc_locator_callback);

    KerberosData codeString(false);
    KerberosData resultString(false);

    rc = principal.parse(name);
    if (rc)
        throw KerberosException(rc,
                                vorn::formatMessage("%s:%s", "parse user name", KerbErrorText(rc).c_str()).c_str(),
                                __FILE__, __LINE__, "KerberosException");
    principal.okToFree(true);

    // The call's own failure and the server's refusal are reported separately, and both must be 0.
    // Starting at -1 makes a result that was never filled in count as a failure.
    int resultCode = -1;
    rc = setPasswordUsingCCache(ctx, cache, newPassword, principal, resultCode, codeString, resultString);
    if (rc != 0 || resultCode != 0)
        THROW_BAD_DATA(0, "Cannot change password");
}
