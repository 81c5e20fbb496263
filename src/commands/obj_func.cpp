// The directory object commands: one current directory object, selected or
// made new, changed in memory and written by change tracking; plus searches
// and single-value edits of any object by DN.
#include "obj_funcs.h"
#include "commands/obj_func.h"

#include "directory/after_write.h"
#include "directory/schema_syntax.h"
#include "directory/binding_create.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "marlok.h"
#include "sddl/sd_object.h"
#include "sddl/sddl.h"
#include "sddl/sid_alias.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"
#include "tcl_help.h"
#include "zel/adobject.h"
#include "zel/adobjectlist.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/ldap_codes.h"
#include "zel/netbuf.h"
#include "zel/secdesc.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

Context* ctx() { return GetContext(); }

void checkSaved()
{
    if (ctx()->isNewObject)
        THROW_BAD_DATA(0, "Please save the new object first.");
}

// The binding of the domain the DN names.
MyBindingPtr bindingForDN(const std::string& dn) { return GetBinding(vorn::DN::domainFromDN(dn)); }

// The binding whose forest's schema tells which of the object's attributes
// hold bytes: its domain's, else the global catalog that select_object -gc
// reads from; none when neither is bound (the root DSE, an object of the
// authorization cache) or outside any interpreter, and then only the
// well-known names count.
MyBindingPtr schemaBindingFor(const std::string& dn)
{
    ContextTab* tab = GetContextTabOf(GetCurrentInterp());
    if (!tab)
        return nullptr;
    Context* c = &tab->context;
    std::string domain;
    try {
        domain = lower(vorn::DN::domainFromDN(dn));
    } catch (const std::exception&) {
        // Not a DN: no domain to ask.
    }
    auto it = c->bindings.find(domain);
    if (!domain.empty() && it != c->bindings.end())
        return it->second;
    if (!c->gcBindings.empty())
        return c->gcBindings.begin()->second;
    return nullptr;
}

// An attribute list in the library's form: names closed by a null entry;
// no names stands for every attribute.
class AttrList {
public:
    AttrList() = default;
    explicit AttrList(std::vector<std::string> names) : names_(std::move(names))
    {
        for (const std::string& n : names_)
            ptrs_.push_back(n.c_str());
        ptrs_.push_back(nullptr);
    }
    AttrList(const AttrList&) = delete;
    AttrList& operator=(const AttrList&) = delete;
    const char** get() { return names_.empty() ? nullptr : ptrs_.data(); }

private:
    std::vector<std::string> names_;
    std::vector<const char*> ptrs_;
};

// Reads one object with every attribute.
vorn::ADObject readAll(const MyBindingPtr& b, const std::string& dn) { return b->fetch(dn, nullptr, AD_ALL_OBJECTS); }

void setSDFlags(const MyBindingPtr& b, bool ownerGroupAndDacl) { vorn::setSDFlag(b->getBinding(), ownerGroupAndDacl); }

bool isNoSuchObject(const std::exception& e)
{
    auto* le = dynamic_cast<const LDAPException*>(&e);
    return le && le->rc() == ldap_code::NO_SUCH_OBJECT;
}

// Writes the object once with owner, group and DACL; when that fails, once
// more with the DACL alone (the owner of an object is often not ours to
// set). The binding keeps the flags last set.
void writeObject(const MyBindingPtr& b, vorn::ADObject& obj, bool isNew)
{
    auto write = [&] {
        if (isNew)
            b->add(obj);
        else
            b->update(obj, 2);
    };
    try {
        setSDFlags(b, true);
        write();
    } catch (const OutcomeUnknownException&) {
        throw;
    } catch (const WriteNotSeenException&) {
        // Unanswered is no refusal: the first write may still land, so it
        // is never followed by another.
        throw;
    } catch (const std::exception&) {
        if (!b->getBinding()->isConnected())
            throw;
        // Refused with an answer, perhaps for the parts of the descriptor
        // this user may not write: once more with the DACL alone.
        setSDFlags(b, false);
        write();
    }
}

std::string sdAsSddl(const std::string& bytes)
{
    auto sd = std::make_shared<vorn::SecurityDescriptor>();
    sd->decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return SDToString(sd);
}

} // namespace

std::string DumpADObject(const vorn::ADObject& obj, bool sdAsText)
{
    if (obj.isNull())
        return "null ADObject\n";
    MyBindingPtr schema = schemaBindingFor(obj.dn());
    std::string out = "ADObject: " + obj.guid().toDN() + "\n";
    time_t acquired = obj.getAcquired();
    char buf[64];
    // ctime's own form, line end included.
    out += "Acquired: ";
    out += ctime_r(&acquired, buf) ? buf : "?\n";
    out += std::string("IsIndexed: ") + (obj.isIndexed() ? "Yes" : "No") + "\n";
    out += "Deserialized data:\n";
    for (auto& [name, attr] : obj) {
        out += name + ":";
        if (sdAsText && lower(name) == lower(AD_NT_SECDESC) && !attr.empty()) {
            out += sdAsSddl(attr.getValues().front());
        } else {
            // Bytes that happen to be printable are still bytes.
            bool binary = IsBinaryAttribute(schema, name);
            for (const std::string& v : attr)
                out += (binary ? escapedHex(v) : printable(v)) + ",";
        }
        out += "\n";
    }
    return out;
}

