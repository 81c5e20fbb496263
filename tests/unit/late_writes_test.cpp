// Writes whose answer comes too late or is lost with its connection, on the
// in-memory directory: the fake performs the write and then reports the
// time-out or the lost connection, or reports it without performing it,
// keeps it back until after the check, and can stop answering altogether
// afterwards. Each write kind is judged by what the directory holds and is
// never sent twice; each save made of two writes ends with its profile wholly
// old or wholly new, unless the outcome cannot be learned, which its message
// says.
#include "authz/qm.h"
#include "fake_directory.h"
#include "scenario_support.h"
#include "schema/zschema.h"
#include "test_support.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string MAYBE = "; it may have been applied";

// How the directory answers the chosen write.
enum class Answer {
    LateApplied,     // performed, answered too late
    LostApplied,     // performed, its connection lost before the answer
    LateReconnected, // late, and the read that checks it finds the connection dropped
    LateReadLate,    // late, and the read that checks it is late once too
    TimedOut,        // not performed, answered with the time-out
    LateUnreadable,  // performed, and the read that checks it is late twice
    LateReconnectLate, // performed, and the connection for the check cannot be opened in time
    LateThenSilent,  // performed, and then the server answers nothing more
    LateThenGone,    // performed, and then the server cannot be reached
};

const char* answerName(Answer a)
{
    switch (a) {
    case Answer::LateApplied: return "late, applied";
    case Answer::LostApplied: return "answer lost, applied";
    case Answer::LateReconnected: return "late, applied, read back on a new connection";
    case Answer::LateReadLate: return "late, applied, read back late once";
    case Answer::TimedOut: return "timed out, not applied";
    case Answer::LateUnreadable: return "late, check unanswered";
    case Answer::LateReconnectLate: return "late, no connection for the check";
    case Answer::LateThenSilent: return "late, then no answer";
    case Answer::LateThenGone: return "late, then server gone";
    }
    return "?";
}

const std::vector<Answer> ALL_ANSWERS = {Answer::LateApplied,    Answer::LostApplied,       Answer::LateReconnected,
                                         Answer::LateReadLate,   Answer::TimedOut,          Answer::LateUnreadable,
                                         Answer::LateReconnectLate, Answer::LateThenSilent, Answer::LateThenGone};

bool unknowable(Answer a)
{
    return a == Answer::LateUnreadable || a == Answer::LateReconnectLate || a == Answer::LateThenSilent ||
           a == Answer::LateThenGone;
}

// The waits an answer costs, the write's own included: a check late once
// is tried once more; a server that cannot be reached again ends it at once.
int timeOuts(Answer a)
{
    switch (a) {
    case Answer::LateReadLate:
    case Answer::LateReconnectLate:
    case Answer::LateThenSilent: return 2;
    case Answer::LateUnreadable: return 3;
    case Answer::LostApplied: return 0;
    default: return 1;
    }
}
bool applies(Answer a) { return a != Answer::TimedOut; }

std::string lateText(FakeDirectory& dir)
{
    return "LDAP server " + dir.getServer() + " did not answer within " + std::to_string(dir.getTimeout2()) +
           " seconds";
}

std::string lostText(FakeDirectory& dir) { return "Request failed on " + dir.getServer() + ": Can't contact LDAP server"; }

// The error the write's fault leaves when the directory does not show it.
std::string faultText(FakeDirectory& dir, Answer a) { return a == Answer::LostApplied ? lostText(dir) : lateText(dir); }

// Arms the fake for the nth write of kind op.
void arm(FakeDirectory& dir, FakeOp op, int nth, Answer a)
{
    switch (a) {
    case Answer::LateApplied: dir.answerLate(op, nth); break;
    case Answer::LostApplied: dir.answerLost(op, nth); break;
    case Answer::LateReconnected:
        dir.answerLate(op, nth);
        // No read comes between the write and its check.
        dir.failNext(FakeOp::Fetch, 1, 81);
        break;
    case Answer::LateReadLate: dir.answerLate(op, nth, dir.lateCode, 1, false); break;
    case Answer::TimedOut: dir.failAfter(nth - 1, op, 1, dir.lateCode, lateText(dir)); break;
    case Answer::LateUnreadable: dir.answerLate(op, nth, dir.lateCode, 2, false); break;
    case Answer::LateReconnectLate: dir.answerLate(op, nth, dir.lateCode, 1); break;
    case Answer::LateThenSilent: dir.answerLate(op, nth, dir.lateCode); break;
    case Answer::LateThenGone: dir.answerLate(op, nth, 81); break;
    }
}

