/*
 * Answers which servers to use for a Kerberos realm: a KDC forced for its domain if there is one,
 * else the configured list. The forced entries live in one process-wide map under gForcedMutex,
 * keyed by lower-cased domain.
 */
#include "zel/network_state.h"

#include "zel/kerb_wrap.h"
#include "zel/settings.h"
#include "zel/text.h"

#include <krb5.h>

#include <map>
#include <mutex>

namespace vorn {

namespace {
std::mutex gForcedMutex;
std::map<std::string, std::string> gForcedKdc; // lower-cased domain -> server
} // namespace

std::string NetworkState::getForcedKdc(const std::string& domain)
{
    std::lock_guard<std::mutex> l(gForcedMutex);
    auto it = gForcedKdc.find(lower(domain));
    return it == gForcedKdc.end() ? std::string() : it->second;
}

void NetworkState::setForcedKdc(const std::string& domain, const std::string& server)
{
    std::lock_guard<std::mutex> l(gForcedMutex);
    // An empty server removes the entry, so the empty string from getForcedKdc() can only mean
    // that nothing is forced.
    if (server.empty())
        gForcedKdc.erase(lower(domain));
    else
        gForcedKdc[lower(domain)] = server;
}

void NetworkState::clearForcedKdcForDomain(const std::string& domain)
{
    std::lock_guard<std::mutex> l(gForcedMutex);
    gForcedKdc.erase(lower(domain));
}

} // namespace vorn

int krb5_dc_locator_callback(krb5_context, const krb5_data* realm, KdcServerList* out, int, int, const char*, int)
{
    if (!realm || !realm->data || !out)
        return KRB5_PLUGIN_NO_HANDLE;
    // An AD realm is its DNS domain in upper case.
    const std::string domain = lower(std::string(realm->data, realm->length));
    const std::string forced = vorn::NetworkState::getForcedKdc(domain);
    // A forced KDC stands alone: the configured servers are not added behind it as a fallback.
    if (!forced.empty()) {
        out->servers.push_back(forced);
        return 0;
    }
    std::string configured;
    try {
        configured = vorn::GetSetting(vorn::PN::DC_PREFIX + domain, "");
    } catch (...) {
        configured.clear(); // a broken settings file is reported elsewhere
    }
    std::vector<std::string> servers;
    // "dc1, ,dc2" yields dc1 and dc2 in that order; blank entries are dropped.
    split(configured, ',', servers);
    for (const auto& s : servers) {
        const std::string t = trimWhiteSpace(s);
        if (!t.empty())
            out->servers.push_back(t);
    }
    // KRB5_PLUGIN_NO_HANDLE tells libkrb5 that this locator has no answer, so that it can look
    // elsewhere.
    return out->servers.empty() ? KRB5_PLUGIN_NO_HANDLE : 0;
}
