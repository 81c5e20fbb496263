// Judging a write by what the directory holds after its answer came too late
// or was lost.
#include "directory/write_check.h"

#include "directory/attr_syntax.h"
#include "directory/once_more.h"
#include "zel/attrsyntax.h"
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

const char* const MAYBE = "; it may have been applied";

using Values = vorn::ADAttribute::Values;
using vorn::ValueMatching;

enum class Mode { Add, Delete, Replace };

// Every read of a verdict: once more, on a new connection, when it was late
// or cut off; a connect that fails ends it at once (the server is not
// answering).
template <typename F>
auto VerdictRead(ADBinding& b, F read) -> decltype(read())
{
    return OnceMore(b, Repeat::WhenLateOrDropped, read);
}

bool SameDN(const std::string& a, const std::string& b)
{
    return vorn::KeptForm(ValueMatching::DN, a) == vorn::KeptForm(ValueMatching::DN, b);
}

// "<SID=...>" or "<GUID=...>": a value the server turns into the DN of what
// it names.
bool IsExtendedReference(const std::string& v)
{
    return v.size() > 2 && v.back() == '>' && (v.rfind("<SID=", 0) == 0 || v.rfind("<GUID=", 0) == 0);
}

using ByteSet = std::unordered_set<std::string_view>;

ByteSet BytesOf(const Values& values) { return ByteSet(values.begin(), values.end()); }

// One attribute at a time: what was sent against what is held, in time
// linear in the values. The attribute's matching is looked up only when the
// bytes alone do not show the write done.
class Judge {
public:
    explicit Judge(ADBinding& b) : b_(b) {}

    WriteVerdict attribute(const std::string& name, const Values& held, const Values& sent, Mode mode)
    {
        if (mode == Mode::Delete && sent.empty())
            return held.empty() ? WriteVerdict::Applied : WriteVerdict::NotApplied;
        ValueMatching m = ValueMatching::Exact;
        const bool known = vorn::WellKnownMatching(name, m);
        const ByteSet h = BytesOf(held);
        auto isHeld = [&](const std::string& v) { return h.count(v) != 0; };
        switch (mode) {
        case Mode::Add:
            if (std::all_of(sent.begin(), sent.end(), isHeld))
                return WriteVerdict::Applied;
            break;
        case Mode::Replace:
            if (h == BytesOf(sent))
                return WriteVerdict::Applied;
            break;
        case Mode::Delete:
            if (std::any_of(sent.begin(), sent.end(), isHeld))
                return WriteVerdict::NotApplied;
            break;
        }

        if (!known)
            m = VerdictRead(b_, [&] { return MatchingOf(b_, name); });
        // Stored in a form of the server's own: only the same bytes tell.
        if (m == ValueMatching::Descriptor)
            return mode == Mode::Delete ? WriteVerdict::Applied : WriteVerdict::Unknown;
        // Kept as written: the bytes have decided. Only a delete matches
        // case-ignore text without case.
        if (m == ValueMatching::Exact || (m == ValueMatching::CaseIgnore && mode != Mode::Delete))
            return mode == Mode::Delete ? WriteVerdict::Applied : WriteVerdict::NotApplied;

        std::unordered_set<std::string> have, want;
        for (const std::string& v : held)
            have.insert(form(m, v, mode == Mode::Delete));
        for (const std::string& v : sent)
            want.insert(form(m, v, mode == Mode::Delete));
        auto inHave = [&](const std::string& v) { return have.count(v) != 0; };
        if (mode == Mode::Delete)
            return std::any_of(want.begin(), want.end(), inHave) ? WriteVerdict::NotApplied : WriteVerdict::Applied;
        if (!std::all_of(want.begin(), want.end(), inHave))
            return WriteVerdict::NotApplied;
        if (mode == Mode::Add)
            return WriteVerdict::Applied;
        // A replace leaves nothing but what it sent, and for classes the
        // superclasses the server completes them with.
        std::vector<std::string> extra;
        for (const std::string& v : have)
            if (!want.count(v))
                extra.push_back(v);
        if (extra.empty())
            return WriteVerdict::Applied;
        if (m != ValueMatching::Classes)
            return WriteVerdict::NotApplied;
        const std::set<std::string> supers = VerdictRead(b_, [&] { return SuperclassesOf(b_, sent); });
        return std::all_of(extra.begin(), extra.end(), [&](const std::string& c) { return supers.count(c) != 0; })
                   ? WriteVerdict::Applied
                   : WriteVerdict::NotApplied;
    }

private:
    std::string form(ValueMatching m, const std::string& v, bool equality)
    {
        if (m == ValueMatching::DN && IsExtendedReference(v))
            return resolve(v);
        return equality ? vorn::EqualityForm(m, v) : vorn::KeptForm(m, v);
    }

    // The DN form of what an extended reference names, read once; a form no
    // DN has when nothing has it.
    std::string resolve(const std::string& ref)
    {
        auto known = resolved_.find(ref);
        if (known != resolved_.end())
            return known->second;
        static const char* attrs[] = {"objectClass", nullptr};
        vorn::ADObject o = ReadHeld(b_, ref, attrs);
        return resolved_[ref] = o.isNull() ? std::string("\x01") + ref : vorn::KeptForm(ValueMatching::DN, o.dn());
    }

    ADBinding& b_;
    std::map<std::string, std::string> resolved_;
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
    Judge judge(b);
    WriteVerdict verdict = WriteVerdict::Applied;
    for (const auto& s : sent) {
        Values have;
        if (now.attributeExists(s.name, false)) {
            if (!now[s.name].isComplete())
                VerdictRead(b, [&] { b.getAttributeValues(now, s.name, 0); });
            have = now[s.name].getValues();
        }
        verdict = Combine(verdict, judge.attribute(s.name, have, s.values, mode));
        if (verdict == WriteVerdict::NotApplied)
            break;
    }
    return verdict;
}

} // namespace

bool IsTimeoutCode(int rc) { return rc == ldap_code::LIBLDAP_TIMEOUT || rc == ldap_code::TIMEOUT; }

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
    throw OutcomeUnknownException(e.rc(), (text + MAYBE).c_str(), __FILE__, __LINE__);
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
    if (!SameDN(oldDn, newDn)) {
        vorn::ADObject old = ReadHeld(b, oldDn, attrs);
        if (!old.isNull() && (guid.isNull() || old.guid() == guid))
            return WriteVerdict::NotApplied;
    }
    return WriteVerdict::Applied;
}

WriteVerdict RemoveVerdict(ADBinding& b, const std::string& dn)
{
    static const char* attrs[] = {"objectClass", nullptr};
    return ReadHeld(b, dn, attrs).isNull() ? WriteVerdict::Applied : WriteVerdict::NotApplied;
}