// The fault armed was made, and nothing armed is left over: a case whose
// fault never fired would pass for a plain success.
void ExpectFaultMade(FakeDirectory& dir, Answer a)
{
    const std::string want = a == Answer::LostApplied ? "lost " : a == Answer::TimedOut ? "fail " : "late ";
    EXPECT_TRUE(std::any_of(dir.faults.begin(), dir.faults.end(),
                            [&](const std::string& f) { return f.rfind(want, 0) == 0; }))
        << "no \"" << want << "\" fault among " << dir.faults.size();
    EXPECT_FALSE(dir.faultPending());
    // Every wait the fake made: late answers and time-outs.
    const std::string code = " " + std::to_string(dir.lateCode);
    EXPECT_EQ(timeOuts(a), std::count_if(dir.faults.begin(), dir.faults.end(), [&](const std::string& f) {
                  return f.rfind("late ", 0) == 0 || f.rfind("timeout ", 0) == 0 ||
                         (f.size() > code.size() && f.compare(f.size() - code.size(), code.size(), code) == 0);
              }));
}

// The index of the first request of kind op, or -1.
int firstOf(const FakeDirectory& dir, FakeOp op)
{
    for (size_t i = 0; i < dir.requests.size(); ++i)
        if (dir.requests[i].op == op)
            return static_cast<int>(i);
    return -1;
}

// A read of the directory followed the write: the verdict came from it.
bool readBackFollowed(const FakeDirectory& dir, FakeOp op)
{
    const int at = firstOf(dir, op);
    for (size_t i = at < 0 ? dir.requests.size() : static_cast<size_t>(at) + 1; i < dir.requests.size(); ++i)
        if (dir.requests[i].op == FakeOp::Fetch)
            return true;
    return false;
}

// The error of f, and whether it was the unknown-outcome kind; "" when f
// succeeded.
std::pair<std::string, bool> errorOf(const std::function<void()>& f, int lateCode = 85)
{
    try {
        f();
    } catch (const OutcomeUnknownException& e) {
        EXPECT_EQ(lateCode, e.rc());
        return {e.what(), true};
    } catch (const std::exception& e) {
        return {e.what(), false};
    }
    return {"", false};
}

// ---- one write of each kind ----

struct WriteCase {
    const char* name;
    FakeOp op;
    // Seeds what the write needs below base and returns the write; the
    // handle it writes through is kept in obj.
    std::function<std::function<void()>(FakeDomain&, vorn::ADObject& obj, const std::string& base)> setup;
    // Whether the directory holds the write; and the DN the handle names
    // once it succeeded.
    std::function<bool(FakeDirectory&, const std::string& base)> holds;
    std::function<std::string(const std::string& base)> dnAfter;
    // What must hold whatever the answer (a sibling left alone).
    std::function<bool(FakeDirectory&, const std::string& base)> intact = {};
};

std::string cn(const std::string& name, const std::string& base) { return vorn::DN::childDN(base, name, "CN"); }

vorn::ADObject seedScp(FakeDirectory& dir, const std::string& dn, const V& keywords)
{
    return dir.seed(dn, {{"objectClass", {"serviceConnectionPoint"}}, {"keywords", keywords}});
}

