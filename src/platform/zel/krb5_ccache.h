// Credential caches: finding the process user's, reading whose a cache is,
// making new ones, and the machine's credentials from its keytab.
#pragma once

#include "zel/kerb_wrap.h"

#include <string>
#include <sys/types.h>

class Krb5CredentialsCache {
public:
    static Krb5CredentialsCache& GetCCache();

    // The user's cache as Kerberos finds it ($KRB5CCNAME, else the default
    // of the configuration). With mustHoldPrincipal, a cache that does not
    // exist or holds no principal counts as none. Empty when there is none.
    std::string findUserCCache(uid_t uid, bool mustHoldPrincipal);
    // The principal a cache holds. Throws KerberosException.
    std::string GetUPN(const std::string& ccName);
    // A new, uniquely named file cache that outlives the process.
    std::string genUserCCache(krb5_context ctx, uid_t uid);
    // Removes a cache and its tickets; errors are ignored.
    void destroyCCache(const std::string& ccName);

private:
    Krb5CredentialsCache() = default;
};

class ADHelper {
public:
    // A fresh memory cache with the machine's ticket, obtained with the keys
    // of the "machine.keytab" setting for "machine.principal" (default: the
    // upper-cased short host name and "$"). Empty when there is no keytab;
    // throws when it cannot be read or the KDC refuses it.
    static std::string GetMachineCredCache();
    // The machine principal that GetMachineCredCache asks for.
    static std::string GetMachinePrincipal();
};
