// Judging a write by what the directory holds after its answer came too late
// or was lost.
#include "directory/write_check.h"

#include "directory/attr_syntax.h"
#include "zel/dn.h"
#include "zel/ldap_codes.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

const char* const MAYBE = "; it may have been applied";

enum class Match { Same, Different, Unknowable };

// Both DNs name the same entry: RDN by RDN, types and values without case.
bool SameDN(const std::string& a, const std::string& b)
{
    if (lower(a) == lower(b))
        return true;
    try {
        std::string x = a, y = b;
        while (!x.empty() && !y.empty()) {
            const std::string rx = vorn::DN::RDN(x), ry = vorn::DN::RDN(y);
            if (lower(rx.substr(0, rx.find('='))) != lower(ry.substr(0, ry.find('='))) ||
                lower(vorn::DN::cnFromDn(rx)) != lower(vorn::DN::cnFromDn(ry)))
                return false;
            x = vorn::DN::parent(x);
            y = vorn::DN::parent(y);
        }
        return x.empty() && y.empty();
    } catch (const std::exception&) {
        return false;
    }
}

// "<SID=...>" or "<GUID=...>": a value the server turns into the DN of what
// it names.
bool IsExtendedReference(const std::string& v)
{
    return v.size() > 2 && v.back() == '>' && (v.rfind("<SID=", 0) == 0 || v.rfind("<GUID=", 0) == 0);
}

bool SameInteger(const std::string& a, const std::string& b)
{
    auto parse = [](const std::string& s, long long& out) {
        if (s.empty())
            return false;
        errno = 0;
        char* end = nullptr;
        out = std::strtoll(s.c_str(), &end, 10);
        return errno == 0 && end && *end == '\0';
    };
    long long x, y;
    return parse(a, x) && parse(b, y) && x == y;
}

// One held value against one sent value, by the attribute's matching.
class Comparer {
public:
    explicit Comparer(ADBinding& b) : b_(b) {}

    Match compare(const std::string& attr, const std::string& held, const std::string& sent)
    {
        if (held == sent)
            return Match::Same;
        if (IsExtendedReference(sent))
            return SameDN(held, resolve(sent)) ? Match::Same : Match::Different;
        switch (MatchingOf(b_, attr)) {
        case vorn::ValueMatching::Descriptor: return Match::Unknowable;
        case vorn::ValueMatching::Integer: return SameInteger(held, sent) ? Match::Same : Match::Different;
        case vorn::ValueMatching::CaseIgnore:
            if (lower(held) == lower(sent))
                return Match::Same;
            return vorn::DN::isDN(held) && vorn::DN::isDN(sent) && SameDN(held, sent) ? Match::Same
                                                                                     : Match::Different;
        case vorn::ValueMatching::Exact: break;
        }
        return Match::Different;
    }

    // The best match of sent among the held values.
    Match held(const std::string& attr, const vorn::ADAttribute::Values& have, const std::string& sent)
    {
        return best(have, [&](const std::string& h) { return compare(attr, h, sent); });
    }

    // The best match of a held value among the values sent.
    Match sent(const std::string& attr, const vorn::ADAttribute::Values& sentValues, const std::string& h)
    {
        return best(sentValues, [&](const std::string& x) { return compare(attr, h, x); });
    }

private:
    template <typename F>
    static Match best(const vorn::ADAttribute::Values& values, F match)
    {
        Match out = Match::Different;
        for (const std::string& v : values) {
            Match m = match(v);
            if (m == Match::Same)
                return m;
            if (m == Match::Unknowable)
                out = m;
        }
        return out;
    }

    // The DN of what an extended reference names; "" when nothing has it.
    // Read once, however many values it is compared with.
    std::string resolve(const std::string& ref)
    {
        auto known = resolved_.find(ref);
        if (known != resolved_.end())
            return known->second;
        static const char* attrs[] = {"objectClass", nullptr};
        vorn::ADObject o = ReadHeld(b_, ref, attrs);
        return resolved_[ref] = o.isNull() ? std::string() : o.dn();
    }

    ADBinding& b_;
    std::map<std::string, std::string> resolved_;
};

// Any refusal wins, then any doubt.
WriteVerdict Combine(WriteVerdict a, WriteVerdict b)
{
    if (a == WriteVerdict::NotApplied || b == WriteVerdict::NotApplied)
        return WriteVerdict::NotApplied;
    if (a == WriteVerdict::Unknown || b == WriteVerdict::Unknown)
        return WriteVerdict::Unknown;
    return WriteVerdict::Applied;
}

WriteVerdict FromMatch(Match m)
{
    return m == Match::Same ? WriteVerdict::Applied
           : m == Match::Unknowable ? WriteVerdict::Unknown
                                    : WriteVerdict::NotApplied;
}

