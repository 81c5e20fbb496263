// The Kerberos context and the profile it runs on.
//
// Every context gets a profile of our own in front of the configuration
// files: it answers KDC and password-server questions through the server
// locator installed for the context (when one is, and it has an answer) and
// hands every other question to the files. That is how a forced KDC reaches
// the Kerberos library, including its password change.
#include "zel/kerb_wrap.h"

#include "zel/logger.h"
#include "zel/settings.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <krb5.h>
#include <profile.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

const char* const kWrapLogger = "base.kerberos.wrap";

// The state behind one context's profile, shared by that profile and its copies through refs; the
// last dynCleanup frees it. locator is atomic because krb5_set_server_locator may store it while
// dynGetValues reads it without the registry lock.
struct DynProfile {
    std::atomic<int> refs{1};
    profile_t files = nullptr; // null: no configuration file exists
    std::atomic<krb5_server_locator> locator{nullptr};
    krb5_context ctx = nullptr;
};

std::mutex gRegistryMutex;
// Lets krb5_set_server_locator find the state behind a context. The pointers are not counted in
// refs, so an entry has to be gone before its context is freed.
std::map<krb5_context, DynProfile*> gRegistry;

// Maps a relation name from a realm's section to the service code the locator takes; 0 means the
// question is not about a server and goes to the files.
int serviceOf(const char* relation)
{
    if (!strcmp(relation, "kdc"))
        return KDC_SERVICE;
    if (!strcmp(relation, "primary_kdc") || !strcmp(relation, "master_kdc"))
        return KDC_PRIMARY;
    if (!strcmp(relation, "admin_server"))
        return KDC_ADMIN;
    if (!strcmp(relation, "kpasswd_server"))
        return KDC_KPASSWD;
    return 0;
}

char** toValueList(const std::vector<std::string>& values)
{
    // The extra slot, zeroed by calloc, ends the list. As unfilled slots are null as well, a
    // half-built list can be handed to profile_free_list when strdup fails.
    char** list = static_cast<char**>(calloc(values.size() + 1, sizeof(char*)));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
        list[i] = strdup(values[i].c_str());
        if (!list[i]) {
            profile_free_list(list);
            return nullptr;
        }
    }
    return list;
}

extern "C" long dynGetValues(void* cbdata, const char* const* names, char*** ret)
{
    auto* d = static_cast<DynProfile*>(cbdata);
    const krb5_server_locator locator = d->locator.load();
    // Only a path of exactly three names, such as realms, EXAMPLE.COM, kdc, is a question for the
    // locator.
    if (locator && names[0] && names[1] && names[2] && !names[3] && !strcmp(names[0], "realms")) {
        if (const int service = serviceOf(names[2])) {
            krb5_data realm;
            realm.magic = 0;
            realm.data = const_cast<char*>(names[1]);
            realm.length = static_cast<unsigned>(strlen(names[1]));
            KdcServerList list;
            // An error or an empty list from the locator is not passed on; the question then goes
            // to the files as if no locator were set.
            if (locator(d->ctx, &realm, &list, service, 0, nullptr, 0) == 0 && !list.servers.empty()) {
                *ret = toValueList(list.servers);
                return *ret ? 0 : ENOMEM;
            }
        }
    }
    // Without files, the library is told that the section does not exist, so it applies its own
    // defaults.
    if (!d->files)
        return PROF_NO_SECTION;
    return profile_get_values(d->files, names, ret);
}

extern "C" void dynFreeValues(void*, char** values)
{
    profile_free_list(values);
}

extern "C" long dynCopy(void* cbdata, void** ret)
{
    // A copy is the same object with one more reference, so a locator installed later is seen
    // through the profile the context holds.
    auto* d = static_cast<DynProfile*>(cbdata);
    ++d->refs;
    *ret = d;
    return 0;
}

// Also called directly by the constructor when no profile could be made around the state.
extern "C" void dynCleanup(void* cbdata)
{
    auto* d = static_cast<DynProfile*>(cbdata);
    if (--d->refs == 0) {
        if (d->files)
            profile_release(d->files);
        delete d;
    }
}

// profile_iterator takes the address of its iterator and may change it, so the handle given to the
// library is this box, whose own address stays the same during the walk.
struct DynIter {
    void* inner = nullptr;
};

// Walks the files only; servers known to the locator do not show up in an enumeration.
extern "C" long dynIterCreate(void* cbdata, const char* const* names, int flags, void** ret)
{
    auto* d = static_cast<DynProfile*>(cbdata);
    if (!d->files)
        return PROF_NO_SECTION;
    auto* it = new DynIter;
    const long rc = profile_iterator_create(d->files, names, flags, &it->inner);
    if (rc) {
        // On failure the caller receives no iterator to free, so the box is released here.
        delete it;
        return rc;
    }
    *ret = it;
    return 0;
}

extern "C" long dynIter(void*, void* iter, char** name, char** value)
{
    return profile_iterator(&static_cast<DynIter*>(iter)->inner, name, value);
}

extern "C" void dynIterFree(void*, void* iter)
{
    auto* it = static_cast<DynIter*>(iter);
    profile_iterator_free(&it->inner);
    delete it;
}

extern "C" void dynFreeString(void*, char* s)
{
    profile_release_string(s);
}

profile_vtable makeVtable()
{
    profile_vtable vt;
    // Callbacks not set below stay null, which tells the library they are not provided; among them
    // are those for changing a profile.
    memset(&vt, 0, sizeof vt);
    vt.minor_ver = 1;
    vt.get_values = dynGetValues;
    vt.free_values = dynFreeValues;
    vt.cleanup = dynCleanup;
    vt.copy = dynCopy;
    vt.iterator_create = dynIterCreate;
    vt.iterator = dynIter;
    vt.iterator_free = dynIterFree;
    vt.free_string = dynFreeString;
    return vt;
}

