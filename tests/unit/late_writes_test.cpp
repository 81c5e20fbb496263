// Writes whose answer comes too late, on the in-memory directory: the fake
// performs the write and then reports the time-out, or reports it without
// performing it, and can stop answering altogether afterwards. Each write
// kind is judged by what the directory holds; each save made of two writes
// ends with its profile wholly old or wholly new, unless the outcome cannot
// be learned, which its message says.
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
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string MAYBE = "; it may have been applied";

// How the directory answers the chosen write.
enum class Answer {
    LateApplied,     // performed, answered too late
    LateReconnected, // the same, and the read that checks it finds the connection dropped
    TimedOut,        // not performed, answered with the time-out
    LateUnreadable,  // performed, and the read that checks it times out too
    LateThenSilent,  // performed, and then the server answers nothing more
    LateThenGone,    // performed, and then the server cannot be reached
};

const char* answerName(Answer a)
{
    switch (a) {
    case Answer::LateApplied: return "late, applied";
    case Answer::LateReconnected: return "late, applied, read back on a new connection";
    case Answer::TimedOut: return "timed out, not applied";
    case Answer::LateUnreadable: return "late, check unanswered";
    case Answer::LateThenSilent: return "late, then no answer";
    case Answer::LateThenGone: return "late, then server gone";
    }
    return "?";
}

bool unknowable(Answer a)
{
    return a == Answer::LateUnreadable || a == Answer::LateThenSilent || a == Answer::LateThenGone;
}
bool applies(Answer a) { return a != Answer::TimedOut; }

std::string lateText(FakeDirectory& dir)
{
    return "LDAP server " + dir.getServer() + " did not answer within " + std::to_string(dir.getTimeout2()) +
           " seconds";
}

// Arms the fake for the nth write of kind op.
void arm(FakeDirectory& dir, FakeOp op, int nth, Answer a)
{
    switch (a) {
    case Answer::LateApplied: dir.answerLate(op, nth); break;
    case Answer::LateReconnected:
        dir.answerLate(op, nth);
        // No read comes between the write and its check.
        dir.failNext(FakeOp::Fetch, 1, 81);
        break;
    case Answer::TimedOut: dir.failAfter(nth - 1, op, 1, dir.lateCode, lateText(dir)); break;
    case Answer::LateUnreadable: dir.answerLate(op, nth, dir.lateCode, 1); break;
    case Answer::LateThenSilent: dir.answerLate(op, nth, dir.lateCode); break;
    case Answer::LateThenGone: dir.answerLate(op, nth, 81); break;
    }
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
    std::vector<Answer> answers = {Answer::LateApplied,    Answer::LateReconnected, Answer::TimedOut,
                                   Answer::LateUnreadable, Answer::LateThenSilent,  Answer::LateThenGone};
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
         // Never performed: the object there is not the one sent.
         [](FakeDirectory&, const std::string&) { return false; },
         [](const std::string& base) { return cn("taken", base); },
         {Answer::TimedOut}},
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
            for (Answer a : c.answers) {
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
                auto [error, unknown] = errorOf(write, code);
                d.dir->clearFailures();

                const bool held = c.holds(*d.dir, base);
                // Whatever came, the write went out once: one that may
                // be done is never repeated.
                EXPECT_EQ(1, d.dir->count(c.op));
                if (unknowable(a)) {
                    EXPECT_TRUE(unknown);
                    EXPECT_EQ(lateText(*d.dir) + MAYBE, error);
                    EXPECT_EQ(dnBefore, obj.dn());
                    continue;
                }
                EXPECT_FALSE(unknown) << error;
                if (applies(a) && held) {
                    EXPECT_EQ("", error);
                    EXPECT_EQ(c.dnAfter(base), obj.dn());
                    // Written values are no longer pending in the handle.
                    if (c.op == FakeOp::Add || c.op == FakeOp::Update) {
                        for (auto& [name, attr] : obj)
                            EXPECT_FALSE(attr.isChanged()) << name;
                    }
                } else {
                    // Not done, as the directory shows: the time-out stands.
                    EXPECT_FALSE(held);
                    EXPECT_EQ(lateText(*d.dir), error);
                    EXPECT_EQ(dnBefore, obj.dn());
                }
            }
        }
    }
}

// ---- saves made of two writes ----

// Which of the two writes of a save the directory holds.
using Steps = std::pair<bool, bool>;
const Steps OLD{false, false}, SAVED{true, true}, FIRST_ONLY{true, false};

