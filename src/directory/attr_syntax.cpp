#include "directory/attr_syntax.h"

#include "directory/once_more.h"
#include "zel/attrsyntax.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using NameSet = std::set<std::string>; // lower case

// By the lower-cased DN of the schema naming context, which names the
// forest; every interpreter and binding of the forest shares one set.
std::mutex gMutex;
std::map<std::string, std::shared_ptr<const NameSet>> gForests;

constexpr int ONE_LEVEL = 1;
constexpr int PAGE_SIZE = 500;

// The forest's schema naming context, known once the binding has been
// connected: the root DSE read then stays.
std::string schemaOf(ADBinding& b)
{
    if (b.rootDSE().schemaNamingContext.empty())
        b.connect("", "", 0);
    return b.rootDSE().schemaNamingContext;
}

std::shared_ptr<const NameSet> readBinaryNames(ADBinding& b, const std::string& schemaNC)
{
    static const char* attrs[] = {"lDAPDisplayName", nullptr};
    auto names = std::make_shared<NameSet>();
    auto read = [&] {
        names->clear();
        PagedObjectList pages = b.pagedSearch(PAGE_SIZE, vorn::BinarySyntaxFilter(), schemaNC, attrs, ONE_LEVEL, 0, 0);
        for (;;) {
            for (const vorn::ADObject& o : pages.getList()) {
                std::string n = o.getString("lDAPDisplayName", "");
                if (!n.empty())
                    names->insert(lower(n));
            }
            if (pages.last())
                break;
            pages.nextPage();
        }
    };
    OnceMore(b, Repeat::WhenDropped, read);
    return names;
}

std::shared_ptr<const NameSet> binaryNamesOf(ADBinding& b)
{
    std::string schemaNC = schemaOf(b);
    if (schemaNC.empty())
        THROW_BAD_DATA(0, "The directory server %s names no schema", b.getServer().c_str());
    std::string key = lower(schemaNC);
    {
        std::lock_guard<std::mutex> l(gMutex);
        auto it = gForests.find(key);
        if (it != gForests.end())
            return it->second;
    }
    // Read without the lock: a slow directory must not hold up the others.
    // Two first readers of one forest read the same set.
    std::shared_ptr<const NameSet> names = readBinaryNames(b, schemaNC);
    std::lock_guard<std::mutex> l(gMutex);
    return gForests.emplace(key, names).first->second;
}

// Matching by "<schema NC>\n<attribute>", both lower case.
std::map<std::string, vorn::ValueMatching> gMatching;
// Direct superclass by "<schema NC>\n<class>", all lower case.
std::map<std::string, std::string> gSuperclass;

} // namespace

vorn::ValueMatching MatchingOf(ADBinding& b, const std::string& name)
{
    vorn::ValueMatching m;
    if (vorn::WellKnownMatching(name, m))
        return m;
    const std::string schemaNC = schemaOf(b);
    const std::string type = lower(vorn::AttributeTypeName(name));
    const std::string key = lower(schemaNC) + "\n" + type;
    {
        std::lock_guard<std::mutex> l(gMutex);
        auto it = gMatching.find(key);
        if (it != gMatching.end())
            return it->second;
    }
    if (schemaNC.empty())
        return vorn::ValueMatching::Exact;
    static const char* attrs[] = {"attributeSyntax", nullptr};
    const std::string filter =
        "(&(objectClass=attributeSchema)(lDAPDisplayName=" + vorn::DN::escapeLDAPFilter(type) + "))";
    PagedObjectList found = b.pagedSearch(-1, filter, schemaNC, attrs, ONE_LEVEL, 0, 0);
    const vorn::ADObjectList list = found.getList();
    // Not in the schema (yet): compared exactly this time, looked up again
    // next time.
    if (list.empty())
        return vorn::ValueMatching::Exact;
    m = vorn::MatchingOfSyntax(list.begin()->getString("attributeSyntax", ""));
    std::lock_guard<std::mutex> l(gMutex);
    return gMatching.emplace(key, m).first->second;
}

std::set<std::string> SuperclassesOf(ADBinding& b, const std::vector<std::string>& classes)
{
    const std::string schemaNC = schemaOf(b);
    const std::string nc = lower(schemaNC) + "\n";
    std::set<std::string> out, seen;
    std::vector<std::string> todo;
    for (const std::string& c : classes)
        todo.push_back(lower(c));
    while (!todo.empty()) {
        std::vector<std::string> unknown, next;
        {
            std::lock_guard<std::mutex> l(gMutex);
            for (const std::string& c : todo) {
                if (!seen.insert(c).second)
                    continue;
                auto it = gSuperclass.find(nc + c);
                if (it == gSuperclass.end())
                    unknown.push_back(c);
                else if (!it->second.empty() && out.insert(it->second).second)
                    next.push_back(it->second);
            }
        }
        if (!unknown.empty() && !schemaNC.empty()) {
            // Every class not known yet in one read; one the schema lacks
            // has no superclass to give and is asked again next time.
            std::string filter = "(&(objectClass=classSchema)(|";
            for (const std::string& c : unknown)
                filter += "(lDAPDisplayName=" + vorn::DN::escapeLDAPFilter(c) + ")";
            filter += "))";
            static const char* attrs[] = {"lDAPDisplayName", "subClassOf", nullptr};
            PagedObjectList found = b.pagedSearch(-1, filter, schemaNC, attrs, ONE_LEVEL, 0, 0);
            std::lock_guard<std::mutex> l(gMutex);
            for (const vorn::ADObject& o : found.getList()) {
                const std::string name = lower(o.getString("lDAPDisplayName", ""));
                std::string super = lower(o.getString("subClassOf", ""));
                if (super == name) // top is its own
                    super.clear();
                gSuperclass[nc + name] = super;
                if (!super.empty() && out.insert(super).second)
                    next.push_back(super);
            }
        }
        todo = std::move(next);
    }
    return out;
}

bool IsBinaryAttribute(const MyBindingPtr& binding, const std::string& name)
{
    if (vorn::IsWellKnownBinaryAttribute(name))
        return true;
    if (!binding || !binding->getBinding())
        return false;
    return binaryNamesOf(*binding->getBinding())->count(lower(vorn::AttributeTypeName(name))) != 0;
}

void ForgetSchemaSyntaxes()
{
    std::lock_guard<std::mutex> l(gMutex);
    gForests.clear();
    gMatching.clear();
    gSuperclass.clear();
}
