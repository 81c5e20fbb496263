// Judging a write by what the directory holds after its answer came too late
// or was lost.
#include "directory/write_check.h"

#include "directory/once_more.h"
#include "directory/read_rights.h"
#include "directory/schema_syntax.h"
#include "directory/value_forms.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/sid.h"
#include "zel/ldap_codes.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>

namespace {

using Values = vorn::ADAttribute::Values;
using vorn::Keeping;
using vorn::Reference;
using vorn::SyntaxForms;
using vorn::ValueForm;

enum class Mode { Add, Delete, Replace };

constexpr int SUBTREE = 2;

// Every read of a verdict: once more, on a new connection, when it was late
// or cut off; a connect that fails ends it at once (the server is not
// answering).
template <typename F>
auto VerdictRead(ADBinding& b, F read) -> decltype(read())
{
    return OnceMore(b, Repeat::WhenLateOrDropped, read);
}

using ByteSet = std::unordered_set<std::string_view>;

ByteSet BytesOf(const Values& values) { return ByteSet(values.begin(), values.end()); }

// The verdict on one attribute, and whether it rests on the attribute
// reading back without values, which an attribute the caller may not read
// does as well.
struct Outcome {
    WriteVerdict verdict;
    bool restsOnEmpty = false;
};

// Values in their forms: the keys, and whether any form is doubtful.
struct Forms {
    std::vector<ValueForm> each;
    std::unordered_set<std::string> keys;
    bool doubt = false;
};

// One attribute at a time: what was sent against what is held, in time
// linear in the values (each put in its form once, compared as sets). The
// schema is read only when the bytes alone do not decide.
class Judge {
public:
    // classes: the object's objectClass values, for what the DC rewrites.
    Judge(ADBinding& b, const std::string& dn, Values classes) : b_(b), rights_(b, dn), classes_(std::move(classes)) {}

    Outcome attribute(const std::string& name, const Values& held, const Values& sent, Mode mode)
    {
        const ByteSet h = BytesOf(held);
        auto isHeld = [&](const std::string& v) { return h.count(v) != 0; };
        switch (mode) {
        case Mode::Add:
            if (!sent.empty() && std::all_of(sent.begin(), sent.end(), isHeld))
                return {WriteVerdict::Applied};
            break;
        case Mode::Replace:
            if (!held.empty() && h == BytesOf(sent))
                return {WriteVerdict::Applied};
            break;
        case Mode::Delete:
            // A delete of every value, or of one still held.
            if (!held.empty() && (sent.empty() || std::any_of(sent.begin(), sent.end(), isHeld)))
                return {WriteVerdict::NotApplied};
            break;
        }
        // Nothing read back: a delete done, an add or replace not done, or
        // an attribute the caller does not see.
        if (held.empty())
            return {mode == Mode::Delete || sent.empty() ? WriteVerdict::Applied : WriteVerdict::NotApplied, true};
        if (mode != Mode::Delete && rewritten(name, sent))
            return {WriteVerdict::Unknown};

        const SyntaxForms& f = forms(name);
        // Stored in a form of the server's own: only the same bytes tell.
        if (f.keeping == Keeping::OwnForm)
            return {mode == Mode::Delete ? WriteVerdict::Applied : WriteVerdict::Unknown};
        // Kept as written and matched so: the bytes have decided. A delete
        // of case-ignore text matches without case.
        if (f.keeping == Keeping::AsWritten && (mode != Mode::Delete || !f.equality))
            return {mode == Mode::Delete ? WriteVerdict::Applied : WriteVerdict::NotApplied};
        if (f.references)
            resolveAll(sent);
        if (mode == Mode::Delete)
            return {deleteRule(f, held, sent)};
        return {keptRule(f, held, named(f, sent), mode)};
    }

    // Whether the caller surely reads the attribute on the object.
    bool readable(const std::string& name)
    {
        const AttributeFacts f = facts(name);
        return VerdictRead(b_, [&] { return rights_.canRead(name, f); });
    }

private:
    ForestSchema& schema()
    {
        if (!schema_)
            schema_ = VerdictRead(b_, [&] { return SchemaOf(b_); });
        return *schema_;
    }

    AttributeFacts facts(const std::string& name)
    {
        return VerdictRead(b_, [&] { return schema().attribute(b_, name); });
    }

    const SyntaxForms& forms(const std::string& name)
    {
        const SyntaxForms* known = vorn::WellKnownForms(name);
        return known ? *known : *facts(name).forms;
    }

