#include "directory/ldap_lookup.h"

#include "directory/cache.h"
#include "directory/mybinding.h"
#include "directory/principal.h"
#include "directory/registry.h"
#include "marlok.h"
#include "zel/ldap_codes.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/logger.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>

namespace {

const char* const CAT_PERSON = "Person";
const char* const CAT_COMPUTER = "Computer";
const char* const CAT_GROUP = "Group";
const char* const CAT_FOREIGN = "Foreign-Security-Principal";

std::string SidFilter(const vorn::SID& sid)
{
    std::string esc = sid.toEscapedString();
    return "(&(!(objectCategory=ForeignSecurityPrincipal))(|(objectSid=" + esc + ")(sidHistory=" + esc + ")))";
}

// While one lives, a search that a binding already answered is answered
// again from that answer: the user, group and computer attempts of one
// principal look-up all search the account name.
class RepeatedSearches {
public:
    RepeatedSearches() : previous_(active_) { active_ = this; }
    ~RepeatedSearches() { active_ = previous_; }
    RepeatedSearches(const RepeatedSearches&) = delete;
    RepeatedSearches& operator=(const RepeatedSearches&) = delete;

    static vorn::ADObjectList search(const MyBindingPtr& b, const std::string& filter)
    {
        if (!active_)
            return b->search(filter, "", nullptr, 2, 0);
        const auto key = std::make_pair(b.get(), filter);
        auto it = active_->answers_.find(key);
        if (it == active_->answers_.end())
            it = active_->answers_.emplace(key, b->search(filter, "", nullptr, 2, 0)).first;
        return it->second;
    }

private:
    std::map<std::pair<const MyBinding*, std::string>, vorn::ADObjectList> answers_;
    RepeatedSearches* previous_;
    static thread_local RepeatedSearches* active_;
};

thread_local RepeatedSearches* RepeatedSearches::active_ = nullptr;

vorn::ADObjectList StandardSearch(const MyBindingPtr& b, const std::string& filter)
{
    return RepeatedSearches::search(b, filter);
}

// The objects whose attr holds value.
vorn::ADObjectList NameSearch(const MyBindingPtr& b, const std::string& attr, const std::string& value)
{
    return HoldersOf(StandardSearch(b, "(" + attr + "=" + vorn::DN::escapeLDAPFilter(value) + ")"), attr, value);
}

// The first object of the bindings holding the UPN, when it has the category.
vorn::ADObject ScanForUpn(std::vector<MyBindingPtr>& bindings, const std::string& upn, const std::string& category);

bool FirstHasCategory(const vorn::ADObjectList& list, const std::string& category)
{
    return !list.empty() && ObjectCategoryText(*list.begin()) == category;
}

// GetADGroup and GetADComputer differ only in their texts.
vorn::ADObject GetAccountOfCategory(const std::string& name, const char* noDomain, const char* category,
                                    const char* wrongCategory)
{
    size_t at = name.find('@');
    if (at == std::string::npos)
        THROW_BAD_DATA(0, "%s", noDomain);
    MyBindingPtr b = GetBinding(name.substr(at + 1));
    vorn::ADObjectList list = NameSearch(b, "sAMAccountName", name.substr(0, at));
    if (list.empty())
        THROW_NOT_FOUND(0, "could not find %s", messageText(name).c_str());
    vorn::ADObject first = *list.begin();
    if (ObjectCategoryText(first) != category)
        THROW_NOT_FOUND(0, wrongCategory, messageText(name).c_str());
    return first;
}

} // namespace

vorn::ADObjectList HoldersOf(const vorn::ADObjectList& found, const std::string& attr, const std::string& value)
{
    if (value.find('\0') == std::string::npos)
        return found;
    const std::string wanted = lower(value);
    vorn::ADObjectList exact;
    for (const vorn::ADObject& o : found) {
        if (!o.attributeExists(attr, false))
            continue;
        const auto& values = o[attr].getValues();
        if (std::any_of(values.begin(), values.end(), [&](const std::string& v) { return lower(v) == wanted; }))
            exact.insert(o);
    }
    return exact;
}

std::string ObjectCategoryText(const vorn::ADObject& obj)
{
    std::string c = obj.getString(VORN_OBJECT_CATEGORY, "");
    return c.empty() ? obj.category() : c;
}

MyBindingPtr GetBindingForDN(const std::string& dn) { return GetBinding(vorn::DN::domainFromDN(dn)); }