std::vector<WriteCase> writeCases()
{
    return {
        {"add", FakeOp::Add,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             obj = vorn::ADObject(cn("new, one", base));
             obj["objectClass"] = "serviceConnectionPoint";
             obj["keywords"] = "k:1";
             return std::function<void()>([&d, &obj] { d.binding->add(obj); });
         },
         [](FakeDirectory& dir, const std::string& base) { return dir.exists(cn("new, one", base)); },
         [](const std::string& base) { return cn("new, one", base); }},
        {"an add where an object stood already", FakeOp::Add,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             seedScp(*d.dir, cn("taken", base), {"k:other"});
             obj = vorn::ADObject(cn("taken", base));
             obj["objectClass"] = "serviceConnectionPoint";
             obj["keywords"] = "k:1";
             return std::function<void()>([&d, &obj] { d.binding->add(obj); });
         },
         // Refused, the refusal answered late: the object there is not the
         // one sent.
         [](FakeDirectory&, const std::string&) { return false; },
         [](const std::string& base) { return cn("taken", base); },
         [](FakeDirectory& dir, const std::string& base) { return dir.values(cn("taken", base), "keywords") == V{"k:other"}; }},
        {"update, replace", FakeOp::Update,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             seedScp(*d.dir, cn("u", base), {"a", "b"});
             obj = vorn::ADObject(cn("u", base));
             obj["keywords"] = "c";
             obj["keywords"].addVal("a", true, false);
             return std::function<void()>([&d, &obj] { d.binding->update(obj, 2); });
         },
         [](FakeDirectory& dir, const std::string& base) {
             return Sorted(dir.values(cn("u", base), "keywords")) == V{"a", "c"};
         },
         [](const std::string& base) { return cn("u", base); }},
        {"update, replace by nothing", FakeOp::Update,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             seedScp(*d.dir, cn("u", base), {"a"});
             d.dir->set(cn("u", base), "description", {"gone"});
             obj = vorn::ADObject(cn("u", base));
             obj["description"].clear();
             return std::function<void()>([&d, &obj] { d.binding->update(obj, 2); });
         },
         [](FakeDirectory& dir, const std::string& base) { return dir.values(cn("u", base), "description").empty(); },
         [](const std::string& base) { return cn("u", base); }},
        {"update, add values", FakeOp::Update,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             seedScp(*d.dir, cn("u", base), {"a"});
             obj = vorn::ADObject(cn("u", base));
             obj["keywords"] = "b";
             return std::function<void()>([&d, &obj] { d.binding->update(obj, 0); });
         },
         [](FakeDirectory& dir, const std::string& base) {
             return Sorted(dir.values(cn("u", base), "keywords")) == V{"a", "b"};
         },
         [](const std::string& base) { return cn("u", base); }},
        {"update, delete values", FakeOp::Update,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             seedScp(*d.dir, cn("u", base), {"a", "b"});
             obj = vorn::ADObject(cn("u", base));
             obj["keywords"] = "a";
             return std::function<void()>([&d, &obj] { d.binding->update(obj, 1); });
         },
         [](FakeDirectory& dir, const std::string& base) { return dir.values(cn("u", base), "keywords") == V{"b"}; },
         [](const std::string& base) { return cn("u", base); }},
        {"rename", FakeOp::Rename,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             obj = seedScp(*d.dir, cn("old", base), {"a"});
             return std::function<void()>([&d, &obj] { d.binding->rename(obj, "new+one"); });
         },
         [](FakeDirectory& dir, const std::string& base) {
             return dir.exists(cn("new+one", base)) && !dir.exists(cn("old", base));
         },
         [](const std::string& base) { return cn("new+one", base); }},
        {"rename that changes letter case only", FakeOp::Rename,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             obj = seedScp(*d.dir, cn("mixed", base), {"a"});
             return std::function<void()>([&d, &obj] { d.binding->rename(obj, "MiXed"); });
         },
         [](FakeDirectory& dir, const std::string& base) {
             return vorn::DN::cnFromDn(dir.get(cn("mixed", base)).dn()) == "MiXed";
         },
         [](const std::string& base) { return cn("MiXed", base); }},
        {"rename onto a sibling's name", FakeOp::Rename,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             seedScp(*d.dir, cn("sib", base), {"sibling"});
             obj = seedScp(*d.dir, cn("mine", base), {"a"});
             return std::function<void()>([&d, &obj] { d.binding->rename(obj, "sib"); });
         },
         // Refused (68), the refusal answered late: the sibling is no sign.
         [](FakeDirectory&, const std::string&) { return false; },
         [](const std::string& base) { return cn("mine", base); },
         [](FakeDirectory& dir, const std::string& base) {
             return dir.values(cn("sib", base), "keywords") == V{"sibling"} && dir.exists(cn("mine", base));
         }},
        {"move onto a sibling's name", FakeOp::Move,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             d.dir->seedContainer(cn("to", base));
             seedScp(*d.dir, cn("m", cn("to", base)), {"sibling"});
             obj = seedScp(*d.dir, cn("m", base), {"a"});
             return std::function<void()>([&d, &obj, base] { d.binding->move(obj, cn("to", base)); });
         },
         [](FakeDirectory&, const std::string&) { return false; },
         [](const std::string& base) { return cn("m", base); },
         [](FakeDirectory& dir, const std::string& base) {
             return dir.values(cn("m", cn("to", base)), "keywords") == V{"sibling"} && dir.exists(cn("m", base));
         }},
        {"move", FakeOp::Move,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             d.dir->seedContainer(cn("to", base));
             obj = seedScp(*d.dir, cn("m", base), {"a"});
             return std::function<void()>([&d, &obj, base] { d.binding->move(obj, cn("to", base)); });
         },
         [](FakeDirectory& dir, const std::string& base) {
             return dir.exists(cn("m", cn("to", base))) && !dir.exists(cn("m", base));
         },
         [](const std::string& base) { return cn("m", cn("to", base)); }},
        {"delete", FakeOp::Remove,
         [](FakeDomain& d, vorn::ADObject& obj, const std::string& base) {
             obj = seedScp(*d.dir, cn("del", base), {"a"});
             return std::function<void()>([&d, &obj] { d.binding->remove(obj, false); });
         },
         [](FakeDirectory& dir, const std::string& base) { return !dir.exists(cn("del", base)); },
         [](const std::string& base) { return cn("del", base); }},
    };
}

