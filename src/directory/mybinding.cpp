// MyBinding: reads through the object cache, writes that drop cached entries
// first, and the reconnect-once rule.
#include "directory/mybinding.h"

#include "directory/cache.h"
#include "marlok.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace {

Cache* currentCache() {
    ContextTab* tab = GetContextTab();
    return tab ? &tab->cache : nullptr;
}

// Runs op; when it fails with a standard exception while the connection is
// down, runs prepare and op once more. The repeat's outcome is final.
template <typename Op, typename Prep>
auto onceMore(ADBinding& b, Op op, Prep prepare) -> decltype(op()) {
    try {
        return op();
    } catch (const std::exception&) {
        if (b.isConnected())
            throw;
    }
    prepare();
    return op();
}

void noPrep() {}

const int RESULT_NO_SUCH_OBJECT = 32;

// A time-out: libldap's own code, or the LDAP result code of the same name.
bool IsTimeout(int rc) { return rc == -5 || rc == 85; }

// The object at dn as the directory holds it now, past the cache; null when
// there is none. A dropped connection is opened again to the same server.
vorn::ADObject ReadBack(ADBinding& b, const std::string& dn, const char** attrs)
{
    try {
        return onceMore(b, [&] { return b.fetch(dn, attrs, "", 0); }, [&] { b.connect("", "", 0); });
    } catch (const LDAPException& e) {
        if (e.rc() != RESULT_NO_SUCH_OBJECT)
            throw;
    }
    return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
}

// Runs a write. A server that answers too late has often performed the
// write all the same, so a time-out is never taken for a refusal: applied()
// learns from the directory whether the write took effect. Applied, the
// write succeeded; not applied, the time-out stands; when even that cannot
// be learned, the error says so and nothing may undo on the strength of it.
template <typename Write, typename Applied>
void CheckedWrite(ADBinding& b, Write write, Applied applied)
{
    std::unique_ptr<LDAPException> late;
    // A time-out is kept from onceMore: a write that may be done is never
    // sent twice.
    onceMore(
        b,
        [&] {
            try {
                write();
            } catch (const OutcomeUnknownException&) {
                throw;
            } catch (const LDAPException& e) {
                if (!IsTimeout(e.rc()))
                    throw;
                late = std::make_unique<LDAPException>(e);
            }
        },
        noPrep);
    if (!late)
        return;
    bool done = false;
    try {
        done = applied();
    } catch (const std::exception&) {
        throw OutcomeUnknownException(late->rc(), (std::string(late->what()) + "; it may have been applied").c_str(),
                                      __FILE__, __LINE__);
    }
    if (!done)
        throw *late;
}

bool SameValue(const std::string& a, const std::string& b)
{
    // The server spells a DN value its own way.
    return a == b || (vorn::DN::isDN(a) && vorn::DN::isDN(b) && lower(a) == lower(b));
}

bool Holds(const vorn::ADAttribute::Values& have, const std::string& v)
{
    return std::any_of(have.begin(), have.end(), [&](const std::string& x) { return SameValue(x, v); });
}

struct SentValues {
    std::string name;
    vorn::ADAttribute::Values values;
};

// What an add or update sends, as LDAPBinding picks it; after a time-out
// the handle still holds it. An add sends every value.
std::vector<SentValues> Sends(const vorn::ADObject& obj, bool add, int flags)
{
    std::vector<SentValues> out;
    for (auto& [name, attr] : obj) {
        if (add ? attr.empty() : (!attr.isChanged() || (flags == 0 && attr.empty())))
            continue;
        if (LDAPBinding::isNeverSent(name))
            continue;
        out.push_back({name, attr.getValues()});
    }
    return out;
}

// Whether the object as read holds what the update (flags: 0 add, 1
// delete, else replace) asked for.
bool HoldsUpdate(ADBinding& b, vorn::ADObject& now, const std::vector<SentValues>& sent, int flags)
{
    for (const auto& s : sent) {
        if (now.attributeExists(s.name, false) && !now[s.name].isComplete())
            b.getAttributeValues(now, s.name, 0);
        const auto& have = now.attributeExists(s.name, false) ? now[s.name].getValues() : vorn::ADAttribute::Values();
        auto held = [&](const std::string& v) { return Holds(have, v); };
        bool ok;
        if (flags == 0)
            ok = std::all_of(s.values.begin(), s.values.end(), held);
        else if (flags == 1)
            ok = s.values.empty() ? have.empty() : std::none_of(s.values.begin(), s.values.end(), held);
        else
            ok = have.size() == s.values.size() && std::all_of(s.values.begin(), s.values.end(), held) &&
                 std::all_of(have.begin(), have.end(), [&](const std::string& v) { return Holds(s.values, v); });
        if (!ok)
            return false;
    }
    return true;
}

