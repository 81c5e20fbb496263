// Judging a write by what the directory holds after its answer came too late
// or was lost.
#include "directory/write_check.h"

#include "directory/once_more.h"
#include "directory/read_rights.h"
#include "directory/schema_syntax.h"
#include "zel/value_forms.h"
#include "zel/dn.h"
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
using vorn::ValueMatching;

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

// "<SID=...>" or "<GUID=...>": a value the server turns into the DN of what
// it names.
bool IsExtendedReference(const std::string& v)
{
    return v.size() > 2 && v.back() == '>' && (v.rfind("<SID=", 0) == 0 || v.rfind("<GUID=", 0) == 0);
}

using ByteSet = std::unordered_set<std::string_view>;

ByteSet BytesOf(const Values& values) { return ByteSet(values.begin(), values.end()); }

// Values the server keeps as something else than what was written, so that
// what it holds cannot tell whether the write was done: pwdLastSet -1 is
// kept as the current time.
bool Rewritten(const std::string& name, const Values& sent)
{
    static const std::pair<const char*, const char*> rewritten[] = {{"pwdLastSet", "-1"}};
    const std::string n = lower(vorn::AttributeTypeName(name));
    for (const auto& [attr, value] : rewritten)
        if (n == lower(attr) && std::find(sent.begin(), sent.end(), value) != sent.end())
            return true;
    return false;
}

// The verdict on one attribute, and whether it rests on the attribute
// reading back without values, which an attribute the caller may not read
// does as well.
struct Outcome {
    WriteVerdict verdict;
    bool restsOnEmpty = false;
};

// One attribute at a time: what was sent against what is held, in time
// linear in the values (each put in its form once, compared as sets). The
// schema is read only when the bytes alone do not decide.
class Judge {
public:
    Judge(ADBinding& b, const std::string& dn) : b_(b), rights_(b, dn) {}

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
        if (mode != Mode::Delete && Rewritten(name, sent))
            return {WriteVerdict::Unknown};

        ValueMatching m = ValueMatching::Exact;
        if (!vorn::WellKnownMatching(name, m))
            m = facts(name).matching;
        // Stored in a form of the server's own: only the same bytes tell.
        if (m == ValueMatching::Descriptor)
            return {mode == Mode::Delete ? WriteVerdict::Applied : WriteVerdict::Unknown};
        // Kept as written: the bytes have decided. Only a delete matches
        // case-ignore text without case.
        if (m == ValueMatching::Exact || (m == ValueMatching::CaseIgnore && mode != Mode::Delete))
            return {mode == Mode::Delete ? WriteVerdict::Applied : WriteVerdict::NotApplied};
        return {compare(m, held, named(m, sent), mode)};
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

