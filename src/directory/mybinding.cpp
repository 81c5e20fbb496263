// MyBinding: reads through the object cache, writes that drop cached entries
// first, and the reconnect-once rule.
#include "directory/mybinding.h"

#include "directory/cache.h"
#include "directory/once_more.h"
#include "directory/write_check.h"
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

// Null when the interpreter has no context tab; the reads and writes below then work on the
// directory alone.
Cache* currentCache() {
    ContextTab* tab = GetContextTab();
    return tab ? &tab->cache : nullptr;
}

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

// Reads the server's root object, then the domain's own object for its SID. A non-empty forest is
// the mark that both values are read, so it is assigned last: if the second fetch throws, forest
// stays empty and the next getForest or getDomainSid tries again.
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
    // The empty DN names the root object of whichever server is asked, so the cache also gets the
    // domain's lower-cased DN with it, at look-up and at filing alike. Any other DN goes with an
    // empty suffix.
    std::string suffix = dn.empty() ? lower(vorn::DN::dnFromDomain(getDomain())) : std::string();
    if (cache) {
        vorn::ADObject hit = cache->lookupDN(dn, attrs, suffix, gc);
        if (!hit.isNull()) {
            markWhole(hit, attrs, gc);
            return hit;
        }
    }
    // Reading and filing sit in one function, so a repeat after a dropped connection files what
    // the repeat read. A null object is not filed, and the next fetch of that DN asks the
    // directory again.
    return OnceMore(*binding, Repeat::WhenDropped, [&] {
        vorn::ADObject o = binding->fetch(dn, attrs, filter, 0);
        if (cache && !o.isNull())
            cache->cacheObject(o, attrs, suffix, gc);
        markWhole(o, attrs, gc);
        return o;
    });
}

vorn::ADObject MyBinding::fetchHeld(const std::string& dn, const char** attrs, const std::string& filter) {
    // Dropped first, the entries of dn cannot answer; the read files its
    // own.
    if (Cache* cache = currentCache())
        cache->remove(dn);
    return fetch(dn, attrs, filter);
}

vorn::ADObjectList MyBinding::searchHeld(const std::string& filter, const std::string& base, const char** attrs,
                                         int scope) {
    // The final false skips only the cache look-up; what the search finds is still filed for later
    // reads.
    return searchPaged(filter, base, attrs, scope, 0, 100, false);
}

vorn::ADObjectList MyBinding::search(const std::string& filter, const std::string& base, const char** attrs,
                                     int scope, int limit) {
    return searchPaged(filter, base, attrs, scope, limit, 100);
}

vorn::ADObjectList MyBinding::searchAtOnce(const std::string& filter, const std::string& base, const char** attrs,
                                           int scope) {
    return searchPaged(filter, base, attrs, scope, 0, -1);
}

// Answers from the cache when it holds something, else gathers the pages into one list and files
// that. An empty cache answer cannot be told from no answer, so it leads to a real search. A
// failure while paging leaves before cacheList, so no partial list is filed.
vorn::ADObjectList MyBinding::searchPaged(const std::string& filter, const std::string& base, const char** attrs,
                                          int scope, int limit, int pageSize, bool cached) {
    Cache* cache = currentCache();
    // Settled before limit is counted down, since a limit of 0 from the caller means no limit.
    // With limit 150 and pages of 100, the first page is taken whole and the search returns at the
    // 50th object of the second.
    bool counted = limit > 0;
    bool gc = binding->isGC();
    vorn::ADObjectList result = cache && cached ? cache->search(filter, base, attrs) : vorn::ADObjectList();
    if (!result.empty()) {
        for (const auto& o : result)
            markWhole(o, attrs, gc);
        return result;
    }
    PagedObjectList pages = OnceMore(*binding, Repeat::WhenDropped, [&] {
        return binding->pagedSearch(pageSize, filter, base, attrs, scope, limit, 0);
    });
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
    // Scope 1 is LDAP's one-level scope: obj itself and anything deeper than its direct children
    // stay out.
    return search("(objectClass=*)", obj.dn(), nullptr, 1, 0);
}

void MyBinding::add(vorn::ADObject& obj) {
    // The entry goes before the write, so a write that throws, perhaps after reaching the server,
    // leaves no outdated copy to be read.
    if (Cache* c = currentCache())
        c->remove(obj.dn());
    const std::string dn = obj.dn();
    // The change marks are cleared only when CheckedWrite returns true; if it throws, obj still
    // carries its changes.
    if (CheckedWrite(*binding, [&] { binding->add(obj); },
                     [&] { return AddVerdict(*binding, dn, LDAPBinding::sends(obj, true, 0)); }))
        obj.clearChanged();
}