TEST(LateWrites, EachWriteIsJudgedByWhatTheDirectoryHolds)
{
    // The directory's time-out code, and libldap's own that the real
    // binding gets.
    for (int code : {85, -5}) {
        for (const WriteCase& c : writeCases()) {
            for (Answer a : ALL_ANSWERS) {
                SCOPED_TRACE(std::string(c.name) + ", " + answerName(a) + ", code " + std::to_string(code));
                FakeShell shell;
                FakeDomain& d = shell.d;
                d.dir->lateCode = code;
                const std::string base = d.dir->domainDN();
                vorn::ADObject obj;
                std::function<void()> write = c.setup(d, obj, base);
                const std::string dnBefore = obj.dn();
                d.dir->clearRequests();
                arm(*d.dir, c.op, 1, a);
                auto [error, unknown] = errorOf(write, a == Answer::LostApplied ? 81 : code);
                ExpectFaultMade(*d.dir, a);
                d.dir->clearFailures();

                const bool held = c.holds(*d.dir, base);
                // Whatever came, the write went out once: one that may
                // be done is never repeated.
                EXPECT_EQ(1, d.dir->count(c.op));
                if (c.intact) {
                    EXPECT_TRUE(c.intact(*d.dir, base));
                }
                if (unknowable(a)) {
                    EXPECT_TRUE(unknown);
                    EXPECT_EQ(lateText(*d.dir) + MAYBE, error);
                    EXPECT_EQ(dnBefore, obj.dn());
                    // A connect for the check that fails, whatever its
                    // code, is not tried again.
                    if (a == Answer::LateReconnectLate || a == Answer::LateThenGone) {
                        EXPECT_EQ(1, d.dir->count(FakeOp::Connect));
                    }
                    continue;
                }
                EXPECT_FALSE(unknown) << error;
                // A time-out on its own says nothing: the verdict is read.
                EXPECT_TRUE(readBackFollowed(*d.dir, c.op));
                if (applies(a) && held) {
                    EXPECT_EQ("", error);
                    EXPECT_EQ(c.dnAfter(base), obj.dn());
                    // Written values are no longer pending in the handle.
                    if (c.op == FakeOp::Add || c.op == FakeOp::Update) {
                        for (auto& [name, attr] : obj)
                            EXPECT_FALSE(attr.isChanged()) << name;
                    }
                } else {
                    // Not done, as the directory shows: the fault stands.
                    EXPECT_FALSE(held);
                    EXPECT_EQ(faultText(*d.dir, a), error);
                    EXPECT_EQ(dnBefore, obj.dn());
                }
            }
        }
    }
}

TEST(LateWrites, OnlyAWriteThatNeverWentOutIsSentAgain)
{
    struct Case {
        const char* what;
        int code;
        bool closed; // the connection closed with the failure
        int sends;
    } cases[] = {
        {"the connection was gone before the request", 81, false, 2},
        {"refused, the connection then closed", 50, true, 1},
        {"busy, the connection then closed", 51, true, 1},
        {"unavailable", 52, false, 1},
    };
    for (const Case& c : cases) {
        for (FakeOp op : {FakeOp::Add, FakeOp::Update}) {
            SCOPED_TRACE(std::string(c.what) + ", " + fakeOpName(op));
            FakeShell shell;
            FakeDirectory& dir = *shell.d.dir;
            const std::string dn = cn("sent", dir.domainDN());
            if (op == FakeOp::Update)
                seedScp(dir, dn, {"a"});
            vorn::ADObject obj(dn);
            if (op == FakeOp::Add)
                obj["objectClass"] = "serviceConnectionPoint";
            obj["keywords"] = "b";
            dir.clearRequests();
            dir.failNext(op, 1, c.code, "refused", c.closed);
            auto [error, unknown] = errorOf([&] {
                if (op == FakeOp::Add)
                    shell.d.binding->add(obj);
                else
                    shell.d.binding->update(obj, 2);
            });
            EXPECT_FALSE(unknown);
            EXPECT_EQ(c.sends, dir.count(op));
            const bool written = op == FakeOp::Add ? dir.exists(dn) : dir.values(dn, "keywords") == V{"b"};
            EXPECT_EQ(c.sends == 2, written);
            EXPECT_EQ(c.sends == 2 ? "" : "refused", error);
        }
    }
}