WriteVerdict Holds(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent, int flags)
{
    std::vector<const char*> names;
    for (const auto& s : sent)
        names.push_back(s.name.c_str());
    names.push_back(nullptr);
    vorn::ADObject now = ReadHeld(b, dn, names.data());
    if (now.isNull())
        return WriteVerdict::NotApplied;
    Comparer cmp(b);
    WriteVerdict verdict = WriteVerdict::Applied;
    for (const auto& s : sent) {
        if (now.attributeExists(s.name, false) && !now[s.name].isComplete())
            b.getAttributeValues(now, s.name, 0);
        const vorn::ADAttribute::Values have =
            now.attributeExists(s.name, false) ? now[s.name].getValues() : vorn::ADAttribute::Values();
        WriteVerdict v = WriteVerdict::Applied;
        // The server completes a class list with its superclasses, so a
        // replace of it holds more than was sent.
        const bool classes = lower(s.name) == "objectclass";
        if (flags != 1 && MatchingOf(b, s.name) == vorn::ValueMatching::Descriptor) {
            // Stored in a form of the server's own: only the same bytes tell.
            v = have == s.values ? WriteVerdict::Applied : WriteVerdict::Unknown;
        } else if (flags == 0 || (classes && flags != 1)) {
            for (const std::string& x : s.values)
                v = Combine(v, FromMatch(cmp.held(s.name, have, x)));
        } else if (flags == 1) {
            if (s.values.empty())
                v = have.empty() ? WriteVerdict::Applied : WriteVerdict::NotApplied;
            for (const std::string& x : s.values) {
                // Deleted means no longer held.
                Match m = cmp.held(s.name, have, x);
                v = Combine(v, m == Match::Same ? WriteVerdict::NotApplied
                               : m == Match::Unknowable ? WriteVerdict::Unknown
                                                        : WriteVerdict::Applied);
            }
        } else {
            if (have.size() != s.values.size())
                v = WriteVerdict::NotApplied;
            for (const std::string& x : s.values)
                v = Combine(v, FromMatch(cmp.held(s.name, have, x)));
            for (const std::string& h : have)
                v = Combine(v, FromMatch(cmp.sent(s.name, s.values, h)));
        }
        verdict = Combine(verdict, v);
        if (verdict == WriteVerdict::NotApplied)
            break;
    }
    return verdict;
}

} // namespace

bool IsTimeoutCode(int rc) { return rc == ldap_code::LIBLDAP_TIMEOUT || rc == ldap_code::TIMEOUT; }

void CheckedWrite(ADBinding& b, const std::function<void()>& write, const std::function<WriteVerdict()>& judge)
{
    std::unique_ptr<LDAPException> late;
    auto attempt = [&] {
        try {
            write();
        } catch (const OutcomeUnknownException&) {
            throw;
        } catch (const UnansweredWriteException& e) {
            late = std::make_unique<LDAPException>(e);
        }
    };
    try {
        attempt();
    } catch (const std::exception&) {
        // Nothing went out: the connection was down (or could not be
        // opened in time) before the request.
        if (b.isConnected())
            throw;
        attempt();
    }
    if (!late)
        return;
    WriteVerdict v = WriteVerdict::Unknown;
    try {
        v = judge();
    } catch (const std::exception&) {
        v = WriteVerdict::Unknown;
    }
    if (v == WriteVerdict::Applied)
        return;
    if (v == WriteVerdict::NotApplied)
        throw WriteNotSeenException(late->rc(), late->what(), __FILE__, __LINE__);
    ThrowMaybeApplied(*late);
}

void ThrowMaybeApplied(const LDAPException& e)
{
    throw OutcomeUnknownException(e.rc(), (std::string(e.what()) + MAYBE).c_str(), __FILE__, __LINE__);
}

vorn::ADObject ReadHeld(ADBinding& b, const std::string& dn, const char** attrs)
{
    for (int attempt = 0;; ++attempt) {
        try {
            // A dropped connection is opened again by the binding itself.
            return b.fetch(dn, attrs, "", 0);
        } catch (const LDAPException& e) {
            if (e.rc() == ldap_code::NO_SUCH_OBJECT)
                return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
            // Late or cut off: once more, within one more time-out, on a
            // new connection (a late connection is dropped). Any other
            // answer is final.
            if (attempt > 0 || (b.isConnected() && !IsTimeoutCode(e.rc())))
                throw;
        }
    }
}

WriteVerdict AddVerdict(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent)
{
    // Every value sent must be there: an object that stood already is no
    // sign of this add.
    return Holds(b, dn, sent, 0);
}

WriteVerdict UpdateVerdict(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent,
                           int flags)
{
    return Holds(b, dn, sent, flags);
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