void SelectObject(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-rootdse"));
    AddSwitch(table, SwitchDef("-attrs", SwitchDef::STRING));
    AddSwitch(table, SwitchDef("-gc"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (pos.size() != 1)
        throw Tcl::tcl_syntax_error();
    const std::string& dn = pos[0];

    std::vector<std::string> names;
    if (table["-attrs"].present)
        split(table["-attrs"].value, ',', names);
    AttrList attrs(names);

    vorn::ADObject obj;
    if (table["-gc"].present) {
        // The global catalog reads the DN itself; there is no root DSE of a
        // forest to choose.
        obj = GetGCBinding("")->fetch(dn, attrs.get(), AD_ALL_OBJECTS);
    } else {
        MyBindingPtr b = GetBinding(lower(vorn::DN::domainFromDN(dn)));
        obj = b->fetch(table["-rootdse"].present ? std::string() : dn, attrs.get(), AD_ALL_OBJECTS);
    }
    Context* c = ctx();
    c->object = obj;
    c->isNewObject = false;
}

Tcl::object GetObjectField(const std::string& field)
{
    CheckObject();
    Context* c = ctx();
    vorn::ADObject& obj = c->object;
    if (field == "sid")
        return Tcl::object(obj.sid().toMSString());
    if (field == "dn")
        return Tcl::object(obj.dn());
    if (field == "guid")
        return Tcl::object(obj.guid().toRealMSString());
    if (field == "sd") {
        // Read afresh so that the owner and group come with it; the current
        // object keeps its in-memory state.
        MyBindingPtr b = bindingForDN(obj.dn());
        setSDFlags(b, true);
        vorn::ADObject fresh = readAll(b, obj.dn());
        vorn::SDPtr sd = GetSD(fresh);
        // Domain-relative aliases only for SIDs of the object's own domain.
        sd->setDomainSid(b->getDomainSid());
        return Tcl::object(SDToString(sd));
    }

    // Looked at without creating it, so that asking for an absent name
    // leaves the object as it was.
    bool complete = obj.attributeExists(field, true) && !obj[field].truncated();
    // An object that exists only in memory has nothing more to read.
    if (!complete && !c->isNewObject)
        bindingForDN(obj.dn())->getAttributeValues(obj, vorn::DN::escapeLDAPFilter(field));
    if (!obj.attributeExists(field, true))
        return Tcl::object(std::string());
    bool binary = IsBinaryAttribute(schemaBindingFor(obj.dn()), field);
    Tcl::object list;
    for (const std::string& v : obj[field])
        list.append(Tcl::value_object(v, binary));
    return list;
}

void SetObjectField(const std::string& field, const Tcl::object& values)
{
    CheckObject();
    if (field == "sid")
        THROW_BAD_DATA(0, "Cannot change SID");
    if (field == "dn")
        THROW_BAD_DATA(0, "Cannot change dn");
    if (field == "guid")
        THROW_BAD_DATA(0, "Cannot change GUID");

    vorn::ADObject& obj = ctx()->object;
    size_t n = values.length();
    if (field == "sd") {
        if (n == 0)
            THROW_BAD_DATA(0, "Index out of range.");
        auto sd = ParseSddl(GetArgString(values, 0));
        // Aliases such as DA were parsed into a placeholder domain; they
        // belong to the domain of the object's binding.
        vorn::SID domainSid = bindingForDN(obj.dn())->getDomainSid();
        FixSD(sd, domainSid);
        sd->setDomainSid(domainSid);
        vorn::NetBuf buf;
        sd->encode(buf);
        obj[AD_NT_SECDESC] = buf.toString();
        return;
    }

    // Clearing needs no syntax, so no schema read.
    bool binary = n > 0 && IsBinaryAttribute(schemaBindingFor(obj.dn()), field);
    std::vector<std::string> texts;
    for (size_t i = 0; i < n; ++i)
        texts.push_back(Tcl::value_of(values.at(i), binary, field));
    vorn::ADAttribute& attr = obj[field];
    if (texts.size() == 1) {
        attr = texts.front(); // "" leaves no value
        return;
    }
    attr.clear();
    for (const std::string& v : texts)
        attr.addVal(v, true, false);
}

void SaveObject()
{
    CheckObject();
    Context* c = ctx();
    MyBindingPtr b = bindingForDN(c->object.dn());
    writeObject(b, c->object, c->isNewObject);
    c->isNewObject = false;
}

void NewObject(const std::string& dn)
{
    MyBindingPtr b = bindingForDN(dn);
    bool exists;
    try {
        exists = !readAll(b, dn).isNull();
    } catch (const std::exception& e) {
        // Only a missing object is absence; a time-out or a refusal must
        // not pass for it.
        if (!isNoSuchObject(e))
            throw;
        exists = false;
    }
    if (exists)
        THROW_BAD_DATA(0, "Object already exists");
    Context* c = ctx();
    c->object = vorn::ADObject(dn);
    c->isNewObject = true;
}

void DeleteObject()
{
    CheckObject();
    Context* c = ctx();
    if (c->isNewObject)
        THROW_BAD_DATA(0, "Object has not been created");
    bindingForDN(c->object.dn())->remove(c->object, false);
    c->object = vorn::ADObject();
    c->isNewObject = false;
}

void RenameObject(const std::string& cn)
{
    CheckObject();
    checkSaved();
    Context* c = ctx();
    vorn::ADObject obj = c->object; // shared: a successful rename or move shows in the current object at once
    std::string dn = obj.dn();
    if (vorn::DN::RDN(dn).find('=') == std::string::npos)
        THROW_BAD_DATA(0, "Cannot rename an object without a relative name: %s", dn.c_str());
    MyBindingPtr b = bindingForDN(dn);
    // The binding keeps the naming attribute of the RDN (CN, OU, DC, ...),
    // escapes the new value and gives the object its new DN.
    b->rename(obj, cn);
    // Renamed: the current object names the new DN whatever the read does.
    const std::string newDn = obj.dn();
    c->isNewObject = false;
    AfterWrite("Renamed " + dn + " to " + newDn, "read it again", [&] { c->object = readAll(b, newDn); });
}

void MoveObject(const std::string& parent)
{
    CheckObject();
    checkSaved();
    Context* c = ctx();
    vorn::ADObject obj = c->object; // shared, as for a rename
    std::string dn = obj.dn();
    MyBindingPtr b = bindingForDN(dn);
    b->move(obj, parent);
    const std::string newDn = obj.dn();
    c->isNewObject = false;
    AfterWrite("Moved " + dn + " to " + newDn, "read it again", [&] { c->object = readAll(b, newDn); });
}

namespace {

bool changeOneValue(const std::string& dn, const std::string& field, const Tcl::object& word, int mode)
{
    MyBindingPtr b = bindingForDN(dn);
    std::string value = Tcl::value_of(word, IsBinaryAttribute(b, field), field);
    AttrList attrs({"cn"});
    vorn::ADObject copy = b->fetch(dn, attrs.get(), AD_ALL_OBJECTS).clone();
    vorn::ADAttribute& attr = copy[field];
    attr.clear();
    attr.addVal(value, true, false);
    b->update(copy, mode);
    return true;
}

} // namespace

bool AddObjectValue(const std::string& dn, const std::string& field, const Tcl::object& value)
{
    return changeOneValue(dn, field, value, 0);
}

bool RemoveObjectValue(const std::string& dn, const std::string& field, const Tcl::object& value)
{
    return changeOneValue(dn, field, value, 1);
}

Tcl::object GetObjectFieldNames()
{
    CheckObject();
    Tcl::object list;
    for (auto& [name, attr] : ctx()->object)
        list.append(Tcl::object(name));
    return list;
}

Tcl::object GetObjects(const Tcl::object& args)
{
    SwitchTable table;
    AddSwitch(table, SwitchDef("-gc"));
    AddSwitch(table, SwitchDef("-depth", SwitchDef::STRING));
    AddSwitch(table, SwitchDef("-limit", SwitchDef::NUMERIC));
    AddSwitch(table, SwitchDef("-f", SwitchDef::STRING));
    table["-depth"].value = "one";
    table["-limit"].value = "0";
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    if (pos.size() != 2)
        throw Tcl::tcl_syntax_error();
    const std::string& base = pos[0];
    const std::string& filter = pos[1];

    // The switch parser let only digits through; refuse what does not fit.
    errno = 0;
    unsigned long long big = strtoull(table["-limit"].value.c_str(), nullptr, 10);
    if (errno == ERANGE || big > static_cast<unsigned long long>(INT_MAX))
        THROW_BAD_DATA(2, "Invalid value for limit: %s", table["-limit"].value.c_str());
    int limit = static_cast<int>(big);

    const std::string& depth = table["-depth"].value;
    int scope;
    if (depth == "one")
        scope = 1;
    else if (depth == "sub")
        scope = 2;
    else
        THROW_BAD_DATA(0, "invalid depth, must be 'one' or 'sub'");

    MyBindingPtr b;
    if (table["-gc"].present) {
        if (ctx()->gcBindings.empty())
            THROW_NOT_FOUND(0, "No binding for GC");
        std::string forest = table["-f"].value;
        if (forest.empty()) {
            if (base.empty())
                THROW_NOT_FOUND(0, "Please specify which forest to search the object in");
            forest = GetForestFromDomain(vorn::DN::domainFromDN(base), false);
        }
        b = GetGCBinding(forest);
    } else {
        b = bindingForDN(base);
    }

    vorn::ADObjectList found = b->search(filter, base, nullptr, scope, limit);
    Tcl::object list;
    for (const vorn::ADObject& o : found)
        list.append(Tcl::object(o.dn()));
    return list;
}

void DumpObject()
{
    CheckObject();
    std::string text = DumpADObject(ctx()->object, true);
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}