TEST(LateWrites, AConnectThatTimesOutBeforeTheWriteSaysNothingWasSent)
{
    FakeShell shell;
    FakeDirectory& dir = *shell.d.dir;
    const std::string dn = cn("unsent", dir.domainDN());
    seedScp(dir, dn, {"a"});
    vorn::ADObject obj(dn);
    obj["keywords"] = "b";
    dir.clearRequests();
    dir.dropConnection();
    dir.failNext(FakeOp::Connect, 2, dir.lateCode, lateText(dir));
    auto [error, unknown] = errorOf([&] { shell.d.binding->update(obj, 2); });
    // Never sent: no "may have been applied", no read-back.
    EXPECT_FALSE(unknown);
    EXPECT_EQ(lateText(dir), error);
    EXPECT_EQ(0, dir.count(FakeOp::Update));
    EXPECT_EQ(0, dir.count(FakeOp::Fetch));
    EXPECT_EQ(V{"a"}, dir.values(dn, "keywords"));
}

TEST(LateWrites, ADescriptorWrittenLateIsUnknownUnlessReadBackTheSame)
{
    for (bool rewrites : {false, true}) {
        SCOPED_TRACE(rewrites ? "stored in a form of its own" : "stored as sent");
        FakeShell shell;
        FakeDirectory& dir = *shell.d.dir;
        dir.rewritesDescriptors = rewrites;
        const std::string dn = cn("sd", dir.domainDN());
        seedScp(dir, dn, {"a"});
        vorn::ADObject obj(dn);
        obj["nTSecurityDescriptor"] = std::string("\x01\x00\x04\x80", 4);
        dir.answerLate(FakeOp::Update);
        auto [error, unknown] = errorOf([&] { shell.d.binding->update(obj, 2); });
        EXPECT_EQ(V{"late update"}, dir.faults);
        // Never "not applied": the server's form says nothing of it.
        EXPECT_EQ(rewrites, unknown);
        EXPECT_EQ(rewrites ? lateText(dir) + MAYBE : "", error);
    }
}

TEST(LateWrites, AConnectionThatTimedOutIsNotUsedAgain)
{
    FakeShell shell;
    FakeDirectory& dir = *shell.d.dir;
    const std::string dn = cn("quiet", dir.domainDN());
    seedScp(dir, dn, {"a"});
    dir.clearRequests();
    dir.failNext(FakeOp::Fetch, 1, dir.lateCode, lateText(dir));
    const char* attrs[] = {"keywords", nullptr};
    auto [error, unknown] = errorOf([&] { shell.d.binding->fetch(dn, attrs, ""); });
    EXPECT_EQ(lateText(dir), error);
    // Not repeated on the spot: the caller hears of the time-out at once.
    EXPECT_EQ(1, dir.count(FakeOp::Fetch));
    // The next request opens a new connection.
    EXPECT_FALSE(shell.d.binding->fetch(dn, attrs, "").isNull());
    EXPECT_EQ(1, dir.count(FakeOp::Connect));
}

// ---- saves made of two writes ----

// Which of the two writes of a save the directory holds.
using Steps = std::pair<bool, bool>;
const Steps OLD{false, false}, SAVED{true, true}, FIRST_ONLY{true, false};

struct Save {
    std::function<void()> run;
    std::function<Steps()> steps;
    std::string secondDn; // the target of the second write
    std::string undone;   // what a refusal of the second write says of the first
    std::string kept;     // what stands when the first cannot be taken back, and how that was tried
};

int countTo(const FakeDirectory& dir, FakeOp op, const std::string& dn)
{
    return static_cast<int>(std::count_if(dir.requests.begin(), dir.requests.end(), [&](const FakeRequest& r) {
        return r.op == op && lower(r.dn) == lower(dn);
    }));
}

// The steps of a profile renamed from cn `from` to `to` in container, then
// given attr = value. The cn is compared as the directory spells it.
std::function<Steps()> RenameThenUpdate(std::shared_ptr<FakeDirectory> dir, const std::string& container,
                                        const std::string& attr, const std::string& value,
                                        const std::string& from = "before", const std::string& to = "after")
{
    return [dir, container, attr, value, from, to] {
        const std::string dn = cn(dir->exists(cn(to, container)) ? to : from, container);
        EXPECT_TRUE(dir->exists(dn));
        if (!dir->exists(dn))
            return Steps{false, false};
        const bool renamed = vorn::DN::cnFromDn(dir->get(dn).dn()) == to;
        return Steps{renamed, dir->values(dn, attr) == V{value}};
    };
}