struct Save {
    std::function<void()> run;
    std::function<Steps()> steps;
};

// The steps of a profile renamed from cn "before" to "after" in container,
// then given attr = value.
std::function<Steps()> RenameThenUpdate(std::shared_ptr<FakeDirectory> dir, const std::string& container,
                                        const std::string& attr, const std::string& value)
{
    return [dir, container, attr, value] {
        const bool renamed = dir->exists(cn("after", container));
        const std::string dn = cn(renamed ? "after" : "before", container);
        EXPECT_TRUE(dir->exists(dn));
        return Steps{renamed, dir->values(dn, attr) == V{value}};
    };
}

// A classic zone user's new UNIX name: its profile is renamed (cn), then
// updated (uid).
Save ClassicUserRename(FakeShell& s, const Where& w)
{
    auto z = NewZone(w, "classic-rfc", nullptr, "late");
    s.d.dir->seedUser("lateu");
    auto u = z->newNssZUser("lateu@example.test");
    u->setUid({true, 5001});
    u->setGid({true, 100});
    u->setUnixName({true, "before"});
    u->setShell({true, "/bin/sh"});
    u->setHome({true, "/home/before"});
    z->saveNssZUser(u);
    auto loaded = z->getNssZUser("lateu@example.test", false);
    loaded->setUnixName({true, "after"});
    const std::string users = zoneChildDN(z->zoneObject.dn(), "Users");
    auto dir = s.d.dir;
    return {[z, loaded] { z->saveNssZUser(loaded); }, RenameThenUpdate(dir, users, "uid", "after")};
}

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
            RenameThenUpdate(dir, grps, "gidNumber", "5002")};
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
    return {[z, computer]() mutable { z->saveZoneComputer(computer); },
            [dir, profiles, accountDn] {
                return Steps{dir->subtree(profiles).size() == 2, !dir->values(accountDn, "dNSHostName").empty()};
            }};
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
            [dir, cmdDn, envDn] { return Steps{dir->exists(cmdDn), !dir->values(envDn, AZ_TASK_OPS).empty()}; }};
}

TEST(LateWrites, TwoWriteSavesNeverEndHalfDone)
{
    struct Kind {
        const char* name;
        Save (*make)(FakeShell&, const Where&);
        FakeOp first, second;
    };
    const Kind kinds[] = {
        {"classic user renamed", ClassicUserRename, FakeOp::Rename, FakeOp::Update},
        {"classic group renamed", ClassicGroupRename, FakeOp::Rename, FakeOp::Update},
        {"computer added, account named", ComputerWithoutHostName, FakeOp::Add, FakeOp::Update},
        {"restricted command added, listed", RestrictedCommandInItsEnvironment, FakeOp::Add, FakeOp::Update},
    };
    struct Case {
        int step; // 1 or 2
        Answer answer;
        Steps after;
        bool maybe; // the error says it may have been applied ("" error: success)
        bool fails;
    };
    const Case cases[] = {
        {1, Answer::LateApplied, SAVED, false, false},
        {2, Answer::LateApplied, SAVED, false, false},
        {1, Answer::TimedOut, OLD, false, true},
        // Known not done: the first write is undone.
        {2, Answer::TimedOut, OLD, false, true},
        // Unknowable: nothing after it, no undo on a guess, though the
        // server would take one.
        {1, Answer::LateUnreadable, FIRST_ONLY, true, true},
        {2, Answer::LateUnreadable, SAVED, true, true},
        {1, Answer::LateThenSilent, FIRST_ONLY, true, true},
        {2, Answer::LateThenSilent, SAVED, true, true},
        {2, Answer::LateThenGone, SAVED, true, true},
    };
    for (const Kind& k : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", step " + std::to_string(c.step) + " " + answerName(c.answer));
            FakeShell shell;
            FakeDirectory& dir = *shell.d.dir;
            Save save = k.make(shell, Where{shell.d.binding, dir.domainDN()});
            EXPECT_EQ(OLD, save.steps());
            arm(dir, c.step == 1 ? k.first : k.second, 1, c.answer);
            auto [error, unknown] = errorOf(save.run);
            dir.clearFailures();
            EXPECT_EQ(c.after, save.steps());
            if (!c.fails) {
                EXPECT_EQ("", error);
                continue;
            }
            EXPECT_EQ(c.maybe, unknown);
            EXPECT_EQ(lateText(dir) + (c.maybe ? MAYBE : ""), error);
        }
    }
}

} // namespace