std::vector<const char*> NamesOf(const std::vector<SentValues>& sent)
{
    std::vector<const char*> names;
    for (const auto& s : sent)
        names.push_back(s.name.c_str());
    names.push_back(nullptr);
    return names;
}

const char* NO_ATTRS[] = {"objectClass", nullptr};


// A domain binding's read of all attributes holds every value the reader
// may see; a global catalog's holds only its partial set.
void markWhole(const vorn::ADObject& o, const char** attrs, bool gc) {
    if (!attrs && !gc && !o.isNull())
        o.setHoldsAllAttributes(true);
}

} // namespace

MyBinding::MyBinding(ADBindingPtr b) : binding(std::move(b)) {}

std::string MyBinding::getDomain() const { return binding->getDomain(); }
std::string MyBinding::getServer() const { return binding->getServer(); }
int MyBinding::domainLevel() const { return binding->domainLevel(); }
int MyBinding::forestLevel() const { return binding->forestLevel(); }
bool MyBinding::isGC() const { return binding->isGC(); }

std::string MyBinding::getForest() {
    if (forest.empty())
        getRoot();
    return forest;
}

vorn::SID MyBinding::getDomainSid() {
    if (forest.empty())
        getRoot();
    return domainSid;
}

void MyBinding::getRoot() {
    vorn::ADObject root = fetch("", nullptr, "(objectClass=*)");
    if (root.isNull())
        THROW_BAD_DATA(0, "Can't get root object from DC");
    std::string f = vorn::DN::domainFromDN(root.getString("rootDomainNamingContext", ""));
    vorn::ADObject dom = fetch(vorn::DN::dnFromDomain(getDomain()), nullptr, "(objectClass=*)");
    domainSid = dom.isNull() ? vorn::SID() : dom.sid();
    forest = f;
}

vorn::ADObject MyBinding::fetch(const std::string& dn, const char** attrs, const std::string& filter) {
    Cache* cache = currentCache();
    bool gc = binding->isGC();
    std::string suffix = dn.empty() ? lower(vorn::DN::dnFromDomain(getDomain())) : std::string();
    if (cache) {
        vorn::ADObject hit = cache->lookupDN(dn, attrs, suffix, gc);
        if (!hit.isNull()) {
            markWhole(hit, attrs, gc);
            return hit;
        }
    }
    return onceMore(
        *binding,
        [&] {
            vorn::ADObject o = binding->fetch(dn, attrs, filter, 0);
            if (cache && !o.isNull())
                cache->cacheObject(o, attrs, suffix, gc);
            markWhole(o, attrs, gc);
            return o;
        },
        noPrep);
}

vorn::ADObjectList MyBinding::search(const std::string& filter, const std::string& base, const char** attrs,
                                     int scope, int limit) {
    return searchPaged(filter, base, attrs, scope, limit, 100);
}

vorn::ADObjectList MyBinding::searchAtOnce(const std::string& filter, const std::string& base, const char** attrs,
                                           int scope) {
    return searchPaged(filter, base, attrs, scope, 0, -1);
}

vorn::ADObjectList MyBinding::searchPaged(const std::string& filter, const std::string& base, const char** attrs,
                                          int scope, int limit, int pageSize) {
    Cache* cache = currentCache();
    bool counted = limit > 0;
    bool gc = binding->isGC();
    vorn::ADObjectList result = cache ? cache->search(filter, base, attrs) : vorn::ADObjectList();
    if (!result.empty()) {
        for (const auto& o : result)
            markWhole(o, attrs, gc);
        return result;
    }
    PagedObjectList pages = onceMore(
        *binding,
        [&] {
            if (!binding->isConnected())
                binding->connect("", "", 0);
            return binding->pagedSearch(pageSize, filter, base, attrs, scope, limit, 0);
        },
        [&] { binding->connect("", "", 0); });
    for (;;) {
        for (const auto& o : pages.getList()) {
            markWhole(o, attrs, gc);
            result.insert(o);
            if (counted && --limit == 0) {
                if (cache)
                    cache->cacheList(result, attrs, gc);
                return result;
            }
        }
        if (pages.last())
            break;
        pages.nextPage();
    }
    if (cache)
        cache->cacheList(result, attrs, gc);
    return result;
}