    // Classes and OID values given by OID, by the name the schema gives
    // them (the server keeps the name); one the schema lacks stays an OID.
    Values named(ValueMatching m, const Values& sent)
    {
        if (m != ValueMatching::Classes && m != ValueMatching::Oid)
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

    vorn::ValueForm form(ValueMatching m, const std::string& v, bool equality)
    {
        if (m == ValueMatching::DN && IsExtendedReference(v))
            return resolve(v);
        return equality ? vorn::EqualityForm(m, v) : vorn::KeptForm(m, v);
    }

    // Held and sent values in their forms, compared as sets. A value whose
    // form is doubtful may be the same as one of another key: where the
    // verdict would rest on such a pair, it is unknown.
    WriteVerdict compare(ValueMatching m, const Values& held, const Values& sent, Mode mode)
    {
        const bool equality = mode == Mode::Delete;
        std::unordered_set<std::string> have, want;
        bool haveDoubt = false, wantDoubt = false;
        std::vector<vorn::ValueForm> heldForms, sentForms;
        for (const std::string& v : held) {
            heldForms.push_back(form(m, v, equality));
            have.insert(heldForms.back().key);
            haveDoubt = haveDoubt || heldForms.back().doubtful;
        }
        if (m == ValueMatching::DN)
            resolveAll(sent);
        for (const std::string& v : sent) {
            sentForms.push_back(form(m, v, equality));
            want.insert(sentForms.back().key);
            wantDoubt = wantDoubt || sentForms.back().doubtful;
        }
        if (mode == Mode::Delete) {
            if (std::any_of(want.begin(), want.end(), [&](const std::string& k) { return have.count(k) != 0; }))
                return WriteVerdict::NotApplied;
            return haveDoubt || wantDoubt ? WriteVerdict::Unknown : WriteVerdict::Applied;
        }
        bool maybe = false;
        for (const vorn::ValueForm& f : sentForms) {
            if (have.count(f.key))
                continue;
            if (!f.doubtful && !haveDoubt)
                return WriteVerdict::NotApplied;
            maybe = true;
        }
        if (mode == Mode::Replace) {
            // A replace leaves nothing but what it sent, and for classes
            // the superclasses the server completes them with.
            std::vector<std::string> extra;
            for (const vorn::ValueForm& f : heldForms) {
                if (want.count(f.key))
                    continue;
                if (f.doubtful || wantDoubt)
                    maybe = true;
                else
                    extra.push_back(f.key);
            }
            if (!extra.empty()) {
                if (m != ValueMatching::Classes)
                    return WriteVerdict::NotApplied;
                const std::set<std::string> supers =
                    VerdictRead(b_, [&] { return schema().superclasses(b_, sent); });
                if (!std::all_of(extra.begin(), extra.end(), [&](const std::string& c) { return supers.count(c); }))
                    return WriteVerdict::NotApplied;
            }
        }
        return maybe ? WriteVerdict::Unknown : WriteVerdict::Applied;
    }

    // The extended references among values, by what they name: those of
    // the domain's objects found a hundred at a time in its naming context,
    // so that many members given by SID cost few reads. What is not found
    // there is read alone (resolve).
    void resolveAll(const Values& values)
    {
        constexpr size_t BATCH = 500;
        std::vector<std::pair<std::string, std::string>> wanted; // filter term, reference
        for (const std::string& v : values) {
            if (!IsExtendedReference(v) || resolved_.count(v))
                continue;
            try {
                if (v.rfind("<SID=", 0) == 0)
                    wanted.emplace_back("(objectSid=" + escaped(vorn::SID(v.substr(5, v.size() - 6)).value()) + ")", v);
                else
                    wanted.emplace_back("(objectGUID=" + vorn::Guid(v).toEscapedString() + ")", v);
            } catch (const std::exception&) {
                // Text the server will not take either: read alone.
            }
        }
        const std::string base = b_.rootDSE().defaultNamingContext;
        if (base.empty())
            return;
        static const char* attrs[] = {"objectSid", "objectGUID", nullptr};
        for (size_t i = 0; i < wanted.size(); i += BATCH) {
            std::string filter = "(|";
            std::map<std::string, std::string> refOf; // "S" + SID bytes or "G" + GUID bytes
            for (size_t j = i; j < std::min(wanted.size(), i + BATCH); ++j) {
                filter += wanted[j].first;
                const std::string& ref = wanted[j].second;
                refOf[ref[1] == 'S' ? "S" + vorn::SID(ref.substr(5, ref.size() - 6)).value()
                                    : "G" + vorn::Guid(ref).toBinary()] = ref;
            }
            filter += ")";
            VerdictRead(b_, [&] {
                PagedObjectList pages = b_.pagedSearch(-1, filter, base, attrs, SUBTREE, 0, 0);
                for (;;) {
                    for (const vorn::ADObject& o : pages.getList()) {
                        for (const std::string& key : {"S" + o.sid().value(), "G" + o.guid().toBinary()}) {
                            auto it = refOf.find(key);
                            if (it != refOf.end())
                                resolved_[it->second] = vorn::KeptForm(ValueMatching::DN, o.dn());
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

    // The DN form of what an extended reference names, read once; a form no
    // DN has when nothing has it.
    vorn::ValueForm resolve(const std::string& ref)
    {
        auto known = resolved_.find(ref);
        if (known != resolved_.end())
            return known->second;
        static const char* attrs[] = {"objectClass", nullptr};
        vorn::ADObject o = ReadHeld(b_, ref, attrs);
        return resolved_[ref] = o.isNull() ? vorn::ValueForm{std::string("\x01") + ref, false}
                                           : vorn::KeptForm(ValueMatching::DN, o.dn());
    }

    ADBinding& b_;
    ReadRights rights_;
    ForestSchemaPtr schema_;
    std::map<std::string, vorn::ValueForm> resolved_;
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
    for (const auto& s : sent)
        names.push_back(s.name.c_str());
    names.push_back(nullptr);
    vorn::ADObject now = ReadHeld(b, dn, names.data());
    if (now.isNull())
        return WriteVerdict::NotApplied;
    Judge judge(b, dn);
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
    const vorn::ValueForm from = vorn::KeptForm(ValueMatching::DN, oldDn), to = vorn::KeptForm(ValueMatching::DN, newDn);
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
