// An in-memory directory behind the ADBinding interface, so that MyBinding
// and everything above it run on it unchanged. It answers as the test DC
// does, as measured there: values kept as written and matched by their
// syntax (case-ignore text and DNs without case beyond ASCII too, by the
// letters the DC was measured to fold, and with runs of spaces as one; IA5
// text exactly; 32-bit integers wrapped to signed; times in whole seconds;
// a class given by OID by its name), what the DC rewrites or refuses on a
// user or computer as the write check knows it (both from
// src/directory/dc_measured.h), references by SID or GUID in the forms the
// DC takes, passwords never returned, DNs and attribute names compared
// without case, parents required, real LDAP filters, writes by change
// tracking exactly as LDAPBinding sends them, ranged values past 1,500,
// subtree rename, move and delete, and the attributes the server keeps
// itself (objectGUID, objectSid of security principals, objectCategory, the
// objectClass chain, time stamps, the naming attribute, the managedObjects
// backlink of managedBy, a foreign principal for a member of another
// domain).
// Failures can be injected per operation, and every request is recorded
// for tests that count round trips.
#pragma once

#include "directory/mybinding.h"
#include "marlok.h"
#include "test_support.h"
#include "zel/adobject.h"
#include "zel/ldapbinding.h"
#include "zel/sid.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The requests the fake answers; Any stands for every one but Connect.
enum class FakeOp { Fetch, Search, Add, Update, Rename, Move, Remove, Values, Connect, Any };
const char* fakeOpName(FakeOp op);

struct FakeRequest {
    FakeOp op;
    std::string dn;     // the target, or a search's base
    std::string detail; // filter, mode, new name, new parent, "recursive"
    bool unpaged = false; // a search asked for all its results in one reply
    int sdControl = 0;    // the descriptor flags control a read carried, as the binding sends it
};

class FakeDirectory : public ADBinding {
public:
    using Values = std::vector<std::string>;
    using Attrs = std::vector<std::pair<std::string, Values>>;

    // A domain with its root DSE, domain object (objectSid = domainSid),
    // CN=Users, CN=Computers, OU=Domain Controllers, CN=System (also found
    // as <WKGUID=AB1D30F3768811D1ADED00C04FD8D5CD,domain DN>) and a
    // configuration and schema naming context holding CN=posixAccount, like
    // the test DC.
    explicit FakeDirectory(const std::string& domain = "example.test",
                           const std::string& domainSid = "S-1-5-21-1000-2000-3000", bool gc = false);

    // ---- the binding ----
    vorn::ADObject fetch(const std::string& dn, const char** attrs, const std::string& filter,
                         int flags) override;
    PagedObjectList pagedSearch(int pageSize, const std::string& filter, const std::string& base,
                                const char** attrs, int scope, int limit, int flags) override;
    void add(vorn::ADObject& obj) override;
    void update(vorn::ADObject& obj, int flags) override;
    void rename(vorn::ADObject& obj, const std::string& newName) override;
    void remove(vorn::ADObject& obj, bool recursive) override;
    void move(vorn::ADObject& obj, const std::string& newParent) override;
    void getAttributeValues(vorn::ADObject& obj, const std::string& attr, int flags) override;
    bool isConnected() override { return connected_; }
    void connect(const std::string& server, const std::string& site, int flags) override;

    // ---- state, read and changed without a request ----
    // Stores an object as the server does after an add of attrs: the parent
    // must exist (32), the DN must be free (68), objectClass is required (65),
    // the RDN type must fit the class (64), a value may not repeat (20). "objectSid" may be given as
    // "S-1-..." text; users, groups and computers without one get the next
    // SID of the domain. Returns the object as read with every attribute.
    vorn::ADObject seed(const std::string& dn, const Attrs& attrs);
    // An organizationalUnit for an "OU=" DN, else a container.
    vorn::ADObject seedContainer(const std::string& dn);
    // Accounts with sAMAccountName (a user's with userPrincipalName
    // name@domain; a computer's is NAME$ and it gets dNSHostName
    // name.<domain>). parentDn defaults to CN=Users or CN=Computers, the SID
    // ("S-1-...") to the domain's next one.
    vorn::ADObject seedUser(const std::string& name, const std::string& parentDn = "", const std::string& sid = "");
    vorn::ADObject seedGroup(const std::string& name, const std::string& parentDn = "", const std::string& sid = "");
    vorn::ADObject seedComputer(const std::string& name, const std::string& parentDn = "",
                                const std::string& sid = "");

