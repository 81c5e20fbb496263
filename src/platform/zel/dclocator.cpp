// Locating domain controllers: the "dc.<domain>" setting, then DNS SRV
// records, then the domain name itself.
#include "zel/ldapbinding.h"

#include "zel/settings.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>

namespace {

struct Srv {
    int priority;
    int weight;
    std::string target;
};

// A failed resolver setup, a failed query or a reply without usable SRV records gives an empty
// list rather than an error, which lets getDCsForDomain go on to its next source.
std::vector<std::string> srvLookup(const std::string& name) {
    std::vector<Srv> found;
    struct __res_state st {};
    if (res_ninit(&st) != 0)
        return {};
    // Keep a missing or unreachable resolver from stalling every bind.
    st.retrans = 1;
    st.retry = 1;
    unsigned char answer[NS_PACKETSZ * 4];
    int len = res_nquery(&st, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
    if (len > 0) {
        ns_msg msg;
        if (ns_initparse(answer, len, &msg) == 0) {
            int n = ns_msg_count(msg, ns_s_an);
            for (int i = 0; i < n; ++i) {
                ns_rr rr;
                if (ns_parserr(&msg, ns_s_an, i, &rr) != 0 || ns_rr_type(rr) != ns_t_srv)
                    continue;
                const unsigned char* rd = ns_rr_rdata(rr);
                // An SRV record starts with three 16-bit fields (priority, weight, port) and then
                // the target name, so 6 fixed bytes plus at least one of name are needed before rd
                // can be read.
                if (ns_rr_rdlen(rr) < 7)
                    continue;
                Srv s;
                s.priority = ns_get16(rd);
                s.weight = ns_get16(rd + 2);
                char target[NS_MAXDNAME];
                // The port at offset 4 is skipped, as callers get host names alone. dn_expand
                // needs the bounds of the whole message because a compressed name may point back
                // into it.
                if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), rd + 6, target, sizeof target) < 0)
                    continue;
                s.target = lower(target);
                if (!s.target.empty() && s.target != ".")
                    found.push_back(s);
            }
        }
    }
    res_nclose(&st);
    // Lower priority comes first and, within it, the higher weight: (0,50), (10,200), (0,100)
    // becomes (0,100), (0,50), (10,200). Weight is a fixed order here, not a random share, and
    // ties keep the order of the reply.
    std::stable_sort(found.begin(), found.end(), [](const Srv& a, const Srv& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    std::vector<std::string> out;
    for (auto& s : found)
        out.push_back(s.target);
    return out;
}

} // namespace

namespace vorn {

std::vector<std::string> DCLocator::getDCsForDomain(const std::string& domainIn, bool gc) {
    std::string domain = lower(domainIn);
    std::vector<std::string> out;
    std::string setting = GetSetting(PN::DC_PREFIX + domain, "");
    if (!setting.empty()) {
        std::vector<std::string> parts;
        split(setting, ',', parts);
        for (auto& p : parts) {
            std::string t = lower(trimWhiteSpace(p));
            if (!t.empty())
                out.push_back(t);
        }
        // A setting of nothing but commas and blanks counts as unset and falls through to DNS.
        if (!out.empty())
            return out;
    }
    if (!domain.empty()) {
        out = srvLookup((gc ? "_gc._tcp." : "_ldap._tcp.dc._msdcs.") + domain);
        if (!out.empty())
            return out;
        out.push_back(domain);
    }
    return out;
}

std::string DCLocator::getDCForDomain(const std::string& domain, int, bool gc, const std::string&, bool) {
    std::vector<std::string> dcs = getDCsForDomain(domain, gc);
    // The list is empty only when the domain is empty and its setting named no host; a non-empty
    // domain at least yields itself.
    if (dcs.empty())
        THROW_NOT_FOUND(0, "No domain controller found for domain %s", domain.c_str());
    return dcs.front();
}

} // namespace vorn
