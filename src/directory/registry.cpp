// Binding registry.
#include "directory/registry.h"

#include "marlok.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

MyBindingPtr GetBinding(const std::string& domain) {
    Context* ctx = GetContext();
    auto it = ctx->bindings.find(lower(domain));
    if (it == ctx->bindings.end())
        THROW_NOT_FOUND(0, "No binding for domain %s", domain.c_str());
    return it->second;
}

MyBindingPtr GetGCBinding(const std::string& forest) {
    Context* ctx = GetContext();
    // With no catalog registered, begin() equals end(), so the empty name ends in the same
    // exception as an unknown forest.
    auto it = forest.empty() ? ctx->gcBindings.begin() : ctx->gcBindings.find(lower(forest));
    if (it == ctx->gcBindings.end())
        THROW_NOT_FOUND(0, "No binding for GC in forest %s", forest.c_str());
    return it->second;
}

void GetBindings(std::vector<MyBindingPtr>& out) {
    // Appends to out without clearing it, so domain and catalog bindings can be gathered in one
    // vector.
    for (auto& [name, b] : GetContext()->bindings)
        out.push_back(b);
}

void GetGCBindings(std::vector<MyBindingPtr>& out) {
    for (auto& [name, b] : GetContext()->gcBindings)
        out.push_back(b);
}

std::string GetForestFromDomain(std::string domain, bool noCache) {
    Context* ctx = GetContext();
    std::string key = lower(domain);
    // Skipping the cache applies to the lookup alone: the answer read below is stored either way
    // and replaces an older one.
    if (!noCache) {
        auto it = ctx->forestCache.find(key);
        if (it != ctx->forestCache.end())
            return it->second;
    }
    try {
        LDAPBinding conn;
        // Any DC of the domain will do; one that does not answer is passed over.
        conn.connectToFirst(vorn::DCLocator::getDCsForDomain(key, false), key);
        vorn::ADObject root = conn.fetch("", nullptr, "(objectClass=*)", 0);
        // The root domain's naming context names the forest: DC=corp,DC=example gives
        // "corp.example".
        std::string forest =
            vorn::DN::domainFromDN(root.isNull() ? std::string() : root.getString("rootDomainNamingContext", ""));
        ctx->forestCache[key] = forest;
        return forest;
    } catch (...) {
        // Matters most with noCache, where an older answer may still be stored; after a failed
        // read it must not be served to the next caller.
        ctx->forestCache.erase(key);
        throw;
    }
}