vorn::ADObjectList MyBinding::children(const vorn::ADObject& obj, const char**) {
    return search("(objectClass=*)", obj.dn(), nullptr, 1, 0);
}

void MyBinding::add(vorn::ADObject& obj) {
    if (Cache* c = currentCache())
        c->remove(obj.dn());
    const std::string dn = obj.dn();
    CheckedWrite(*binding, [&] { binding->add(obj); }, [&] {
        // The values sent must be there: an object that stood already is
        // no sign of this add.
        const std::vector<SentValues> sent = Sends(obj, true, 0);
        std::vector<const char*> names = NamesOf(sent);
        vorn::ADObject now = ReadBack(*binding, dn, names.data());
        if (now.isNull() || !HoldsUpdate(*binding, now, sent, 0))
            return false;
        obj.clearChanged();
        return true;
    });
}

void MyBinding::update(vorn::ADObject& obj, int flags) {
    if (Cache* c = currentCache())
        c->remove(obj.dn());
    const std::string dn = obj.dn();
    CheckedWrite(*binding, [&] { binding->update(obj, flags); }, [&] {
        const std::vector<SentValues> sent = Sends(obj, false, flags);
        std::vector<const char*> names = NamesOf(sent);
        vorn::ADObject now = ReadBack(*binding, dn, names.data());
        if (now.isNull() || !HoldsUpdate(*binding, now, sent, flags))
            return false;
        obj.clearChanged();
        return true;
    });
}

void MyBinding::rename(vorn::ADObject& obj, const std::string& newName) {
    if (Cache* c = currentCache())
        c->removeSubtree(obj.dn());
    const std::string dn = obj.dn();
    const std::string rdn = LDAPBinding::RDN(dn);
    const size_t eq = rdn.find('=');
    const std::string par = LDAPBinding::parent(dn);
    const std::string type = eq == std::string::npos ? std::string("CN") : rdn.substr(0, eq);
    const std::string newDn = LDAPBinding::createChild(par, newName, type);
    CheckedWrite(*binding, [&] { binding->rename(obj, newName); }, [&] {
        // The name itself, as the server spells it: a rename that changes
        // only letter case lands on the same DN.
        vorn::ADObject now = ReadBack(*binding, newDn, NO_ATTRS);
        if (now.isNull() || vorn::DN::cnFromDn(now.dn()) != newName)
            return false;
        obj.dn(newDn);
        return true;
    });
}

void MyBinding::remove(vorn::ADObject& obj, bool recursive) {
    if (Cache* c = currentCache()) {
        if (recursive)
            c->removeSubtree(obj.dn());
        else
            c->remove(obj.dn());
    }
    const std::string dn = obj.dn();
    CheckedWrite(*binding, [&] { binding->remove(obj, recursive); },
                 [&] { return ReadBack(*binding, dn, NO_ATTRS).isNull(); });
}

void MyBinding::move(vorn::ADObject& obj, const std::string& newParent) {
    if (Cache* c = currentCache())
        c->removeSubtree(obj.dn());
    if (lower(LDAPBinding::parent(obj.dn())) == lower(newParent))
        return;
    const std::string newDn = LDAPBinding::RDN(obj.dn()) + "," + newParent;
    CheckedWrite(*binding, [&] { binding->move(obj, newParent); }, [&] {
        if (ReadBack(*binding, newDn, NO_ATTRS).isNull())
            return false;
        obj.dn(newDn);
        return true;
    });
}

void MyBinding::getAttributeValues(vorn::ADObject& obj, const std::string& attr) {
    onceMore(
        *binding, [&] { binding->getAttributeValues(obj, attr, 0); }, [&] { binding->connect("", "", 0); });
}

void LoadCache(const vorn::ADObjectList& list, const char** attrs) {
    if (Cache* c = currentCache())
        c->cacheList(list, attrs);
}