vorn::ADObject GetADObjectByDN(const std::string& dn)
{
    if (const ObjectsByDn* batch = ObjectsByDn::active()) {
        vorn::ADObject answered;
        if (batch->answer(dn, answered))
            return answered;
    }
    return GetBindingForDN(dn)->fetch(dn, nullptr, AD_ALL_OBJECTS);
}

bool IsAbsence(const std::exception& e)
{
    if (dynamic_cast<const vorn::NotFoundException*>(&e))
        return true;
    const LDAPException* ldap = dynamic_cast<const LDAPException*>(&e);
    return ldap && ldap->rc() == ldap_code::NO_SUCH_OBJECT;
}

bool IsAbsentOrUndecodable(const std::exception& e)
{
    return IsAbsence(e) || dynamic_cast<const vorn::BadDataException*>(&e) != nullptr;
}

bool IsGroup(const std::string& dn)
{
    try {
        return ObjectCategoryText(GetADObjectByDN(dn)) == CAT_GROUP;
    } catch (const vorn::BadDataException&) {
        return false; // no DN names no group
    } catch (const std::exception& e) {
        // A time-out or a refused read is no answer about the object.
        if (!IsAbsence(e))
            throw;
        return false;
    }
}

vorn::ADObject GetADUser(const std::string& name)
{
    vorn::ADObject cached = GetContextTab()->cache.lookupUser(name, nullptr);
    if (!cached.isNull())
        return cached;

    size_t at = name.find('@');
    if (at == std::string::npos)
        THROW_BAD_DATA(0, "User name must include domain");
    MyBindingPtr own;
    try {
        own = GetBinding(name.substr(at + 1));
    } catch (const vorn::NotFoundException&) {
        // no binding for the name's domain: the global catalogs may know it
    }
    if (own) {
        vorn::ADObjectList list = NameSearch(own, "userPrincipalName", name);
        if (list.empty())
            list = NameSearch(own, "sAMAccountName", name.substr(0, at));
        if (!list.empty()) {
            std::string cat = ObjectCategoryText(*list.begin());
            if (cat == CAT_PERSON || cat == CAT_COMPUTER)
                return *list.begin();
        }
    }

    std::vector<MyBindingPtr> gcs;
    GetGCBindings(gcs);
    vorn::ADObject found = ScanForUpn(gcs, name, CAT_PERSON);
    if (!found.isNull())
        return found;

    // The name's own domain gave its answer to this filter above already.
    std::vector<MyBindingPtr> domains;
    GetBindings(domains);
    domains.erase(std::remove(domains.begin(), domains.end(), own), domains.end());
    found = ScanForUpn(domains, name, CAT_PERSON);
    if (!found.isNull())
        return found;

    THROW_NOT_FOUND(0, "could not find %s", messageText(name).c_str());
}

vorn::ADObject GetADGroup(const std::string& name)
{
    return GetAccountOfCategory(name, "Group name must include domain", CAT_GROUP, "%s is not a group");
}

vorn::ADObject GetADComputer(const std::string& name)
{
    return GetAccountOfCategory(name, "Computer name must include domain", CAT_COMPUTER, "%s is not a computer");
}

vorn::ADObject GetPrincipal(const std::string& name)
{
    // Only an answer that the principal is not there moves on to the next
    // kind; a directory that cannot answer (time-out, lost connection,
    // access denied) is reported as such. Without a domain every attempt
    // refuses the name, which means no principal is known by it.
    const bool hasDomain = name.find('@') != std::string::npos;
    RepeatedSearches once;
    for (vorn::ADObject (*attempt)(const std::string&) : {GetADUser, GetADGroup, GetADComputer}) {
        try {
            return attempt(name);
        } catch (const vorn::BadDataException&) {
            if (hasDomain)
                throw;
        } catch (const std::exception& e) {
            if (!IsAbsence(e))
                throw;
        }
    }
    THROW_NOT_FOUND(0, "Principal not found: %s", messageText(name).c_str());
}

namespace {

vorn::ADObject ScanForUpn(std::vector<MyBindingPtr>& bindings, const std::string& upn, const std::string& category)
{
    for (const MyBindingPtr& b : bindings) {
        vorn::ADObjectList list = NameSearch(b, "userPrincipalName", upn);
        if (FirstHasCategory(list, category))
            return *list.begin();
    }
    return vorn::ADObject();
}

} // namespace

vorn::ADObject InternalGetObjectBySid(MyBindingPtr binding, vorn::SID& sid)
{
    vorn::ADObjectList list = StandardSearch(binding, SidFilter(sid));
    if (list.empty())
        return vorn::ADObject();
    return *list.begin();
}