    bool exists(const std::string& dn) const;
    // Every attribute; a null object when there is no such DN.
    vorn::ADObject get(const std::string& dn) const;
    Values values(const std::string& dn, const std::string& attr) const;
    // Replaces the values; none removes the attribute. The object must exist.
    void set(const std::string& dn, const std::string& attr, const Values& values);
    // Removes the object with its subtree (the root DSE too, when asked).
    void erase(const std::string& dn);
    // Every DN below base (itself included), in the order of creation.
    std::vector<std::string> subtree(const std::string& base) const;

    std::string domainDN() const { return domainDn_; }
    vorn::SID domainSid() const { return domainSid_; }
    // Functional levels of the root DSE (and rootDSE()); both 4 at first.
    void setLevels(int domainLevel, int forestLevel);

    // ---- failures and the record ----
    // The next `times` requests of kind op fail with the LDAP code and text
    // given. The connection drops with them when connectionDown is set, or
    // when the code is one the real binding reads as a lost connection (81,
    // 91, 52). A request on a dropped connection reconnects first, as the
    // real binding does; Connect failures keep the connection down. A write
    // failing with 81 or 91 never went out; with any other code it did (a
    // time-out leaves it unanswered, the rest are answers), which the
    // binding's writesSent() tells.
    void failNext(FakeOp op, int times, int code = 81, const std::string& text = "Can't contact LDAP server",
                  bool connectionDown = false);
    // As failNext, once `passed` requests of kind op have been answered.
    void failAfter(int passed, FakeOp op, int times, int code = 81,
                   const std::string& text = "Can't contact LDAP server", bool connectionDown = false);
    // The nth write of kind op (Add, Update, Rename, Move, Remove) from now
    // on is performed and then answered too late: it throws a time-out of
    // code lateCode. With thenFail, the requests after it fail with that
    // code, connects too unless connectsToo is off: a time-out (85, -5) a
    // server that stopped answering, 81 one that went away; `times` of them,
    // or every one until clearFailures() when times is negative.
    void answerLate(FakeOp op, int nth = 1, int thenFail = 0, int times = -1, bool connectsToo = true);
    // The same, but the connection is lost once the request went out: the
    // write is performed and throws UnansweredWriteException (81).
    void answerLost(FakeOp op, int nth = 1, int thenFail = 0, int times = -1, bool connectsToo = true);
    // The nth update from now on is kept back and answered with the
    // time-out; it is performed just before the request that follows
    // `after` further requests (a refusal then goes unseen).
    void applyLater(int nth, int after);
    void clearFailures() {
        failures_.clear();
        lates_.clear();
        failAll_ = 0;
        deferred_ = Deferred();
    }
    // Every fault made, in order: "late update", "lost add", "timeout fetch",
    // "fail fetch 81", "deferred update", "deferred update applied".
    std::vector<std::string> faults;
    // Whether an armed late, lost or kept-back answer is still to come.
    bool faultPending() const {
        return deferred_.left > 0 || std::any_of(lates_.begin(), lates_.end(), [](const Late& l) { return l.left > 0; });
    }
    void dropConnection() { connected_ = false; }

    std::vector<FakeRequest> requests;
    int count(FakeOp op) const;
    void clearRequests() { requests.clear(); }

    // Page size cap of the server and the number of values one read returns
    // before it cuts an attribute short (0: never).
    int maxPageSize = 1000;
    // The code of a late answer: 85, or -5 as libldap reports it to the
    // real binding.
    int lateCode = 85;
    size_t rangeLimit = 1500;
    // A replaced nTSecurityDescriptor is stored with a byte more, as a
    // server that keeps descriptors in a form of its own.
    bool rewritesDescriptors = false;
    // Attributes the caller may not read: never returned, and denied to
    // Authenticated Users in the descriptor a read gets for an object
    // without one of its own. Write-only ones (unicodePwd) are never
    // returned anyway, confidential ones (unixUserPassword) only while the
    // caller's token (tokenGroups of the root DSE) holds Domain Admins.
    std::set<std::string, vorn::NoCaseLess> unreadable;
    // Whether a read gets descriptors at all (a caller without the right
    // to read them gets none).
    bool descriptorsReadable = true;

    // One stored object: its DN as spelled when made, its attributes.
    struct Entry {
        std::string dn;
        std::map<std::string, Values, vorn::NoCaseLess> attrs;
        unsigned long seq = 0;
        bool ncHead = false; // a naming context: subtree searches stop here
    };
    struct Failure {
        FakeOp op;
        int times;
        int code;
        std::string text;
        bool down;
        int passed = 0; // matching requests still answered first
    };

private:
    using Key = std::vector<std::string>; // canonical RDNs, first RDN first
    using Iter = std::map<Key, Entry>::iterator;

