/*
 * Settles which Kerberos credentials a binding runs on and returns the name of the cache holding
 * them. DetermineCredentials first picks between an existing cache of the process user and a user
 * with password, prompting if need be. getUserCredCache returns at once when a cache was picked;
 * otherwise it gets a ticket with the password and stores it in a new memory or file cache. Every
 * failure on the way is thrown, so a returned name stands for a cache found or just filled.
 */
#include "directory/cli_zelutils.h"

#include "zel/getpass.h"
#include "zel/krb5_ccache.h"
#include "zel/logger.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <unistd.h>

const char* const DEFAULT_CRED_USER = "Administrator";

namespace vorn {

bool DetermineCredentials(std::string& user, Shredder& password, std::string& ccName, bool prompt)
{
    bool cached = false;
    const bool havePassword = !password.empty();
    // A password without a user goes to the default user, so the search for an existing cache
    // below runs only when both are missing.
    if (user.empty() && havePassword)
        user = DEFAULT_CRED_USER;
    if (user.empty() && !havePassword) {
        ccName = Krb5CredentialsCache::GetCCache().findUserCCache(getuid(), true);
        if (ccName.empty()) {
            // With cached still false, this default user falls through to the password step below,
            // which prompts or throws.
            user = DEFAULT_CRED_USER;
        } else {
            user = Krb5CredentialsCache::GetCCache().GetUPN(ccName);
            cached = true;
            auto log = getLogger("cli.credentials", false);
            if (log->isLevelEnabled(LL_DEBUG))
                log->log(LL_DEBUG, __FILE__, __LINE__, "DetermineCredentials",
                         "No AD domain supplied, so cannot verify if credential is good for binding.");
        }
    }
    if (!cached && !user.empty() && !havePassword) {
        if (!prompt)
            THROW_BAD_DATA(0, "No credentials found, need user and password");
        const std::string text = user + "'s password: ";
        // An empty entry is refused like a failed read, so a false return leaves a password that
        // is not empty.
        if (!kzv_getpass(text.c_str(), password) || password.empty())
            THROW_BAD_DATA(0, "No password given for %s", user.c_str());
    }
    auto diag = getDiagLogger("cli.credentials");
    if (diag->isLevelEnabled(LL_INFO))
        diag->log(LL_INFO, __FILE__, __LINE__, "DetermineCredentials", "Using %s's %s credentials", user.c_str(),
                  cached ? "cached" : "password");
    return cached;
}

} // namespace vorn

std::string getUserCredCache(const std::string& user, Shredder* password, void* data, krb5_server_locator locator,
                             bool prompt, bool* freshMemory)
{
    // Cleared before anything can throw or return early, so true is seen only after a memory cache
    // was filled.
    if (freshMemory)
        *freshMemory = false;
    std::string principal = user;
    const size_t at = principal.find('@');
    if (at != std::string::npos)
        principal = principal.substr(0, at + 1) + upper(principal.substr(at + 1));

    Shredder local;
    if (password)
        local = *password;
    const uid_t uid = getuid();
    const gid_t gid = getgid();

    std::string ccName;
    if (vorn::DetermineCredentials(principal, local, ccName, prompt))
        return ccName;

    if (password)
        *password = local; // the caller learns what was typed

    // Declared first and so destroyed last: creds, p and cache are built on this context.
    KerberosContext ctx;
    KerberosCredentials creds(ctx);
    // Must precede getCredentials, the step that needs a KDC.
    if (locator) {
        const int rc = krb5_set_server_locator(ctx, locator);
        if (rc)
            THROW_KERBEROS(rc, "set server locator:%s", KerbErrorText(rc).c_str());
    }
    int rc = getCredentials(ctx, principal, local, creds, FRESH_TICKET_LIFETIME);
    if (rc)
        THROW_KERBEROS(rc, "%s:%s", "get user credentials", KerbErrorText(rc).c_str());

    KerberosPrincipal p(ctx);
    rc = p.parse(principal);
    if (rc)
        THROW_BAD_DATA(rc, "parse name");

    // A fresh ticket always gets a cache of its own, never one that an
    // earlier bind could have left behind.
    KerberosCCache cache(ctx);
    // data is only tested for null here, never read.
    if (data) {
        rc = cache.newUnique("MEMORY");
        if (rc)
            THROW_KERBEROS(rc, "%s:%s", "resolve creds", KerbErrorText(rc).c_str());
        ccName = cache.fullName();
    } else {
        ccName = Krb5CredentialsCache::GetCCache().genUserCCache(ctx, uid);
        rc = cache.resolve(ccName);
        if (rc)
            THROW_KERBEROS(rc, "%s:%s", "resolve creds", KerbErrorText(rc).c_str());
    }
    rc = storeTGT(ctx, p, cache, creds, uid, gid, principal);
    if (rc)
        THROW_KERBEROS(rc, "%s:%s", "store creds", KerbErrorText(rc).c_str());
    if (freshMemory)
        *freshMemory = data != nullptr;
    return ccName;
}