// A classic zone user's new UNIX name: its profile is renamed (cn), then
// updated (uid).
Save ClassicUserRenamed(FakeShell& s, const Where& w, const std::string& from, const std::string& to)
{
    auto z = NewZone(w, "classic-rfc", nullptr, "late");
    s.d.dir->seedUser("lateu");
    auto u = z->newNssZUser("lateu@example.test");
    u->setUid({true, 5001});
    u->setGid({true, 100});
    u->setUnixName({true, from});
    u->setShell({true, "/bin/sh"});
    u->setHome({true, "/home/" + from});
    z->saveNssZUser(u);
    auto loaded = z->getNssZUser("lateu@example.test", false);
    loaded->setUnixName({true, to});
    const std::string users = zoneChildDN(z->zoneObject.dn(), "Users");
    auto dir = s.d.dir;
    return {[z, loaded] { z->saveNssZUser(loaded); }, RenameThenUpdate(dir, users, "uid", to, from, to),
            cn(to, users), "the profile was renamed back " + to + " → " + from,
            "the profile stays renamed " + from + " → " + to + ": renaming it back"};
}

Save ClassicUserRename(FakeShell& s, const Where& w) { return ClassicUserRenamed(s, w, "before", "after"); }

// A classic zone group's new UNIX name and gid: renamed, then updated.
Save ClassicGroupRename(FakeShell& s, const Where& w)
{
    auto z = NewZone(w, "classic-rfc", nullptr, "lateg");
    vorn::ADObject account = addGroupAccount(*w.binding, w.base, "lategrp", "lategrp");
    IZoneSupportNssZoneGroup& groups = *z;
    std::shared_ptr<NssGroup> g = groups.newZGroup("lategrp@example.test");
    g->setUnixName({true, "before"});
    g->setGid({true, 5001});
    groups.saveGroup(g);
    g->setUnixName({true, "after"});
    g->setGid({true, 5002});
    const std::string grps = zoneChildDN(z->zoneObject.dn(), "Groups");
    auto dir = s.d.dir;
    return {[z, g]() mutable { static_cast<IZoneSupportNssZoneGroup&>(*z).saveGroup(g); },
            RenameThenUpdate(dir, grps, "gidNumber", "5002"), cn("after", grps),
            "the profile was renamed back after → before",
            "the profile stays renamed before → after: renaming it back"};
}

// A new computer whose account has no DNS host name yet: its profile is
// added, then the account is given the name.
Save ComputerWithoutHostName(FakeShell& s, const Where& w)
{
    auto z = NewZone(w, "classic-dynamic", nullptr, "latec");
    vorn::ADObject account(cn("latehost", w.base));
    account["objectClass"] = "computer";
    account["sAMAccountName"] = "LATEHOST$";
    w.binding->add(account);
    std::shared_ptr<ZoneComputer> computer = z->newZoneComputer("LATEHOST$@example.test");
    const std::string profiles = zoneChildDN(z->zoneObject.dn(), "Computers");
    const std::string accountDn = account.dn();
    auto dir = s.d.dir;
    // As the zone code spells it.
    const std::string profile = "cn=latehost.example.test,cn=Computers," + z->zoneObject.dn();
    return {[z, computer]() mutable { z->saveZoneComputer(computer); },
            [dir, profiles, accountDn] {
                return Steps{dir->subtree(profiles).size() == 2, !dir->values(accountDn, "dNSHostName").empty()};
            },
            accountDn, "the profile " + profile + " was removed again",
            "the profile " + profile + " stays added: removing it"};
}

// A new restricted command of an environment: the command is added, then
// the environment lists it.
Save RestrictedCommandInItsEnvironment(FakeShell& s, const Where& w)
{
    ZoneLayout layout;
    NewZone(w, "classic-rfc", &layout, "lateq");
    QMStorePtr store = QMStore::Create(s.d.binding, s.d.dir->get(layout.dn), 1, true);
    RSEnvPtr env = store->newRestrictEnv("shell");
    store->saveRestrictEnv(env);
    RestrictCommandPtr ls = store->newRestrictCommand("ls", env);
    ls->cmd = "/bin/ls";
    auto dir = s.d.dir;
    const std::string cmdDn = ls->dn(), envDn = env->dn();
    return {[store, ls] { store->saveRestrictCommand(ls); },
            [dir, cmdDn, envDn] { return Steps{dir->exists(cmdDn), !dir->values(envDn, AZ_TASK_OPS).empty()}; },
            envDn, "the command " + cmdDn + " was removed again",
            "the command " + cmdDn + " stays added outside its environment: removing it"};
}