profile_vtable gVtable = makeVtable();

bool isSyntaxError(long rc)
{
    return rc == PROF_SECTION_NOTOP || rc == PROF_SECTION_SYNTAX || rc == PROF_RELATION_SYNTAX ||
           rc == PROF_EXTRA_CBRACE || rc == PROF_MISSING_OBRACE;
}

// Of a path list that failed to parse, the file that does not parse alone.
std::string badFileOf(const std::string& paths)
{
    std::vector<std::string> files;
    split(paths, ':', files);
    // Tries the files one by one. A missing file gives no syntax error and is passed over; if none
    // fails alone, the whole list is returned so that the message still names something.
    for (const auto& f : files) {
        if (f.empty())
            continue;
        profile_t p = nullptr;
        const long rc = profile_init_path(f.c_str(), &p);
        if (rc == 0)
            profile_release(p);
        else if (isSyntaxError(rc))
            return f;
    }
    return paths;
}

// Logs the failure before throwing, so it is on record even if a caller swallows the exception.
[[noreturn]] void failInit(long rc, const std::string& message)
{
    auto log = getLogger(kWrapLogger);
    if (log->isLevelEnabled(vorn::LL_ERROR))
        log->log(vorn::LL_ERROR, __FILE__, __LINE__, "KerberosContext",
                 "Failed to initialize kerberos context (rc=%ld), reason=%s", rc, message.c_str());
    throw KerberosException(static_cast<int>(rc), message.c_str(), __FILE__, __LINE__, "KerberosException");
}

} // namespace

extern "C" void kzv_krb5_trace_cb(krb5_context, const krb5_trace_info* info, void*)
{
    // libkrb5 makes a last call with a null info when the callback is being removed or the context
    // destroyed.
    if (!info || !info->message)
        return;
    auto log = getLogger(kWrapLogger);
    if (!log->isLevelEnabled(vorn::LL_DEBUG))
        return;
    std::string m = info->message;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
        m.pop_back();
    log->log(vorn::LL_DEBUG, __FILE__, __LINE__, "kzv_krb5_trace_cb", "%s", m.c_str());
}

// The setting wins over the environment, and an empty KRB5_CONFIG counts as unset. The result may
// be a list of files separated by colons.
std::string krb5ConfigPath()
{
    const std::string configured = vorn::GetSetting(vorn::PN::KRB5_CONFFILE_NAME, "");
    if (!configured.empty())
        return configured;
    const char* env = getenv("KRB5_CONFIG");
    if (env && *env)
        return env;
    return vorn::DEFAULT_KRB5_CONFFILE;
}

KerberosContext::KerberosContext()
{
    const std::string paths = krb5ConfigPath();
    auto* d = new DynProfile;
    long rc = profile_init_path(paths.c_str(), &d->files);
    if (rc == ENOENT) {
        // No configuration file at all: the library's defaults.
        d->files = nullptr;
        rc = 0;
    }
    if (rc) {
        delete d;
        // The different parse errors are reported under the single code KRB5_CONFIG_BADFORMAT; the
        // text of the original error follows the file name in parentheses.
        if (isSyntaxError(rc)) {
            const std::string bad = badFileOf(paths);
            failInit(KRB5_CONFIG_BADFORMAT,
                     KerbMessage(KRB5_CONFIG_BADFORMAT, "init context") + ": " + bad + " (" + KerbErrorText(rc) + ")");
        }
        failInit(rc, KerbMessage(rc, "init context") + ": " + paths);
    }

    profile_t profile = nullptr;
    rc = profile_init_vtable(&gVtable, d, &profile);
    if (rc) {
        // No profile owns d yet, so its first reference is dropped here, which also releases the
        // files.
        dynCleanup(d);
        failInit(rc, KerbMessage(rc, "init context"));
    }
    rc = krb5_init_context_profile(profile, 0, &ctx_);
    if (rc == 0) {
        // The context does not exist until the call above returns. While it runs, locator is still
        // null, so dynGetValues does not use the unset ctx.
        d->ctx = ctx_;
        std::lock_guard<std::mutex> l(gRegistryMutex);
        gRegistry[ctx_] = d;
    }
    profile_release(profile); // the context holds its own reference
    // The constructor's reference went with the release above, so d must not be touched from here
    // on when the context could not be made.
    if (rc) {
        ctx_ = nullptr;
        failInit(rc, KerbMessage(rc, "init context"));
    }

    krb5_allow_weak_crypto(ctx_, vorn::Props(false, false).getBool(vorn::PN::KRB5_ALLOW_WEAK_CRYPTO, false));
    krb5_set_trace_callback(ctx_, kzv_krb5_trace_cb, nullptr);
}

KerberosContext::~KerberosContext()
{
    if (!ctx_)
        return;
    {
        // The entry goes first because freeing the context can free the DynProfile it points to,
        // and a new context could later get the same address.
        std::lock_guard<std::mutex> l(gRegistryMutex);
        gRegistry.erase(ctx_);
    }
    krb5_free_context(ctx_);
}

int krb5_set_server_locator(krb5_context ctx, krb5_server_locator locator)
{
    // Held over both lookup and store: the destructor needs this lock to remove the entry before
    // it frees the context, so the state cannot vanish in between. A null locator returns the
    // context to the files, and a context not made by KerberosContext gives EINVAL.
    std::lock_guard<std::mutex> l(gRegistryMutex);
    auto it = gRegistry.find(ctx);
    if (it == gRegistry.end())
        return EINVAL;
    it->second->locator = locator;
    return 0;
}
