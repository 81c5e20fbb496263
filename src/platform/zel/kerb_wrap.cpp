/*
 * Wraps the Kerberos C library so that handles kept in a small holder are released by its
 * destructor, while the request functions report failure as numeric codes. The holders borrow a
 * context, so the context has to outlive them. The functions further down chain the holders: a
 * principal is parsed, initial credentials are fetched by password or keytab, and storeTGT puts
 * them into a cache. ensureInitialCredentials fetches through a callback, and only when the named
 * cache has no ticket that is still valid.
 */
#include "zel/kerb_wrap.h"

#include "zel/shredder.h"

// Neither com_err's header nor the error-table part of krb5.h declares C
// linkage of its own.
extern "C" {
#include <et/com_err.h>
#include <krb5.h>
#include <profile.h>
}

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

std::string KerbErrorText(int rc)
{
    // The tables are otherwise registered by the first context only.
    static const bool tables = [] {
        initialize_krb5_error_table();
        initialize_k5e1_error_table();
        initialize_kv5m_error_table();
        initialize_asn1_error_table();
        initialize_prof_error_table();
        return true;
    }();
    (void)tables;
    const char* t = error_message(rc);
    return t ? t : "";
}

std::string KerbMessage(int rc, const char* what)
{
    return std::string(what ? what : "") + ": " + KerbErrorText(rc);
}

KerberosCCache::~KerberosCCache()
{
    if (handle_ && okToFree_)
        krb5_cc_close(ctx_, handle_);
}

int KerberosCCache::resolve(const std::string& name)
{
    // A failed resolve resets handle_, so fullName answers an empty string and the destructor has
    // nothing to close.
    const krb5_error_code rc = krb5_cc_resolve(ctx_, name.c_str(), &handle_);
    if (rc == 0)
        okToFree();
    else
        handle_ = nullptr;
    return rc;
}

int KerberosCCache::newUnique(const char* type)
{
    const krb5_error_code rc = krb5_cc_new_unique(ctx_, type, nullptr, &handle_);
    if (rc == 0)
        okToFree();
    else
        handle_ = nullptr;
    return rc;
}

std::string KerberosCCache::fullName() const
{
    if (!handle_)
        return std::string();
    char* name = nullptr;
    if (krb5_cc_get_full_name(ctx_, handle_, &name) != 0 || !name)
        return std::string();
    std::string result = name;
    krb5_free_string(ctx_, name);
    return result;
}

KerberosPrincipal::~KerberosPrincipal()
{
    if (okToFree_ && handle_)
        krb5_free_principal(ctx_, handle_);
}

int KerberosPrincipal::parse(const std::string& name)
{
    // Only a successful parse sets the free mark, so the destructor does not touch a handle the
    // library never filled in.
    const krb5_error_code rc = krb5_parse_name(ctx_, name.c_str(), &handle_);
    if (rc == 0)
        okToFree(true);
    return rc;
}

int KerberosPrincipal::fromCCache(krb5_ccache cache)
{
    const krb5_error_code rc = krb5_cc_get_principal(ctx_, cache, &handle_);
    if (rc == 0)
        okToFree(true);
    return rc;
}

std::string KerberosPrincipal::unparse() const
{
    if (!handle_)
        return std::string();
    char* text = nullptr;
    if (krb5_unparse_name(ctx_, handle_, &text) != 0 || !text)
        return std::string();
    std::string result = text;
    krb5_free_unparsed_name(ctx_, text);
    return result;
}

KerberosCredentials::KerberosCredentials(krb5_context ctx)
    : creds_(static_cast<krb5_creds*>(calloc(1, sizeof(krb5_creds)))), ctx_(ctx)
{
    if (!creds_)
        throw std::bad_alloc();
    clear();
}

KerberosCredentials::~KerberosCredentials()
{
    krb5_free_cred_contents(ctx_, creds_);
    free(creds_);
}

// Forgets the pointers without releasing what they refer to, so it belongs on a structure that
// owns nothing yet.
void KerberosCredentials::clear()
{
    memset(creds_, 0, sizeof(krb5_creds));
}

std::string KerberosCredentials::client() const
{
    if (!creds_->client)
        return std::string();
    char* text = nullptr;
    if (krb5_unparse_name(ctx_, creds_->client, &text) != 0 || !text)
        return std::string();
    std::string result = text;
    krb5_free_unparsed_name(ctx_, text);
    return result;
}

KerberosData::KerberosData(bool wipe)
    : data_(static_cast<krb5_data*>(calloc(1, sizeof(krb5_data)))), wipe_(wipe)
{
    if (!data_)
        throw std::bad_alloc();
}

KerberosData::~KerberosData()
{
    free_kdata();
    free(data_);
}

const char* KerberosData::bytes() const
{
    return data_->data;
}

unsigned KerberosData::length() const
{
    return data_->length;
}

// The wipe needs the length, so it runs before the free and before the fields are reset. The reset
// leaves an empty holder, which makes a second call, such as the destructor's, do nothing.
void KerberosData::free_kdata()
{
    if (data_->data) {
        if (wipe_)
            secureZero(data_->data, data_->length);
        free(data_->data);
    }
    data_->data = nullptr;
    data_->length = 0;
}