// Each save is then run again as it stands in memory, with the directory
// answering: it completes what is missing, never writing again a first
// write that stands (a profile added again would meet "Already exists").
TEST(LateWrites, TwoWriteSavesNeverEndHalfDone)
{
    struct Kind {
        const char* name;
        Save (*make)(FakeShell&, const Where&);
        FakeOp first, second, undo;
    };
    const Kind kinds[] = {
        {"classic user renamed", ClassicUserRename, FakeOp::Rename, FakeOp::Update, FakeOp::Rename},
        {"classic group renamed", ClassicGroupRename, FakeOp::Rename, FakeOp::Update, FakeOp::Rename},
        {"computer added, account named", ComputerWithoutHostName, FakeOp::Add, FakeOp::Update, FakeOp::Remove},
        {"restricted command added, listed", RestrictedCommandInItsEnvironment, FakeOp::Add, FakeOp::Update,
         FakeOp::Remove},
    };
    enum Outcome { OK, ERROR, MAYBE_APPLIED };
    struct Case {
        int step; // 1 or 2
        const char* what;
        std::function<void(FakeDirectory&, const Kind&, FakeOp)> arm;
        Steps after;
        Outcome outcome;
        std::function<std::string(FakeDirectory&, const Save&)> text = {};
        int sends = 1; // requests of the step's kind
    };
    auto as = [](Answer a) { return [a](FakeDirectory& dir, const Kind&, FakeOp op) { arm(dir, op, 1, a); }; };
    auto refused = [](FakeDirectory& dir, const Kind&, FakeOp op) { dir.failNext(op, 1, 50, "Insufficient access"); };
    const Case cases[] = {
        {1, "late, applied", as(Answer::LateApplied), SAVED, OK},
        {2, "late, applied", as(Answer::LateApplied), SAVED, OK},
        {1, "answer lost, applied", as(Answer::LostApplied), SAVED, OK},
        {2, "answer lost, applied", as(Answer::LostApplied), SAVED, OK},
        {1, "timed out, not applied", as(Answer::TimedOut), OLD, ERROR,
         [](FakeDirectory& dir, const Save&) { return lateText(dir); }},
        // Not seen after a time-out is no refusal: the replace is sent once
        // more, which leaves what once leaves.
        {2, "timed out, not applied", as(Answer::TimedOut), SAVED, OK, {}, 2},
        {2, "applied only after the check",
         [](FakeDirectory& dir, const Kind&, FakeOp) { dir.applyLater(1, 1); }, SAVED, OK, {}, 2},
        {2, "timed out twice",
         [](FakeDirectory& dir, const Kind&, FakeOp op) { dir.failNext(op, 2, dir.lateCode, lateText(dir)); },
         FIRST_ONLY, MAYBE_APPLIED, {}, 2},
        // Once a send went out unanswered, whatever becomes of the repeat
        // leaves the outcome open: the first write stays. A repeat that never
        // went out says it was only tried.
        {2, "timed out, the repeat cannot be sent",
         [](FakeDirectory& dir, const Kind&, FakeOp op) {
             dir.failNext(op, 1, dir.lateCode, lateText(dir));
             dir.failNext(op, 2, 81);
         },
         FIRST_ONLY, MAYBE_APPLIED,
         [](FakeDirectory& dir, const Save&) {
             return lateText(dir) + " (tried once more: Can't contact LDAP server)" + MAYBE;
         },
         3},
        {2, "timed out, the repeat refused as busy",
         [](FakeDirectory& dir, const Kind&, FakeOp op) {
             dir.failNext(op, 1, dir.lateCode, lateText(dir));
             dir.failNext(op, 1, 51, "Server is busy");
         },
         FIRST_ONLY, MAYBE_APPLIED,
         [](FakeDirectory& dir, const Save&) { return lateText(dir) + " (sent once more: Server is busy)" + MAYBE; },
         2},
        // Refused with an answer: the first write is undone, and the error
        // says so; an undo refused too leaves the first write, named.
        {2, "refused", refused, OLD, ERROR,
         [](FakeDirectory&, const Save& save) { return "Insufficient access; " + save.undone; }},
        {2, "refused, the undo refused too",
         [refused](FakeDirectory& dir, const Kind& k, FakeOp op) {
             refused(dir, k, op);
             // The undo of a rename is the save's second rename.
             dir.failAfter(k.undo == k.first ? 1 : 0, k.undo, 1, 53, "Unwilling to perform");
         },
         FIRST_ONLY, ERROR,
         [](FakeDirectory&, const Save& save) {
             return "Insufficient access; " + save.kept + " failed: Unwilling to perform";
         }},
        // Unknowable: nothing after it, no undo on a guess, though the
        // server would take one.
        {1, "late, check unanswered", as(Answer::LateUnreadable), FIRST_ONLY, MAYBE_APPLIED},
        {2, "late, check unanswered", as(Answer::LateUnreadable), SAVED, MAYBE_APPLIED},
        {1, "late, then no answer", as(Answer::LateThenSilent), FIRST_ONLY, MAYBE_APPLIED},
        {2, "late, then no answer", as(Answer::LateThenSilent), SAVED, MAYBE_APPLIED},
        {2, "late, then server gone", as(Answer::LateThenGone), SAVED, MAYBE_APPLIED},
    };
    for (const Kind& k : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", step " + std::to_string(c.step) + " " + c.what);
            FakeShell shell;
            FakeDirectory& dir = *shell.d.dir;
            Save save = k.make(shell, Where{shell.d.binding, dir.domainDN()});
            EXPECT_EQ(OLD, save.steps());
            const FakeOp op = c.step == 1 ? k.first : k.second;
            dir.clearRequests();
            c.arm(dir, k, op);
            auto [error, unknown] = errorOf(save.run);
            EXPECT_FALSE(dir.faultPending());
            EXPECT_FALSE(dir.faults.empty());
            dir.clearFailures();
            // A kept-back write has landed by now, as a queued one would.
            EXPECT_EQ(c.after, save.steps());
            // Nothing that may be done is sent again; only a replace not
            // seen after a time-out is.
            EXPECT_EQ(c.sends, c.step == 1 ? dir.count(op) : countTo(dir, op, save.secondDn));
            if (c.outcome == OK) {
                EXPECT_EQ("", error);
                continue;
            }
            EXPECT_EQ(c.outcome == MAYBE_APPLIED, unknown);
            if (c.outcome == MAYBE_APPLIED && !c.text)
                EXPECT_EQ(lateText(dir) + MAYBE, error);
            else
                EXPECT_EQ(c.text(dir, save), error);
            if (c.step != 2)
                continue;
            // The administrator saves again.
            dir.clearRequests();
            EXPECT_EQ("", errorOf(save.run).first);
            EXPECT_EQ(SAVED, save.steps());
            EXPECT_EQ(c.after == OLD ? 1 : 0, dir.count(k.first));
        }
    }
}