void MyBinding::update(vorn::ADObject& obj, int flags) {
    if (Cache* c = currentCache())
        c->remove(obj.dn());
    const std::string dn = obj.dn();
    // The verdict is given the same flags as the write, so that it looks for the effect of this
    // kind of update.
    if (CheckedWrite(*binding, [&] { binding->update(obj, flags); },
                     [&] { return UpdateVerdict(*binding, dn, LDAPBinding::sends(obj, false, flags), flags); }))
        obj.clearChanged();
}

void MyBinding::updateFollowing(vorn::ADObject& obj, int flags, const FirstWrite& first) {
    // Not seen yet is no refusal: the server may still apply it. A replace
    // sent twice leaves what it leaves once, so a replace goes once more.
    // Once a send went out unanswered, its outcome stays open whatever
    // becomes of the repeat: the first write stays.
    const bool replace = flags != 0 && flags != 1;
    // The order of the handlers matters: both open outcomes must be caught ahead of
    // std::exception, whose handler undoes the first write. What is thrown inside one handler does
    // not reach its neighbours, so no failure of the repeat can start the undo.
    try {
        update(obj, flags);
        return;
    } catch (const OutcomeUnknownException&) {
        throw;
    } catch (const WriteNotSeenException& e) {
        // Flags 0 and 1 end here. This relies on ThrowMaybeApplied not returning, as the update
        // below would otherwise be sent a second time.
        if (!replace)
            ThrowMaybeApplied(e);
        // Taken before the repeat to learn whether it went out: if the count is 7 here and 8 after
        // the failure, the repeat was sent too; if still 7, it failed before sending.
        const unsigned long sent = binding->writesSent();
        try {
            update(obj, flags);
            return;
        } catch (const OutcomeUnknownException&) {
            throw;
        } catch (const WriteNotSeenException& again) {
            ThrowMaybeApplied(again);
        } catch (const std::exception& again) {
            ThrowMaybeApplied(e, again.what(), binding->writesSent() != sent);
        }
    } catch (const std::exception& e) {
        // Refused with an answer, or never sent: the first write goes, and
        // the caller learns whether it did.
        if (!first.undo)
            throw;
        try {
            first.undo();
        } catch (const std::exception& u) {
            vorn::RethrowWithText(e, std::string(e.what()) + "; " + first.stands + ": " + first.undoing +
                                         " failed: " + u.what());
        }
        // Stands outside the inner try, so this throw is not taken for a failed undo.
        vorn::RethrowWithText(e, std::string(e.what()) + "; " + first.undone);
    }
}

void MyBinding::rename(vorn::ADObject& obj, const std::string& newName) {
    // Every object below has the old name in its own DN, so the cached entries of the whole
    // subtree go, not just this one.
    if (Cache* c = currentCache())
        c->removeSubtree(obj.dn());
    const std::string dn = obj.dn();
    const std::string newDn = LDAPBinding::renamedDN(dn, newName);
    // The GUID stays the same through a rename, while a DN can come to name another object; with
    // it the verdict can recognise this very object. All three values are taken before the write,
    // and obj gets its new DN only once the write is confirmed.
    const vorn::Guid guid = obj.guid();
    if (CheckedWrite(*binding, [&] { binding->rename(obj, newName); },
                     [&] { return RelocationVerdict(*binding, dn, newDn, guid, newName); }))
        obj.dn(newDn);
}

void MyBinding::remove(vorn::ADObject& obj, bool recursive) {
    // Without recursive only the object's own entry is dropped, as the request names nothing below
    // it.
    if (Cache* c = currentCache()) {
        if (recursive)
            c->removeSubtree(obj.dn());
        else
            c->remove(obj.dn());
    }
    const std::string dn = obj.dn();
    CheckedWrite(*binding, [&] { binding->remove(obj, recursive); }, [&] { return RemoveVerdict(*binding, dn); });
}

void MyBinding::move(vorn::ADObject& obj, const std::string& newParent) {
    if (Cache* c = currentCache())
        c->removeSubtree(obj.dn());
    // Already under that parent, whatever the letter case: nothing is sent and obj keeps its DN,
    // though its cached entries are gone by now.
    if (lower(LDAPBinding::parent(obj.dn())) == lower(newParent))
        return;
    const std::string dn = obj.dn();
    const std::string newDn = LDAPBinding::movedDN(dn, newParent);
    const vorn::Guid guid = obj.guid();
    if (CheckedWrite(*binding, [&] { binding->move(obj, newParent); },
                     [&] { return RelocationVerdict(*binding, dn, newDn, guid, ""); }))
        obj.dn(newDn);
}

void MyBinding::getAttributeValues(vorn::ADObject& obj, const std::string& attr) {
    // The values go into the caller's obj, with no cache look-up or filing here. A repeat after a
    // dropped connection works on the same obj.
    OnceMore(*binding, Repeat::WhenDropped, [&] { binding->getAttributeValues(obj, attr, 0); });
}

// Does nothing when the interpreter has no context tab.
void LoadCache(const vorn::ADObjectList& list, const char** attrs) {
    if (Cache* c = currentCache())
        c->cacheList(list, attrs);
}
