// Process-wide network state of the directory library: KDCs forced per
// domain. The library's server locator (krb5_dc_locator_callback) answers a
// forced KDC for every Kerberos service of the domain's realm.
#pragma once

#include <string>

namespace vorn {

class NetworkState {
public:
    // Domains are compared without case.
    static std::string getForcedKdc(const std::string& domain);
    static void setForcedKdc(const std::string& domain, const std::string& server);
    static void clearForcedKdcForDomain(const std::string& domain);
};

} // namespace vorn