    // Whether the DC may keep some value sent in a form of its own, as
    // measured on an object of the class: then what it holds cannot tell.
    bool rewritten(const std::string& name, const Values& sent) const
    {
        if (!vorn::RewritesValues(name))
            return false;
        return std::any_of(sent.begin(), sent.end(), [&](const std::string& v) {
            const vorn::DcWrite w = vorn::MeasuredWrite(classes_, name, v);
            return w.outcome != vorn::DcWrite::AsItsSyntax && w.outcome != vorn::DcWrite::Refused;
        });
    }

    // Classes and OID values given by OID, by the name the schema gives
    // them (the server keeps the name); one the schema lacks stays an OID.
    Values named(const SyntaxForms& f, const Values& sent)
    {
        if (!f.oidNames)
            return sent;
        std::vector<std::string> oids;
        for (const std::string& v : sent)
            if (vorn::IsObjectIdentifier(v))
                oids.push_back(v);
        if (oids.empty())
            return sent;
        const std::map<std::string, std::string> names = VerdictRead(b_, [&] { return schema().names(b_, oids); });
        Values out;
        for (const std::string& v : sent) {
            auto it = names.find(v);
            out.push_back(it == names.end() ? v : it->second);
        }
        return out;
    }

    ValueForm form(const SyntaxForms& f, const std::string& v, bool equality)
    {
        if (f.references) {
            const Reference r = vorn::ParseReference(v);
            if (r.kind == Reference::Refused)
                return ValueForm{std::string("\x01") + v, true};
            if (r.kind != Reference::None)
                return resolve(v, r);
        }
        return equality && f.equality ? f.equality(v) : f.kept(v);
    }

    Forms formsOf(const SyntaxForms& f, const Values& values, bool equality)
    {
        Forms out;
        for (const std::string& v : values) {
            out.each.push_back(form(f, v, equality));
            out.keys.insert(out.each.back().key);
            out.doubt = out.doubt || out.each.back().doubtful;
        }
        return out;
    }

    // The delete rule: a delete is not done while a value it sent is held
    // as the directory's equality matching sees it; else it is done, unless
    // a doubtful form on either side may hide a match.
    WriteVerdict deleteRule(const SyntaxForms& f, const Values& held, const Values& sent)
    {
        const Forms have = formsOf(f, held, true), want = formsOf(f, sent, true);
        if (std::any_of(want.keys.begin(), want.keys.end(), [&](const std::string& k) { return have.keys.count(k); }))
            return WriteVerdict::NotApplied;
        return have.doubt || want.doubt ? WriteVerdict::Unknown : WriteVerdict::Applied;
    }

    // The kept-value rule: an add or replace is done when every value sent
    // is held in the form the directory keeps it in, and a replace leaves
    // nothing else (but the superclasses the server completes classes
    // with). A value missing for certain is not done; where only a doubtful
    // form stands in the way, unknown.
    WriteVerdict keptRule(const SyntaxForms& f, const Values& held, const Values& sent, Mode mode)
    {
        const Forms have = formsOf(f, held, false), want = formsOf(f, sent, false);
        bool maybe = false;
        for (const ValueForm& v : want.each) {
            if (have.keys.count(v.key))
                continue;
            if (!v.doubtful && !have.doubt)
                return WriteVerdict::NotApplied;
            maybe = true;
        }
        if (mode == Mode::Replace) {
            std::vector<std::string> extra;
            for (const ValueForm& v : have.each) {
                if (want.keys.count(v.key))
                    continue;
                if (v.doubtful || want.doubt)
                    maybe = true;
                else
                    extra.push_back(v.key);
            }
            if (!extra.empty()) {
                if (!f.superclasses)
                    return WriteVerdict::NotApplied;
                const std::set<std::string> supers =
                    VerdictRead(b_, [&] { return schema().superclasses(b_, sent); });
                if (!std::all_of(extra.begin(), extra.end(), [&](const std::string& c) { return supers.count(c); }))
                    return WriteVerdict::NotApplied;
            }
        }
        return maybe ? WriteVerdict::Unknown : WriteVerdict::Applied;
    }