namespace {

// The listing of one interpreter runs on one thread.
thread_local PrincipalsBySid* gActiveBatch = nullptr;

// SIDs a batch search asks for at once; its filter stays well below what a
// DC takes in one request.
constexpr size_t SIDS_PER_SEARCH = 50;

// The SIDs an object carries: its own and those of its sidHistory.
std::vector<std::string> CarriedSids(const vorn::ADObject& o)
{
    std::vector<std::string> out;
    out.push_back(o.sid().toMSString());
    if (o.attributeExists("sidHistory", false))
        for (const std::string& value : o["sidHistory"].getValues())
            out.push_back(vorn::SID(value).toMSString());
    return out;
}

// Asks b for every SID of open that has no answer yet; the first object of
// a reply that carries a SID answers it, as the first object of a search
// for that SID alone would.
void AskBinding(const MyBindingPtr& b, const std::vector<vorn::SID>& open, std::map<std::string, vorn::ADObject>& answers)
{
    std::vector<const vorn::SID*> asked;
    for (const vorn::SID& sid : open)
        if (!answers.count(sid.toMSString()))
            asked.push_back(&sid);
    for (size_t from = 0; from < asked.size(); from += SIDS_PER_SEARCH) {
        const size_t to = std::min(asked.size(), from + SIDS_PER_SEARCH);
        std::string filter = "(&(!(objectCategory=ForeignSecurityPrincipal))(|";
        std::map<std::string, bool> chunk;
        for (size_t i = from; i < to; ++i) {
            const std::string esc = asked[i]->toEscapedString();
            filter += "(objectSid=" + esc + ")(sidHistory=" + esc + ")";
            chunk[asked[i]->toMSString()] = true;
        }
        filter += "))";
        // At most two objects a SID: no paging needed, and paging state
        // costs the server more than the search itself.
        for (const vorn::ADObject& o : b->searchAtOnce(filter, "", nullptr, 2))
            for (const std::string& carried : CarriedSids(o))
                if (chunk.count(carried) && !answers.count(carried))
                    answers[carried] = o;
    }
}

// The server's refusals of a reply that would hold too many objects.
bool TooManyForOneReply(const std::exception& e)
{
    const LDAPException* ldap = dynamic_cast<const LDAPException*>(&e);
    return ldap && (ldap->rc() == ldap_code::SIZE_LIMIT_EXCEEDED || ldap->rc() == ldap_code::ADMIN_LIMIT_EXCEEDED);
}

// Whether a failed batch search leaves each of its items to its own read:
// too many for one reply, or nothing where the batch looked. A directory
// that cannot answer would only fail once more per item, each time after
// its own wait.
bool LeavesEachToItsOwnRead(const std::exception& e) { return TooManyForOneReply(e) || IsAbsence(e); }

} // namespace

PrincipalsBySid::PrincipalsBySid(const std::vector<vorn::SID>& sids) : previous_(gActiveBatch)
{
    try {
        resolve(sids);
    } catch (const std::exception& e) {
        if (!LeavesEachToItsOwnRead(e))
            throw;
        answers_.clear();
    }
    gActiveBatch = this;
}

PrincipalsBySid::~PrincipalsBySid() { gActiveBatch = previous_; }

const PrincipalsBySid* PrincipalsBySid::active() { return gActiveBatch; }

bool PrincipalsBySid::answer(const vorn::SID& sid, vorn::ADObject& object) const
{
    auto it = answers_.find(sid.toMSString());
    if (it == answers_.end())
        return false;
    object = it->second;
    return true;
}

void PrincipalsBySid::resolve(const std::vector<vorn::SID>& sids)
{
    // What the cache answers needs no search.
    std::vector<vorn::SID> open;
    std::map<std::string, bool> seen;
    for (const vorn::SID& sid : sids) {
        if (seen[sid.toMSString()])
            continue;
        seen[sid.toMSString()] = true;
        vorn::SID copy = sid;
        vorn::ADObject cached = GetContextTab()->cache.lookupSid(copy, nullptr);
        if (cached.isNull() || cached.category() == CAT_FOREIGN)
            open.push_back(sid);
    }
    std::vector<MyBindingPtr> list;
    GetBindings(list);
    if (open.empty() || list.empty())
        return;

    std::map<std::string, vorn::ADObject> answers;
    // The bindings of each SID's own domain first, in order.
    for (const MyBindingPtr& b : list) {
        const vorn::SID domainSid = b->getDomainSid();
        std::vector<vorn::SID> own;
        for (const vorn::SID& sid : open)
            if (sid.domainSID() == domainSid)
                own.push_back(sid);
        AskBinding(b, own, answers);
    }
    // Then every domain binding again and every global catalog.
    GetGCBindings(list);
    for (const MyBindingPtr& b : list)
        AskBinding(b, open, answers);
    // Every binding has answered: what none had is not there.
    for (const vorn::SID& sid : open)
        answers.emplace(sid.toMSString(), vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr)));
    answers_.swap(answers);
}

