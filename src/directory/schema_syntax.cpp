/*
 * Answers questions about attributes and classes from a forest's schema: which values are binary,
 * how they compare, what protects them and which classes a class derives from. SchemaOf leads from
 * a binding to the ForestSchema that bindings of the same forest share, and that object fills its
 * maps as questions come. Its lookups follow one pattern: search the maps under gMutex, read the
 * directory without the lock, then lock again to store. What is stored stays until
 * ForgetSchemaSyntaxes drops it.
 */
#include "directory/schema_syntax.h"

#include "directory/once_more.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vorn {

namespace {

// IsBinarySyntax and BinarySyntaxFilter both work from this list, so a syntax added here is
// recognised and searched for alike.
const char* const kBinarySyntaxes[] = {"2.5.5.10", "2.5.5.15", "2.5.5.17"};

// These names are answered without a directory read, and even without a binding. They are matched
// in lower case, so their spelling here is free.
const char* const kWellKnownBinary[] = {
    "objectSid", "objectGUID", "sIDHistory", "nTSecurityDescriptor", "tokenGroups", "tokenGroupsGlobalAndUniversal",
    "tokenGroupsNoGCAcceptable", "securityIdentifier", "msDS-AllowedToActOnBehalfOfOtherIdentity", "schemaIDGUID",
    "attributeSecurityGUID", "parentGUID", "invocationId", "mS-DS-ConsistencyGuid", "msDS-GenerationId",
    "thumbnailPhoto", "thumbnailLogo", "jpegPhoto", "userCertificate", "cACertificate", "logonHours", "repsFrom",
    "repsTo",
};

} // namespace

bool IsBinarySyntax(const std::string& attributeSyntax)
{
    return std::find(std::begin(kBinarySyntaxes), std::end(kBinarySyntaxes), attributeSyntax) !=
           std::end(kBinarySyntaxes);
}

bool IsWellKnownBinaryAttribute(const std::string& name)
{
    // Built on the first call; the language makes the initialisation of a local static safe
    // between threads.
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (const char* n : kWellKnownBinary)
            s.insert(lower(n));
        return s;
    }();
    return names.count(lower(AttributeTypeName(name))) != 0;
}

std::string BinarySyntaxFilter()
{
    std::string f = "(&(objectClass=attributeSchema)(|";
    for (const char* s : kBinarySyntaxes)
        f += std::string("(attributeSyntax=") + s + ")";
    return f + "))";
}

const SyntaxForms* WellKnownForms(const std::string& name)
{
    const std::string n = lower(AttributeTypeName(name));
    // Must come before the binary test below: this name is in that list too and would otherwise
    // get the forms of 2.5.5.10.
    if (n == "ntsecuritydescriptor")
        return &FormsOfSyntax("2.5.5.15");
    if (n == "objectclass")
        return &ClassForms();
    if (n == "objectcategory" || n == "distinguishedname")
        return &DnForms();
    if (IsWellKnownBinaryAttribute(n))
        return &FormsOfSyntax("2.5.5.10");
    // Null tells the caller to ask the schema; it does not mean that the attribute has no forms.
    return nullptr;
}

} // namespace vorn

