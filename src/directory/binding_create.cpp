// Binding creation.
#include "directory/binding_create.h"

#include "zel/krb5_ccache.h"
#include "zel/logger.h"
#include "zel/secdesc.h"
#include "zel/ldapbinding.h"
#include "zel/settings.h"
#include "zel/vorn_exception.h"

#include <unistd.h>

namespace vorn {

std::string getCCName(CCNSource source, const std::string& user, Shredder* password, void* data,
                      krb5_server_locator locator, bool prompt, bool* freshMemory) {
    // Cleared before anything can return or throw, so a caller never acts on a stale value.
    if (freshMemory)
        *freshMemory = false;
    switch (source) {
    case CCN_MACHINE: {
        std::string name = ADHelper::GetMachineCredCache();
        if (freshMemory)
            *freshMemory = !name.empty();
        // An empty name means that no cache was made, so there is nothing for the caller to own or
        // destroy.
        return name;
    }
    case CCN_USER_CREDS:
        return getUserCredCache(user, password, data, locator, prompt, freshMemory);
    case CCN_USER_CACHE:
        // This only finds a cache that exists already. freshMemory stays false, so getBindingPtr
        // neither hands it to the binding nor destroys it on failure.
        return Krb5CredentialsCache::GetCCache().findUserCCache(getuid(), true);
    }
    return std::string();
}

std::shared_ptr<ADBinding> getBindingPtr(CCNSource source, const std::string& domainIn, const std::string& user,
                                         const Shredder& password, std::string& ccName, const std::string& server,
                                         bool gc, bool prompt, void* data) {
    // A copy of our own, since getCCName takes a password it may write to and the caller's is
    // const.
    Shredder local(password);
    bool fresh = false;
    ccName = getCCName(source, user, &local, data, krb5_dc_locator_callback, prompt, &fresh);
    if (ccName.empty())
        throw BaseException(1008, "No credential cache found", __FILE__, __LINE__, "BaseException");
    // From here a fresh cache belongs to the binding, so that it goes with
    // the binding's last holder, and with the binding when this call fails.
    std::shared_ptr<ADBinding> binding;
    // Until ownCCache has run, no object answers for a fresh cache. A failure to read the domain
    // setting or to construct the binding must therefore destroy it here.
    try {
        std::string domain = domainIn.empty() ? loadSetting(SETTING_DOMAIN_NAME, false, false) : domainIn;
        binding = std::make_shared<ADBinding>(domain.c_str(), ccName.c_str(), gc, server.c_str(), "", nullptr);
    } catch (...) {
        if (fresh)
            Krb5CredentialsCache::GetCCache().destroyCCache(ccName);
        throw;
    }
    if (fresh)
        binding->ownCCache();
    // The password (also one typed at the prompt) may serve the first
    // connect, should the cache hold no ticket by then; never a later one.
    if (!local.empty()) {
        auto log = getLogger("cli.credentials");
        if (log->isLevelEnabled(LL_DEBUG))
            log->log(LL_DEBUG, __FILE__, __LINE__, "getBindingPtr",
                     "Set get init credential callback function and data for user %s.", user.c_str());
        // The callback gets its own copy of the password, so the local one can be shredded before
        // the connect starts.
        binding->setGetCredCallback(gic_with_password_callback, std::make_shared<Shredder>(local),
                                    gic_shredder_callback_data_copy_function,
                                    gic_shredder_callback_data_free_function);
        local.shred();
    }
    binding->connect(server, "", 0);
    // The binding outlives this call and may reconnect, as setSDFlag makes it do, so the callback
    // and its password are detached once connected.
    binding->setGetCredCallback(nullptr, EMPTY_CBDATA, nullptr, nullptr);
    return binding;
}

void setSDFlag(const std::shared_ptr<ADBinding>& binding, bool full) {
    const int wanted = full ? OWNER_GROUP_AND_DACL : DACL_ONLY;
    // Unchanged flags return early, which spares callers a reconnect when they set the same mode
    // repeatedly.
    if (binding->getSDFlag() == wanted)
        return;
    binding->setSDFlag(wanted);
    binding->connect("", "", 0);
}

std::string getBindingUser(const std::shared_ptr<ADBinding>& binding) {
    try {
        return Krb5CredentialsCache::GetCCache().GetUPN(binding->getCCName());
    } catch (const std::exception&) {
        // Callers get an empty name instead of an error, so they must treat empty as "unknown".
        return std::string();
    }
}

} // namespace vorn