// A rename that changes letter case only lands on the same DN: the uid
// written after it is judged exactly, so one not performed goes once more
// rather than leaving the name apart.
TEST(LateWrites, ACaseOnlyRenameEndsWithCnAndUidAlike)
{
    for (bool performed : {true, false}) {
        SCOPED_TRACE(performed ? "uid answered late" : "uid timed out");
        FakeShell shell;
        FakeDirectory& dir = *shell.d.dir;
        Save save = ClassicUserRenamed(shell, Where{shell.d.binding, dir.domainDN()}, "u1", "U1");
        EXPECT_EQ(OLD, save.steps());
        dir.clearRequests();
        if (performed)
            dir.answerLate(FakeOp::Update);
        else
            dir.failNext(FakeOp::Update, 1, dir.lateCode, lateText(dir));
        auto [error, unknown] = errorOf(save.run);
        EXPECT_EQ("", error);
        EXPECT_EQ(SAVED, save.steps());
        EXPECT_EQ(performed ? 1 : 2, countTo(dir, FakeOp::Update, save.secondDn));
    }
}

} // namespace

namespace {

// A local group profile's save stamps its container, then replaces the
// profile, objectClass included: the server completes the class list with
// its superclasses, which must not read as "not applied".
TEST(LateWrites, ALocalGroupProfileSavedLateIsSaved)
{
    for (const char* kind : {"tree-rfc", "tree-dynamic"}) {
        SCOPED_TRACE(kind);
        FakeShell shell;
        FakeDirectory& dir = *shell.d.dir;
        Where w{shell.d.binding, dir.domainDN()};
        auto zone = NewZone(w, kind, nullptr, "lglate");
        IZoneSupportNssLocalGroup& groups = *zone;
        std::shared_ptr<NssGroup> g = groups.newLocalGroup("lglate");
        g->setGid({true, 7001});
        groups.saveGroup(g);
        g = groups.getLocalGroup("lglate");
        g->setGid({true, 7002});
        dir.clearRequests();
        // The first update stamps the container, the second is the profile.
        dir.answerLate(FakeOp::Update, 2);
        auto [error, unknown] = errorOf([&] { groups.saveGroup(g); });
        EXPECT_EQ("", error);
        EXPECT_EQ(V{"late update"}, dir.faults);
        EXPECT_TRUE(readBackFollowed(dir, FakeOp::Update));
        EXPECT_EQ(7002u, groups.getLocalGroup("lglate")->gid.second);
    }
}

} // namespace