namespace {

using NameSet = std::set<std::string>; // lower case

// Attribute and class definitions lie directly below the schema naming context, so one level finds
// them.
constexpr int ONE_LEVEL = 1;
constexpr int PAGE_SIZE = 500;
constexpr int SEARCH_FLAG_CONFIDENTIAL = 0x80;

// Guards everything below and every forest's data: reads go without it, so
// that a slow directory does not hold up the others.
std::mutex gMutex;
// By the objectGUID of the schema naming context: a forest provisioned
// again, or another one named alike, has a schema of its own.
std::map<std::string, std::shared_ptr<ForestSchema>> gForests;
// The forest each binding object was found to be of, while it lives.
struct KnownBinding {
    // Weak, so that remembering a binding does not keep it alive. It also shows whether the
    // address used as the key still belongs to the same object.
    std::weak_ptr<ADBinding> binding;
    std::shared_ptr<ForestSchema> forest;
};
std::map<const ADBinding*, KnownBinding> gBindings;

// The forest's schema naming context, known once the binding has been
// connected: the root DSE read then stays.
std::string schemaNCOf(ADBinding& b)
{
    if (b.rootDSE().schemaNamingContext.empty())
        b.connect("", "", 0);
    const std::string nc = b.rootDSE().schemaNamingContext;
    if (nc.empty())
        THROW_BAD_DATA(0, "The directory server %s names no schema", b.getServer().c_str());
    return nc;
}

std::shared_ptr<ForestSchema> forestOfBinding(ADBinding& b)
{
    const std::string nc = schemaNCOf(b);
    static const char* attrs[] = {"objectGUID", nullptr};
    const vorn::ADObject head = b.fetch(nc, attrs, "", 0);
    const vorn::Guid guid = head.isNull() ? vorn::Guid() : head.guid();
    // A null GUID would be one key for unrelated forests, which would then share a schema.
    if (guid.isNull())
        THROW_BAD_DATA(0, "The schema of directory server %s has no GUID", b.getServer().c_str());
    std::lock_guard<std::mutex> l(gMutex);
    // The lookup creates an empty slot for a new GUID. As it is filled under the same lock, two
    // bindings of one forest that arrive together get the same object.
    std::shared_ptr<ForestSchema>& f = gForests[guid.toString()];
    if (!f)
        f = std::make_shared<ForestSchema>(nc);
    return f;
}

std::shared_ptr<ForestSchema> knownForest(const ADBinding& b)
{
    std::lock_guard<std::mutex> l(gMutex);
    auto it = gBindings.find(&b);
    // A live binding at that address is the one remembered; a dead one's
    // address may have been taken by another.
    if (it != gBindings.end() && it->second.binding.lock().get() == &b)
        return it->second.forest;
    return nullptr;
}

// Gives the null GUID when the value is absent or not exactly 16 bytes long. ReadRights takes a
// null attribute id as not readable and a null property set as belonging to none.
vorn::Guid guidValue(const vorn::ADObject& o, const char* name)
{
    if (!o.attributeExists(name, true))
        return vorn::Guid();
    const std::string& v = o[name].getValues().front();
    return v.size() == 16 ? vorn::Guid(reinterpret_cast<const unsigned char*>(v.data())) : vorn::Guid();
}

} // namespace

// Guarded by gMutex. The binary set is null until first read and is not changed once published, so
// a reader may copy the pointer under the lock and search the set after releasing it.
struct ForestSchema::Data {
    std::shared_ptr<const NameSet> binary;
    std::map<std::string, AttributeFacts> attributes; // by lower-case name
    // The empty string marks a class known to have no superclass, as opposed to one not read yet,
    // which has no entry.
    std::map<std::string, std::string> superclass;    // direct superclass by class, lower case; top has ""
    std::map<std::string, std::string> oidNames;      // lDAPDisplayName by OID
};

ForestSchema::ForestSchema(std::string schemaNC) : schemaNC_(std::move(schemaNC)), d_(std::make_shared<Data>()) {}

ForestSchemaPtr SchemaOf(const std::shared_ptr<ADBinding>& b)
{
    if (std::shared_ptr<ForestSchema> f = knownForest(*b))
        return f;
    // Two threads may both get here for one binding; gForests leads them to the same schema, so
    // the second store below changes nothing that matters.
    std::shared_ptr<ForestSchema> f = forestOfBinding(*b);
    std::lock_guard<std::mutex> l(gMutex);
    // Dead bindings are swept out whenever a new one is filed, which keeps the map from growing
    // with every connection ever made.
    for (auto it = gBindings.begin(); it != gBindings.end();)
        it = it->second.binding.expired() ? gBindings.erase(it) : std::next(it);
    gBindings[b.get()] = KnownBinding{b, f};
    return f;
}

ForestSchemaPtr SchemaOf(ADBinding& b)
{
    // Filed by the shared pointer that holds it, when one does.
    if (const std::shared_ptr<ADBinding> owned = b.weak_from_this().lock())
        return SchemaOf(owned);
    // A binding that no shared pointer holds cannot be watched for its end, so it is not
    // remembered and its forest is looked up at each call.
    return forestOfBinding(b);
}

// Returns a copy, so the caller can use the facts without the lock.
AttributeFacts ForestSchema::attribute(ADBinding& b, const std::string& name)
{
    AttributeFacts facts;
    // A well-known name keeps its forms; the rest comes from the schema all
    // the same.
    const vorn::SyntaxForms* wellKnown = vorn::WellKnownForms(name);
    const std::string type = lower(vorn::AttributeTypeName(name));
    {
        std::lock_guard<std::mutex> l(gMutex);
        auto it = d_->attributes.find(type);
        if (it != d_->attributes.end())
            return it->second;
    }
    static const char* attrs[] = {"attributeSyntax", "searchFlags", "schemaIDGUID", "attributeSecurityGUID",
                                  nullptr};
    // The escaping keeps a name containing an asterisk or parentheses a literal to be matched
    // instead of a part of the filter.
    const std::string filter =
        "(&(objectClass=attributeSchema)(lDAPDisplayName=" + vorn::DN::escapeLDAPFilter(type) + "))";
    PagedObjectList found = b.pagedSearch(-1, filter, schemaNC_, attrs, ONE_LEVEL, 0, 0);
    const vorn::ADObjectList list = found.getList();
    // Not in the schema (yet): compared exactly this time, looked up again
    // next time.
    if (list.empty()) {
        facts.forms = wellKnown ? wellKnown : facts.forms;
        return facts;
    }
    const vorn::ADObject& o = *list.begin();
    facts.known = true;
    facts.forms = wellKnown ? wellKnown : &vorn::FormsOfSyntax(o.getString("attributeSyntax", ""));
    // Tests one bit among several: a value of 129 (0x81) is confidential, a value of 1 is not.
    facts.confidential = (o.getInt("searchFlags", 0) & SEARCH_FLAG_CONFIDENTIAL) != 0;
    facts.id = guidValue(o, "schemaIDGUID");
    facts.propertySet = guidValue(o, "attributeSecurityGUID");
    std::lock_guard<std::mutex> l(gMutex);
    // If another thread stored the attribute in the meantime, emplace keeps that entry and it is
    // the one returned.
    return d_->attributes.emplace(type, facts).first->second;
}