namespace {

thread_local ObjectsByDn* gActiveDnBatch = nullptr;

// DNs a batch search asks for at once, as many as SIDs: the filter stays
// well below what a DC takes in one request.
constexpr size_t DNS_PER_SEARCH = SIDS_PER_SEARCH;

} // namespace

ObjectsByDn::ObjectsByDn(const std::vector<std::string>& dns) : previous_(gActiveDnBatch)
{
    // Each binding is asked for the DNs of its domain, in the order met.
    std::vector<std::pair<MyBindingPtr, std::vector<std::string>>> asks;
    std::map<std::string, bool> seen;
    ContextTab* tab = GetContextTab();
    Cache* cache = tab ? &tab->cache : nullptr;
    for (const std::string& dn : dns) {
        const std::string key = lower(dn);
        if (dn.empty() || seen[key])
            continue;
        seen[key] = true;
        MyBindingPtr b;
        try {
            b = GetBindingForDN(dn);
        } catch (const std::exception&) {
            continue; // the DN's own read says why
        }
        if (cache && !cache->lookupDN(dn, nullptr, std::string(), b->isGC()).isNull())
            continue; // the read answers from the cache
        auto it = std::find_if(asks.begin(), asks.end(), [&](const auto& a) { return a.first == b; });
        if (it == asks.end())
            it = asks.insert(asks.end(), {b, {}});
        it->second.push_back(dn);
    }
    std::vector<vorn::SID> foreign;
    try {
        for (const auto& [b, own] : asks)
            for (size_t from = 0; from < own.size(); from += DNS_PER_SEARCH) {
                std::string filter = "(|";
                for (size_t i = from; i < std::min(own.size(), from + DNS_PER_SEARCH); ++i)
                    filter += "(distinguishedName=" + vorn::DN::escapeLDAPFilter(own[i]) + ")";
                filter += ")";
                // One object a DN: no paging needed.
                for (const vorn::ADObject& o : b->searchAtOnce(filter, "", nullptr, 2)) {
                    answers_[lower(o.dn())] = o;
                    vorn::SID sid;
                    if (ForeignPrincipalSid(o, sid))
                        foreign.push_back(sid);
                }
            }
    } catch (const std::exception& e) {
        // The next searches would meet the same limit: every DN is read
        // alone, its foreign principal looked up alone too.
        if (!LeavesEachToItsOwnRead(e))
            throw;
        answers_.clear();
        foreign.clear();
    }
    if (!foreign.empty())
        foreign_ = std::make_unique<PrincipalsBySid>(foreign);
    gActiveDnBatch = this;
}

ObjectsByDn::~ObjectsByDn() { gActiveDnBatch = previous_; }

const ObjectsByDn* ObjectsByDn::active() { return gActiveDnBatch; }

bool ObjectsByDn::answer(const std::string& dn, vorn::ADObject& object) const
{
    auto it = answers_.find(lower(dn));
    if (it == answers_.end())
        return false;
    object = it->second;
    return true;
}

vorn::ADObject GetPrincipalBySid(vorn::SID& sid)
{
    vorn::ADObject result = GetContextTab()->cache.lookupSid(sid, nullptr);
    if (!result.isNull() && result.category() != CAT_FOREIGN)
        return result;
    if (const PrincipalsBySid* batch = PrincipalsBySid::active()) {
        vorn::ADObject answered;
        if (batch->answer(sid, answered)) {
            if (answered.isNull())
                THROW_NOT_FOUND(0, "could not find %s\n", sid.toMSString().c_str());
            return answered;
        }
    }

    vorn::SID domainSid = sid.domainSID();
    std::vector<MyBindingPtr> list;
    GetBindings(list);
    for (const MyBindingPtr& b : list) {
        if (b->getDomainSid() == domainSid) {
            vorn::ADObject o = InternalGetObjectBySid(b, sid);
            if (!o.isNull())
                return o;
        }
    }
    GetGCBindings(list);
    for (const MyBindingPtr& b : list) {
        result = InternalGetObjectBySid(b, sid);
        if (!result.isNull())
            return result;
    }
    if (result.isNull())
        THROW_NOT_FOUND(0, "could not find %s\n", sid.toMSString().c_str());
    return result;
}