    // The references among values that name objects by SID or GUID, by
    // what they name: those of the domain's objects found five hundred at a
    // time in its naming context, so that many members given by SID cost
    // few reads. What is not found there is read alone (resolve).
    void resolveAll(const Values& values)
    {
        constexpr size_t BATCH = 500;
        std::vector<std::pair<std::string, std::string>> wanted; // filter term, identity
        std::map<std::string, std::vector<std::string>> refsOf;  // "S" + SID bytes or "G" + GUID bytes
        for (const std::string& v : values) {
            if (resolved_.count(v))
                continue;
            const Reference r = vorn::ParseReference(v);
            if (r.kind != Reference::Sid && r.kind != Reference::Guid)
                continue;
            const bool sid = r.kind == Reference::Sid;
            std::vector<std::string>& refs = refsOf[(sid ? "S" : "G") + r.bytes];
            if (refs.empty())
                wanted.emplace_back(std::string(sid ? "(objectSid=" : "(objectGUID=") + escaped(r.bytes) + ")",
                                    (sid ? "S" : "G") + r.bytes);
            refs.push_back(v);
        }
        const std::string base = b_.rootDSE().defaultNamingContext;
        if (base.empty())
            return;
        static const char* attrs[] = {"objectSid", "objectGUID", nullptr};
        for (size_t i = 0; i < wanted.size(); i += BATCH) {
            std::string filter = "(|";
            for (size_t j = i; j < std::min(wanted.size(), i + BATCH); ++j)
                filter += wanted[j].first;
            filter += ")";
            VerdictRead(b_, [&] {
                PagedObjectList pages = b_.pagedSearch(-1, filter, base, attrs, SUBTREE, 0, 0);
                for (;;) {
                    for (const vorn::ADObject& o : pages.getList()) {
                        for (const std::string& key : {"S" + o.sid().value(), "G" + o.guid().toBinary()}) {
                            auto it = refsOf.find(key);
                            if (it == refsOf.end())
                                continue;
                            for (const std::string& ref : it->second)
                                resolved_[ref] = vorn::DnForms().kept(o.dn());
                        }
                    }
                    if (pages.last())
                        break;
                    pages.nextPage();
                }
            });
        }
    }