int getCredentials(krb5_context ctx, const std::string& principal, const Shredder& password,
                   KerberosCredentials& creds, int lifetime)
{
    KerberosPrincipal client(ctx);
    krb5_error_code rc = client.parse(principal);
    if (rc)
        return rc;
    krb5_get_init_creds_opt* opt = nullptr;
    rc = krb5_get_init_creds_opt_alloc(ctx, &opt);
    if (rc)
        return rc;
    // A lifetime of 0 or less leaves the library's own default in force.
    if (lifetime > 0)
        krb5_get_init_creds_opt_set_tkt_life(opt, lifetime);
    // No prompter: an expired password or a missing one is an error here,
    // never a question on the terminal.
    rc = krb5_get_init_creds_password(ctx, &creds, client, password.c_str(), nullptr, nullptr, 0, nullptr, opt);
    krb5_get_init_creds_opt_free(ctx, opt);
    return rc;
}

int getKeytabCredentials(krb5_context ctx, const std::string& principal, const std::string& keytab,
                         KerberosCredentials& creds)
{
    KerberosPrincipal client(ctx);
    krb5_error_code rc = client.parse(principal);
    if (rc)
        return rc;
    krb5_keytab kt = nullptr;
    rc = krb5_kt_resolve(ctx, keytab.c_str(), &kt);
    if (rc)
        return rc;
    rc = krb5_get_init_creds_keytab(ctx, &creds, client, kt, 0, nullptr, nullptr);
    krb5_kt_close(ctx, kt);
    return rc;
}

// Initializing the cache discards whatever it held, so old tickets are gone even when the store
// that follows fails. The result is a Kerberos code, or an errno value when the change of owner
// fails, at which point the tickets are already stored.
int storeTGT(krb5_context ctx, KerberosPrincipal& principal, KerberosCCache& cache, KerberosCredentials& creds,
             uid_t uid, gid_t gid, const std::string& /*principalText*/)
{
    // The cache is named after the client the KDC answered for; it may differ
    // in case from the name that was asked for.
    krb5_creds* c = &creds;
    krb5_principal owner = c->client ? c->client : static_cast<krb5_principal>(principal);
    krb5_error_code rc = krb5_cc_initialize(ctx, cache, owner);
    if (rc)
        return rc;
    rc = krb5_cc_store_cred(ctx, cache, c);
    if (rc)
        return rc;
    const std::string name = cache.fullName();
    // Only a file cache has an owner to change. Skipping the 5 characters of the prefix turns
    // FILE:/tmp/cc1 into the path /tmp/cc1.
    if (name.rfind("FILE:", 0) == 0 && (uid != geteuid() || gid != getegid())) {
        if (chown(name.c_str() + 5, uid, gid) != 0)
            return errno;
    }
    return 0;
}

namespace {

// Whether cache holds a ticket-granting ticket of client's own realm that
// has not expired.
bool holdsValidTGT(krb5_context ctx, krb5_ccache cache, krb5_principal client)
{
    krb5_principal tgs = nullptr;
    const krb5_data& realm = client->realm;
    if (krb5_build_principal_ext(ctx, &tgs, realm.length, realm.data, KRB5_TGS_NAME_SIZE, KRB5_TGS_NAME,
                                 realm.length, realm.data, 0))
        return false;
    krb5_creds match;
    // match only borrows client and tgs, so its contents are not freed; found receives its own
    // copies, and those are.
    memset(&match, 0, sizeof match);
    match.client = client;
    match.server = tgs;
    krb5_creds found;
    memset(&found, 0, sizeof found);
    bool valid = false;
    if (krb5_cc_retrieve_cred(ctx, cache, 0, &match, &found) == 0) {
        krb5_timestamp now = 0;
        // A clock that cannot be read counts as no valid ticket, which leads to a new request
        // rather than the use of a stale one.
        valid = krb5_timeofday(ctx, &now) == 0 && found.times.endtime > now;
        krb5_free_cred_contents(ctx, &found);
    }
    krb5_free_principal(ctx, tgs);
    return valid;
}

} // namespace

int ensureInitialCredentials(const std::string& ccName,
                             int (*getCreds)(void*, void*, void*, void*, int, const char*, void*), void* data,
                             bool& refreshed)
{
    refreshed = false;
    KerberosContext ctx;
    // Set before any request, so that the callback's search for a KDC goes through the locator.
    krb5_error_code rc = krb5_set_server_locator(ctx, krb5_dc_locator_callback);
    if (rc)
        return rc;
    KerberosCCache cache(ctx);
    rc = cache.resolve(ccName);
    if (rc)
        return rc;
    KerberosPrincipal client(ctx);
    // The cache must already name its principal: that is whom new credentials are requested for,
    // and a cache without one ends here with an error.
    rc = client.fromCCache(cache);
    if (rc)
        return rc;
    if (holdsValidTGT(ctx, cache, client))
        return 0;
    KerberosCredentials creds(ctx);
    rc = getCreds(ctx.get(), &creds, static_cast<krb5_principal>(client), data, 0, nullptr, nullptr);
    if (rc)
        return rc;
    // With the effective ids passed in, storeTGT leaves the ownership of a file cache alone.
    rc = storeTGT(ctx, client, cache, creds, geteuid(), getegid(), "");
    refreshed = rc == 0;
    return rc;
}

int setPasswordUsingCCache(krb5_context ctx, krb5_ccache cache, const Shredder& newPassword, krb5_principal target,
                           int* resultCode, KerberosData& resultCodeText, KerberosData& resultText)
{
    // Stays -1 when the exchange ends before the server gives a result, which keeps that case
    // apart from 0, the code for a change made.
    int code = -1;
    const krb5_error_code rc = krb5_set_password_using_ccache(ctx, cache, newPassword.c_str(), target, &code,
                                                              &resultCodeText, &resultText);
    if (resultCode)
        *resultCode = code;
    return rc;
}