std::string GetGroupName(vorn::ADObject group)
{
    return group.getString("sAMAccountName", "?") + "@" + lower(vorn::DN::domainFromDN(group.dn()));
}

vorn::ADAttribute& GetAttributeValues(vorn::ADObject& obj, const std::string& attr)
{
    vorn::ADAttribute& a = obj[attr];
    if (!a.truncated() && !a.empty())
        return a;
    // The values are read aside and replace the held ones only when the read
    // succeeds: a failed re-read leaves what the object had, truncated flag
    // and all, and marks nothing as changed that a save could write back.
    try {
        GetBindingForDN(obj.dn())->getAttributeValues(obj, attr);
    } catch (const std::exception& e) {
        std::shared_ptr<vorn::Logger> log = getLogger("cli.marlok");
        if (log && log->isLevelEnabled(vorn::LL_DEBUG))
            log->log(vorn::LL_DEBUG, __FILE__, __LINE__, "GetAttributeValues",
                     "Failed to get attribute values of adobject(%s), field(%s)", obj.dn().c_str(), attr.c_str());
        // No binding or no object: nothing more to load. A directory that
        // could not answer must not pass for an attribute without values.
        if (!IsAbsence(e))
            throw;
    }
    return obj[attr];
}

void ReadBackInto(MyBinding& binding, const std::string& dn, vorn::ADObject& into)
{
    try {
        vorn::ADObject stored = binding.fetch(dn, nullptr, AD_ALL_OBJECTS);
        if (!stored.isNull())
            into = stored;
    } catch (const std::exception&) {
        // written; what the caller holds serves
    }
}

void DeleteTree(MyBindingPtr binding, vorn::ADObject obj)
{
    vorn::ADObjectList children = binding->children(obj, nullptr);
    for (vorn::ADObject child : children) {
        DeleteTree(binding, child);
        binding->remove(child, false);
    }
}

namespace {

bool NamesManagedObjects(const vorn::ADObject& owner)
{
    if (!owner.attributeExists("managedObjects", false))
        return false;
    const vorn::ADAttribute& managed = owner["managedObjects"];
    return !managed.empty() || managed.truncated();
}

} // namespace

bool MayBeManagedBelow(const std::string& ownerDn, const std::string& base)
{
    if (!vorn::DN::isDN(ownerDn))
        return false;
    if (lower(vorn::DN::domainFromDN(ownerDn)) != lower(vorn::DN::domainFromDN(base)))
        return true; // no backlink is kept across domains
    const char* attrs[] = {"managedObjects", nullptr};
    try {
        return NamesManagedObjects(GetBindingForDN(ownerDn)->fetch(ownerDn, attrs, AD_ALL_OBJECTS));
    } catch (const std::exception&) {
        return true;
    }
}

bool MayBeManagedBelow(const vorn::ADObject& owner, const std::string& base)
{
    const std::string dn = owner.dn();
    // An account read whole carries its backlink already.
    if (owner.holdsAllAttributes() && vorn::DN::isDN(dn) &&
        lower(vorn::DN::domainFromDN(dn)) == lower(vorn::DN::domainFromDN(base)))
        return NamesManagedObjects(owner);
    return MayBeManagedBelow(dn, base);
}

vorn::ADObject FindScpBySid(MyBindingPtr binding, vorn::ADObject parent, vorn::SID sid,
                            const std::string& containerName, const std::string& ownerDn)
{
    std::string base = vorn::DN::childDN(parent.dn(), containerName, "cn");
    // The owner DN stays in its escaped DN form: unescaping it first would
    // turn an escaped comma into an RDN separator.
    const std::string bySid = "(keywords=parentLink:" + vorn::DN::escapeLDAPFilter(sid.toMSString()) + ")";
    std::string filter = !MayBeManagedBelow(ownerDn, base)
                             ? bySid
                             : "(|" + bySid + "(managedBy=" + vorn::DN::escapeLDAPFilter(ownerDn) + "))";
    vorn::ADObjectList list = binding->search(filter, base, nullptr, 2, 0);
    if (list.empty())
        THROW_NOT_FOUND(0, "could not find zone entry");
    return *list.begin();
}