const vorn::SyntaxForms& ForestSchema::forms(ADBinding& b, const std::string& name)
{
    const vorn::SyntaxForms* f = vorn::WellKnownForms(name);
    // The reference goes to what the forms pointer points at, not into the temporary facts, which
    // end with this statement.
    return f ? *f : *attribute(b, name).forms;
}

// Climbs the class tree one level per round, for all the classes at once. From "user" the rounds
// give organizationalperson, person and top, whose empty superclass ends the climb. A class passed
// in appears in the result only if another one derives from it, as "user" does when "computer" is
// given as well.
std::set<std::string> ForestSchema::superclasses(ADBinding& b, const std::vector<std::string>& classes)
{
    std::set<std::string> out, seen;
    std::vector<std::string> todo;
    for (const std::string& c : classes)
        todo.push_back(lower(c));
    while (!todo.empty()) {
        std::vector<std::string> unknown, next;
        {
            std::lock_guard<std::mutex> l(gMutex);
            for (const std::string& c : todo) {
                // Handles each class once per call, so branches that meet are not climbed twice.
                if (!seen.insert(c).second)
                    continue;
                auto it = d_->superclass.find(c);
                if (it == d_->superclass.end())
                    unknown.push_back(c);
                else if (!it->second.empty() && out.insert(it->second).second)
                    next.push_back(it->second);
            }
        }
        // The lock has been released by now; it must not be held during the search, or one slow
        // server would block the users of other forests.
        if (!unknown.empty()) {
            // Every class not known yet in one read; one the schema lacks
            // has no superclass to give and is asked again next time.
            std::string filter = "(&(objectClass=classSchema)(|";
            for (const std::string& c : unknown)
                filter += "(lDAPDisplayName=" + vorn::DN::escapeLDAPFilter(c) + ")";
            filter += "))";
            static const char* attrs[] = {"lDAPDisplayName", "subClassOf", "governsID", nullptr};
            PagedObjectList found = b.pagedSearch(-1, filter, schemaNC_, attrs, ONE_LEVEL, 0, 0);
            std::lock_guard<std::mutex> l(gMutex);
            for (const vorn::ADObject& o : found.getList()) {
                const std::string name = lower(o.getString("lDAPDisplayName", ""));
                std::string super = lower(o.getString("subClassOf", ""));
                // Left as it is, top would be returned as a superclass of itself.
                if (super == name) // top is its own
                    super.clear();
                d_->superclass[name] = super;
                // The OID comes along in the same read and spares names() a search later. The name
                // keeps its own spelling here, while the superclass map is in lower case.
                const std::string oid = o.getString("governsID", "");
                if (!oid.empty())
                    d_->oidNames[oid] = o.getString("lDAPDisplayName", "");
                if (!super.empty() && out.insert(super).second)
                    next.push_back(super);
            }
        }
        todo = std::move(next);
    }
    return out;
}

