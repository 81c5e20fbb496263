/*
 * Finds, reads, creates and destroys credential caches, handing them about as names rather than
 * open handles. Each lookup opens what it needs in a context of its own and closes it on return,
 * while genUserCCache works in the caller's context. The machine's cache is built in order: keytab
 * check, principal name, credentials from the keytab, then a memory cache that receives them.
 */
#include "zel/krb5_ccache.h"

#include "zel/settings.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <krb5.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

Krb5CredentialsCache& Krb5CredentialsCache::GetCCache()
{
    static Krb5CredentialsCache manager;
    return manager;
}

std::string Krb5CredentialsCache::findUserCCache(uid_t /*uid*/, bool mustHoldPrincipal)
{
    KerberosContext ctx;
    const char* dflt = krb5_cc_default_name(ctx);
    if (!dflt || !*dflt)
        return std::string();
    KerberosCCache cache(ctx);
    if (cache.resolve(dflt) != 0)
        return std::string();
    // Resolving a name succeeds for a file that does not exist, so only reading the principal
    // shows that the cache is really there.
    if (mustHoldPrincipal) {
        KerberosPrincipal p(ctx);
        if (p.fromCCache(cache) != 0)
            return std::string();
    }
    const std::string full = cache.fullName();
    return full.empty() ? std::string(dflt) : full;
}

std::string Krb5CredentialsCache::GetUPN(const std::string& ccName)
{
    KerberosContext ctx;
    KerberosCCache cache(ctx);
    int rc = cache.resolve(ccName);
    if (rc)
        THROW_KERBEROS(rc, "resolve creds:%s", KerbErrorText(rc).c_str());
    KerberosPrincipal p(ctx);
    rc = p.fromCCache(cache);
    if (rc)
        THROW_KERBEROS(rc, "read cache principal:%s", KerbErrorText(rc).c_str());
    return p.unparse();
}

std::string Krb5CredentialsCache::genUserCCache(krb5_context ctx, uid_t /*uid*/)
{
    KerberosCCache cache(ctx);
    const int rc = cache.newUnique("FILE");
    if (rc)
        THROW_KERBEROS(rc, "new creds cache:%s", KerbErrorText(rc).c_str());
    // The holder closes the handle on return, and the file stays for whoever uses the name.
    return cache.fullName();
}

void Krb5CredentialsCache::destroyCCache(const std::string& ccName)
{
    if (ccName.empty())
        return;
    KerberosContext ctx;
    krb5_ccache cc = nullptr;
    if (krb5_cc_resolve(ctx, ccName.c_str(), &cc) == 0)
        krb5_cc_destroy(ctx, cc); // also closes the handle
}

// With no settings but the domain example.test, a host called web01.example.test gives
// WEB01$@EXAMPLE.TEST. A principal setting that already contains a realm is returned unchanged.
std::string ADHelper::GetMachinePrincipal()
{
    std::string principal = vorn::GetSetting(vorn::PN::MACHINE_PRINCIPAL, "");
    if (principal.empty()) {
        std::string host = vorn::GetSetting(SETTING_HOST_NAME, "");
        if (host.empty()) {
            char buf[256] = {0};
            if (gethostname(buf, sizeof buf - 1) == 0)
                host = buf;
        }
        principal = upper(host.substr(0, host.find('.'))) + "$";
    }
    if (principal.find('@') == std::string::npos) {
        // The realm of a joined machine is its domain in upper case; without
        // a domain, Kerberos supplies its default realm.
        const std::string domain = vorn::GetSetting(SETTING_DOMAIN_NAME, "");
        if (!domain.empty())
            principal += "@" + upper(domain);
    }
    return principal;
}

std::string ADHelper::GetMachineCredCache()
{
    const std::string keytab = vorn::GetSetting(vorn::PN::MACHINE_KEYTAB, vorn::DEFAULT_MACHINE_KEYTAB);
    std::string path = keytab;
    if (path.rfind("FILE:", 0) == 0)
        path = path.substr(5);
    // Only a keytab that is absent yields the empty answer; one that is present but unreadable is
    // an error.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return std::string();
    if (access(path.c_str(), R_OK) != 0) {
        // Saved first, since later calls may change errno.
        const int err = errno;
        THROW_BAD_DATA(0, "Cannot read machine keytab %s: %s", path.c_str(), strerror(err));
    }
    const std::string principal = GetMachinePrincipal();

    KerberosContext ctx;
    KerberosCredentials creds(ctx);
    int rc = getKeytabCredentials(ctx, principal, keytab, creds);
    if (rc)
        THROW_KERBEROS(rc, "get machine credentials for %s:%s", principal.c_str(), KerbErrorText(rc).c_str());
    KerberosPrincipal p(ctx);
    rc = p.parse(principal);
    if (rc)
        THROW_BAD_DATA(rc, "parse name");
    KerberosCCache cache(ctx);
    rc = cache.newUnique("MEMORY");
    if (rc)
        THROW_KERBEROS(rc, "new creds cache:%s", KerbErrorText(rc).c_str());
    rc = storeTGT(ctx, p, cache, creds, getuid(), getgid(), principal);
    if (rc)
        THROW_KERBEROS(rc, "store creds:%s", KerbErrorText(rc).c_str());
    // Closing the handle does not destroy a memory cache: it stays reachable under this name
    // within the process until destroyCCache removes it.
    return cache.fullName();
}
