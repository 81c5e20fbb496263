// Owning holders for the Kerberos handles. Declare the context first and the
// other holders after it, so that they are released before the context.
// The Kerberos types are only named here; the code that works on them lives
// in this folder.
#pragma once

#include "zel/lock.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct _krb5_context;
typedef struct _krb5_context* krb5_context;
struct _krb5_ccache;
typedef struct _krb5_ccache* krb5_ccache;
struct krb5_principal_data;
typedef krb5_principal_data* krb5_principal;
struct _krb5_creds;
typedef struct _krb5_creds krb5_creds;
struct _krb5_data;
typedef struct _krb5_data krb5_data;

class Shredder;

// Servers a locator names for a realm: host names, optionally ":port".
struct KdcServerList {
    std::vector<std::string> servers;
};

// Kerberos services a locator is asked for.
enum KdcService { KDC_SERVICE = 1, KDC_PRIMARY = 2, KDC_ADMIN = 3, KDC_KPASSWD = 4 };

// A server locator: fills out with the servers of the realm for the service
// and answers 0, or answers non-zero to let the Kerberos configuration decide.
typedef int (*krb5_server_locator)(krb5_context ctx, const krb5_data* realm, KdcServerList* out, int service,
                                   int socktype, const char* unused, int family);

// Makes later KDC and password-server look-ups of ctx go through locator
// (null removes it). ctx must come from a KerberosContext. Returns 0 or an
// error code.
int krb5_set_server_locator(krb5_context ctx, krb5_server_locator locator);

// The library's locator: the forced KDC of the realm's domain
// (vorn::NetworkState), else the "dc.<domain>" setting.
int krb5_dc_locator_callback(krb5_context ctx, const krb5_data* realm, KdcServerList* out, int service, int socktype,
                             const char* unused, int family);

// "what: <Kerberos error text of rc>".
std::string KerbMessage(int rc, const char* what);
// The Kerberos error text of rc.
std::string KerbErrorText(int rc);

// A Kerberos context over the configuration named by the "krb5.conf"
// setting, else $KRB5_CONFIG, else /etc/krb5.conf, with the weak-crypto
// setting applied and its trace going to the "base.kerberos.wrap" logger.
// A configuration that does not parse throws KerberosException naming the
// file; the file itself is left alone.
class KerberosContext {
public:
    KerberosContext();
    ~KerberosContext();
    KerberosContext(const KerberosContext&) = delete;
    KerberosContext& operator=(const KerberosContext&) = delete;

    krb5_context get() const { return ctx_; }
    operator krb5_context() const { return ctx_; }
    vorn::Mutex& mutex() { return mutex_; }

private:
    vorn::Mutex mutex_;
    krb5_context ctx_ = nullptr;
};

// The Kerberos configuration path list in force (see KerberosContext).
std::string krb5ConfigPath();

class KerberosCCache {
public:
    explicit KerberosCCache(krb5_context ctx) : ctx_(ctx) {}
    ~KerberosCCache();
    KerberosCCache(const KerberosCCache&) = delete;
    KerberosCCache& operator=(const KerberosCCache&) = delete;

    krb5_ccache* operator&() { return &handle_; }
    operator krb5_ccache() const { return handle_; }
    void okToFree() { okToFree_ = true; }

    // Resolve a cache name, or make a fresh cache with a unique name of the
    // type ("MEMORY", "FILE"); marked for closing on success. Kerberos codes.
    int resolve(const std::string& name);
    int newUnique(const char* type);
    // "TYPE:residual" of the open cache; empty when there is none.
    std::string fullName() const;

private:
    krb5_ccache handle_ = nullptr;
    bool okToFree_ = false;
    krb5_context ctx_;
};

class KerberosPrincipal {
public:
    explicit KerberosPrincipal(krb5_context ctx) : ctx_(ctx) {}
    ~KerberosPrincipal();
    KerberosPrincipal(const KerberosPrincipal&) = delete;
    KerberosPrincipal& operator=(const KerberosPrincipal&) = delete;

    krb5_principal* operator&() { return &handle_; }
    operator krb5_principal() const { return handle_; }
    void okToFree(bool v) { okToFree_ = v; }

    // Parse a name, or read the default principal of an open cache; marked
    // for freeing on success. Kerberos codes.
    int parse(const std::string& name);
    int fromCCache(krb5_ccache cache);
    // The text form; empty when there is no principal or it cannot be formed.
    std::string unparse() const;

private:
    krb5_principal handle_ = nullptr;
    bool okToFree_ = false;
    krb5_context ctx_;
};

class KerberosCredentials {
public:
    explicit KerberosCredentials(krb5_context ctx);
    ~KerberosCredentials();
    KerberosCredentials(const KerberosCredentials&) = delete;
    KerberosCredentials& operator=(const KerberosCredentials&) = delete;

    void clear();
    krb5_creds* operator&() { return creds_; }
    // The client principal of the credentials as text; empty when unset.
    std::string client() const;

private:
    krb5_creds* creds_;
    krb5_context ctx_;
};

class KerberosData {
public:
    explicit KerberosData(bool wipe);
    ~KerberosData();
    KerberosData(const KerberosData&) = delete;
    KerberosData& operator=(const KerberosData&) = delete;

    krb5_data* operator&() { return data_; }
    const char* bytes() const;
    unsigned length() const;
    void free_kdata();

private:
    krb5_data* data_;
    bool wipe_;
};

// Initial credentials for principal with password, valid for lifetime
// seconds (the KDC may shorten it). 0 or a Kerberos code.
int getCredentials(krb5_context ctx, const std::string& principal, const Shredder& password,
                   KerberosCredentials& creds, int lifetime);
// Initial credentials for principal from the keys of a keytab.
int getKeytabCredentials(krb5_context ctx, const std::string& principal, const std::string& keytab,
                         KerberosCredentials& creds);
// Starts cache afresh for the credentials' client and stores them. A file
// cache is handed to uid/gid when those differ from the effective ids.
int storeTGT(krb5_context ctx, KerberosPrincipal& principal, KerberosCCache& cache, KerberosCredentials& creds,
             uid_t uid, gid_t gid, const std::string& principalText);
// Makes sure the cache named holds an unexpired ticket-granting ticket of
// its principal: when it holds none, gets initial credentials through
// getCreds (a get-initial-credentials callback, see ldapbinding.h) with
// data and stores them. 0 (refreshed tells whether it got new ones) or a
// Kerberos code.
int ensureInitialCredentials(const std::string& ccName,
                             int (*getCreds)(void*, void*, void*, void*, int, const char*, void*), void* data,
                             bool& refreshed);
// Sets target's password through the password server of its realm (RFC 3244)
// with the credentials of cache. Answers 0 or a Kerberos code for the
// exchange; resultCode receives the server's result (0: changed), the two
// texts its explanation.
int setPasswordUsingCCache(krb5_context ctx, krb5_ccache cache, const Shredder& newPassword, krb5_principal target,
                           int* resultCode, KerberosData& resultCodeText, KerberosData& resultText);