// The result holds the OIDs that could be resolved; one that neither the cache nor the schema
// knows is simply absent, and the caller must expect that.
std::map<std::string, std::string> ForestSchema::names(ADBinding& b, const std::vector<std::string>& oids)
{
    std::map<std::string, std::string> out;
    std::vector<std::string> unknown;
    {
        std::lock_guard<std::mutex> l(gMutex);
        for (const std::string& oid : oids) {
            auto it = d_->oidNames.find(oid);
            if (it != d_->oidNames.end())
                out[oid] = it->second;
            else if (std::find(unknown.begin(), unknown.end(), oid) == unknown.end())
                unknown.push_back(oid);
        }
    }
    if (unknown.empty())
        return out;
    // Classes and attributes alike, every OID not known yet in one read.
    std::string filter = "(|";
    // An OID does not show whether it belongs to a class or an attribute, so both are asked for:
    // two OIDs give four terms in the OR.
    for (const std::string& oid : unknown) {
        const std::string e = vorn::DN::escapeLDAPFilter(oid);
        filter += "(governsID=" + e + ")(attributeID=" + e + ")";
    }
    filter += ")";
    static const char* attrs[] = {"lDAPDisplayName", "governsID", "attributeID", "subClassOf", nullptr};
    PagedObjectList found = b.pagedSearch(-1, filter, schemaNC_, attrs, ONE_LEVEL, 0, 0);
    std::lock_guard<std::mutex> l(gMutex);
    for (const vorn::ADObject& o : found.getList()) {
        const std::string name = o.getString("lDAPDisplayName", "");
        if (name.empty())
            continue;
        const std::string classOid = o.getString("governsID", "");
        // An entry with a governsID is a class; otherwise its OID is that of an attribute.
        const std::string oid = classOid.empty() ? o.getString("attributeID", "") : classOid;
        if (oid.empty())
            continue;
        d_->oidNames[oid] = name;
        out[oid] = name;
        if (!classOid.empty()) {
            // Stored in the form superclasses() relies on: lower case, with an empty string for
            // top.
            std::string super = lower(o.getString("subClassOf", ""));
            if (super == lower(name))
                super.clear();
            d_->superclass[lower(name)] = super;
        }
    }
    return out;
}

namespace {

std::shared_ptr<const NameSet> readBinaryNames(ADBinding& b, const std::string& schemaNC)
{
    static const char* attrs[] = {"lDAPDisplayName", nullptr};
    auto names = std::make_shared<NameSet>();
    auto read = [&] {
        // A repeated read starts again at the first page, so what a broken attempt collected is
        // dropped first.
        names->clear();
        PagedObjectList pages = b.pagedSearch(PAGE_SIZE, vorn::BinarySyntaxFilter(), schemaNC, attrs, ONE_LEVEL, 0, 0);
        for (;;) {
            for (const vorn::ADObject& o : pages.getList()) {
                std::string n = o.getString("lDAPDisplayName", "");
                if (!n.empty())
                    names->insert(lower(n));
            }
            // Checked after the page's entries are taken, so that the last page is not lost and
            // none is requested beyond it.
            if (pages.last())
                break;
            pages.nextPage();
        }
    };
    // A dropped connection costs one more attempt, while a time-out goes straight to the caller.
    // Nothing is stored on failure, so the next question reads again.
    OnceMore(b, Repeat::WhenDropped, read);
    return names;
}

} // namespace

// Reads the names of the forest's binary attributes in one go at the first question that needs
// them; later ones are answered from memory.
bool ForestSchema::isBinary(ADBinding& b, const std::string& name)
{
    if (vorn::IsWellKnownBinaryAttribute(name))
        return true;
    std::shared_ptr<const NameSet> names;
    {
        std::lock_guard<std::mutex> l(gMutex);
        names = d_->binary;
    }
    if (!names) {
        // Two first readers of one forest read the same set.
        names = readBinaryNames(b, schemaNC_);
        std::lock_guard<std::mutex> l(gMutex);
        // The set stored first stays, and a thread that lost the race goes on with its own equal
        // copy.
        if (!d_->binary)
            d_->binary = names;
    }
    return names->count(lower(vorn::AttributeTypeName(name))) != 0;
}

bool IsBinaryAttribute(const MyBindingPtr& binding, const std::string& name)
{
    if (vorn::IsWellKnownBinaryAttribute(name))
        return true;
    // Without a connection the schema cannot be asked, and a name outside the fixed list counts as
    // not binary.
    if (!binding || !binding->getBinding())
        return false;
    // The local pointer keeps the binding alive during the search and lets SchemaOf file it for
    // the next call.
    const std::shared_ptr<ADBinding> b = binding->getBinding();
    return SchemaOf(b)->isBinary(*b, name);
}

const vorn::SyntaxForms& FormsOf(ADBinding& b, const std::string& name)
{
    const vorn::SyntaxForms* f = vorn::WellKnownForms(name);
    // A well-known name is answered before SchemaOf is called, which may have to connect and read
    // to find the forest.
    return f ? *f : SchemaOf(b)->forms(b, name);
}

std::set<std::string> SuperclassesOf(ADBinding& b, const std::vector<std::string>& classes)
{
    return SchemaOf(b)->superclasses(b, classes);
}

void ForgetSchemaSyntaxes()
{
    std::lock_guard<std::mutex> l(gMutex);
    // Whoever still holds a ForestSchemaPtr keeps the old data; the next SchemaOf starts an empty
    // schema and reads anew.
    gForests.clear();
    gBindings.clear();
}