    static std::string escaped(const std::string& bytes)
    {
        static const char hex[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += '\\';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        return out;
    }

    // The DN form of what a reference names, read once; a form no DN has
    // when nothing has it.
    ValueForm resolve(const std::string& ref, const Reference& r)
    {
        auto known = resolved_.find(ref);
        if (known != resolved_.end())
            return known->second;
        // By the DC's own spelling of the reference.
        std::string base = ref;
        if (r.kind == Reference::Sid)
            base = "<SID=" + vorn::SID(r.bytes).toMSString() + ">";
        else if (r.kind == Reference::Guid)
            base = vorn::Guid(reinterpret_cast<const unsigned char*>(r.bytes.data())).toDN();
        static const char* attrs[] = {"objectClass", nullptr};
        vorn::ADObject o = ReadHeld(b_, base, attrs);
        return resolved_[ref] = o.isNull() ? ValueForm{std::string("\x01") + ref, false} : vorn::DnForms().kept(o.dn());
    }

    ADBinding& b_;
    ReadRights rights_;
    const Values classes_;
    ForestSchemaPtr schema_;
    std::map<std::string, ValueForm> resolved_;
};

// Any refusal wins (a write is done whole or not at all), then any doubt.
WriteVerdict Combine(WriteVerdict a, WriteVerdict b)
{
    if (a == WriteVerdict::NotApplied || b == WriteVerdict::NotApplied)
        return WriteVerdict::NotApplied;
    if (a == WriteVerdict::Unknown || b == WriteVerdict::Unknown)
        return WriteVerdict::Unknown;
    return WriteVerdict::Applied;
}

WriteVerdict Holds(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent, Mode mode)
{
    std::vector<const char*> names;
    bool rewrites = false, classes = false;
    for (const auto& s : sent) {
        names.push_back(s.name.c_str());
        rewrites = rewrites || vorn::RewritesValues(s.name);
        classes = classes || lower(s.name) == "objectclass";
    }
    // What the DC rewrites depends on the kind of object.
    if (rewrites && !classes)
        names.push_back("objectClass");
    names.push_back(nullptr);
    vorn::ADObject now = ReadHeld(b, dn, names.data());
    if (now.isNull())
        return WriteVerdict::NotApplied;
    Judge judge(b, dn, now.attributeExists("objectClass", true) ? now["objectClass"].getValues() : Values());
    WriteVerdict verdict = WriteVerdict::Applied;
    // Verdicts that rest on an attribute reading back without values count
    // only once the caller is seen to read it; they wait for the rest.
    std::vector<std::pair<std::string, WriteVerdict>> onEmpty;
    for (const auto& s : sent) {
        Values have;
        if (now.attributeExists(s.name, false)) {
            if (!now[s.name].isComplete())
                VerdictRead(b, [&] { b.getAttributeValues(now, s.name, 0); });
            have = now[s.name].getValues();
        }
        const Outcome o = judge.attribute(s.name, have, s.values, mode);
        if (o.restsOnEmpty) {
            onEmpty.emplace_back(s.name, o.verdict);
            continue;
        }
        verdict = Combine(verdict, o.verdict);
        if (verdict == WriteVerdict::NotApplied)
            return verdict;
    }
    for (const auto& [name, v] : onEmpty) {
        // An applied one cannot change a verdict already unknown.
        if (v == WriteVerdict::Applied && verdict == WriteVerdict::Unknown)
            continue;
        verdict = Combine(verdict, judge.readable(name) ? v : WriteVerdict::Unknown);
        if (verdict == WriteVerdict::NotApplied)
            break;
    }
    return verdict;
}

} // namespace

bool CheckedWrite(ADBinding& b, const std::function<void()>& write, const std::function<WriteVerdict()>& judge)
{
    std::unique_ptr<LDAPException> late;
    auto attempt = [&] {
        try {
            write();
        } catch (const UnansweredWriteException& e) {
            late = std::make_unique<LDAPException>(e);
        }
    };
    const unsigned long sent = b.writesSent();
    try {
        attempt();
    } catch (const std::exception&) {
        // Answered, or refused here for a reason a new connection does not
        // mend: final. Otherwise the connection was down (or could not be
        // opened in time) before the request, and nothing went out.
        if (b.writesSent() != sent || b.isConnected())
            throw;
        attempt();
    }
    if (!late)
        return false;
    WriteVerdict v = WriteVerdict::Unknown;
    try {
        // One more time-out in all for what the check reads.
        LDAPBinding::WaitBudget budget(b, std::max(b.getTimeout1(), b.getTimeout2()));
        v = judge();
    } catch (const std::exception&) {
        v = WriteVerdict::Unknown;
    }
    if (v == WriteVerdict::Applied)
        return true;
    if (v == WriteVerdict::NotApplied)
        throw WriteNotSeenException(late->rc(), late->what(), __FILE__, __LINE__);
    ThrowMaybeApplied(*late);
}

void ThrowMaybeApplied(const LDAPException& e, const std::string& repeat, bool repeatSent)
{
    std::string text = e.what();
    if (!repeat.empty())
        text += (repeatSent ? " (sent once more: " : " (tried once more: ") + repeat + ")";
    throw OutcomeUnknownException(e.rc(), (text + MAYBE_APPLIED).c_str(), __FILE__, __LINE__);
}

vorn::ADObject ReadHeld(ADBinding& b, const std::string& dn, const char** attrs)
{
    try {
        return VerdictRead(b, [&] { return b.fetch(dn, attrs, "", 0); });
    } catch (const LDAPException& e) {
        if (e.rc() != ldap_code::NO_SUCH_OBJECT)
            throw;
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    }
}

WriteVerdict AddVerdict(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent)
{
    // Every value sent must be there: an object that stood already is no
    // sign of this add.
    return Holds(b, dn, sent, Mode::Add);
}

WriteVerdict UpdateVerdict(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent,
                           int flags)
{
    return Holds(b, dn, sent, flags == 0 ? Mode::Add : flags == 1 ? Mode::Delete : Mode::Replace);
}

WriteVerdict RelocationVerdict(ADBinding& b, const std::string& oldDn, const std::string& newDn,
                               const vorn::Guid& guid, const std::string& newName)
{
    static const char* attrs[] = {"objectGUID", nullptr};
    vorn::ADObject now = ReadHeld(b, newDn, attrs);
    if (now.isNull())
        return WriteVerdict::NotApplied;
    // A sibling that held the name already is not the object renamed.
    if (!guid.isNull() && !(now.guid() == guid))
        return WriteVerdict::NotApplied;
    // As the server spells it: a rename that changes only letter case lands
    // on the same DN.
    if (!newName.empty() && vorn::DN::cnFromDn(now.dn()) != newName)
        return WriteVerdict::NotApplied;
    const vorn::ValueForm from = vorn::DnForms().kept(oldDn), to = vorn::DnForms().kept(newDn);
    if (from.key != to.key) {
        vorn::ADObject old = ReadHeld(b, oldDn, attrs);
        // Letters the DC may fold otherwise: the two DNs may be one to it.
        if (!old.isNull() && (guid.isNull() || old.guid() == guid))
            return from.doubtful || to.doubtful ? WriteVerdict::Unknown : WriteVerdict::NotApplied;
    }
    return WriteVerdict::Applied;
}

WriteVerdict RemoveVerdict(ADBinding& b, const std::string& dn)
{
    static const char* attrs[] = {"objectClass", nullptr};
    return ReadHeld(b, dn, attrs).isNull() ? WriteVerdict::Applied : WriteVerdict::NotApplied;
}