    void begin(FakeOp op, const std::string& dn, const std::string& detail);
    [[noreturn]] void fail(const char* what, const std::string& target, int code) const;
    Key keyOf(const std::string& dn, const char* what) const;
    Iter locate(const std::string& dn, const char* what);
    Iter need(const std::string& dn, const char* what);
    bool hasChildren(const Key& key) const;
    std::vector<Iter> inOrder(const Key& base);
    Key contextOf(const Key& key) const;
    vorn::ADObject insert(const std::string& dn, const Attrs& given, bool asServer, const char* what);
    void relocate(Iter from, const std::string& newDn, const char* what);
    vorn::ADObject toObject(const Entry& e, const char** attrs, bool cut) const;
    vorn::ADObject seedAccount(const std::string& name, const std::string& parentDn, const char* cls,
                               const std::string& defaultParent, const std::string& sid);
    void touch(Entry& e);
    // The descriptor an object without one of its own is read with.
    std::string defaultDescriptor() const;
    // A value as the test DC stores it, or its refusal (21) of a form it
    // does not take: 32-bit integers wrapped to signed (octal after a
    // leading zero), booleans only as TRUE or FALSE, times in whole seconds
    // (a fraction required), a class given by OID by its name, a DN (a
    // reference by SID or GUID too) as the object it names is spelled,
    // other text in angle brackets and text that is no DN refused (34); text
    // as written. Written by a client to an object of the classes given,
    // what the DC was measured to rewrite or refuse (dc_measured.h:
    // pwdLastSet -1 as the current time, userAccountControl without the
    // bits the DC computes).
    std::string spelled(const std::string& attr, const std::string& v, const char* what, const std::string& dn,
                        const Values* classes);
    bool ofDomain(const vorn::SID& sid) const;
    // The foreignSecurityPrincipal of a SID of another domain, made in
    // CN=ForeignSecurityPrincipals.
    vorn::ADObject foreignPrincipal(const vorn::SID& sid);
    // At the end of a write that was performed: its late answer, if due.
    void answer();
    std::string lateText() const;

    std::map<Key, Entry> entries_;
    std::vector<Failure> failures_;
    struct Late {
        FakeOp op;
        int left;
        int thenFail;
        int times;
        bool lost;
        bool connectsToo;
    };
    std::vector<Late> lates_;
    struct Deferred {
        int left = 0;  // updates until the one kept back
        int after = 0; // requests it waits for once kept back
        bool pending = false;
        std::string dn;
        int op = 2;
        Attrs mods;
    };
    Deferred deferred_;
    void applyUpdate(const std::string& dn, int op, const Attrs& mods);
    int due_ = -1; // the late answer of the write in progress, in lates_
    int failAll_ = 0;  // code of every request now, while failLeft_ is not 0
    int failLeft_ = 0;
    bool failConnects_ = true; // failAll_ fails connects too
    bool connected_ = true;
    unsigned long seq_ = 0;
    unsigned long usn_ = 1000;
    uint32_t nextRid_ = 1100;
    std::string domainDn_;
    std::string forestDn_;
    vorn::SID domainSid_;
};

// A fake domain and the MyBinding over it.
struct FakeDomain {
    std::shared_ptr<FakeDirectory> dir;
    MyBindingPtr binding;

    explicit FakeDomain(const std::string& domain = "example.test",
                        const std::string& domainSid = "S-1-5-21-1000-2000-3000")
        : dir(std::make_shared<FakeDirectory>(domain, domainSid)), binding(std::make_shared<MyBinding>(dir)) {}

    // GetBinding(domain) in the interpreter of ctx answers this binding.
    void bindIn(Context& ctx) const { ctx.bindings[dir->getDomain()] = binding; }
};

// An interpreter bound to a fake domain, for tests of the commands and of
// code that finds its binding through the current interpreter.
struct FakeShell {
    CurrentInterp interp;
    FakeDomain d;

    FakeShell() { d.bindIn(interp.ctx()); }
    // The result of a script that must succeed.
    std::string run(const std::string& script)
    {
        EXPECT_EQ(TCL_OK, interp.eval(script)) << script << ": " << interp.result();
        return interp.result();
    }
    // What a script that must succeed prints.
    std::string printed(const std::string& script)
    {
        testing::internal::CaptureStdout();
        int rc = interp.eval(script);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(TCL_OK, rc) << script << ": " << interp.result();
        return out;
    }
    std::string errorOf(const std::string& script) { return interp.errorOf(script); }
};
