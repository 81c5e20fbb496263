// Zone users and local users through the zone's capabilities, on zones made
// with plain adds: what each schema writes and reads back, the checks before
// a save, aliases, orphans, names that need escaping, and saves the
// directory refuses. The scenarios run on the in-memory directory and on the
// test DC; the rest on the one whose means they need.
#include "dc_fixture.h"
#include "fake_directory.h"
#include "scenario_support.h"
#include "schema/zschema.h"
#include "test_support.h"
#include "zone/zone.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Names the same domain as the "@example.test" that principal() appends and the tests spell out,
// so the two must change together. The SFU tests build account DNs from it, because there the
// fields sit on the account itself.
const std::string BASE = "DC=example,DC=test";
// The trailing star takes whatever number a schema puts after the prefix, 2 to 5 in the tests
// here. "$VornPendingUserVersion1" does not begin with "$VornUserVersion", so this filter leaves
// pending profiles out, and likewise local users.
const char USERS[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornUserVersion*))";
const char PENDING[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornPendingUserVersion*))";
const char LOCALS[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornLocalUserVersion*))";

// Drops order and duplicates, for values that may come back in any order. A value stored twice
// would go unnoticed through it; where the number of values matters, compare the list itself or
// its size.
std::set<std::string> Set(const V& v) { return {v.begin(), v.end()}; }

// A zone of the kind named CN=<name> below w.base.
std::shared_ptr<TestZone> UserZone(const Where& w, const std::string& kind, const std::string& name)
{
    return NewZone(w, kind, nullptr, name);
}

// A user account below w.base, read back; sAMAccountName is the tag and
// this process's id, unique in the domain and within its 20 characters.
vorn::ADObject UserAccount(const Where& w, const std::string& tag, const std::string& cn = "")
{
    // The remainder has at most six digits, so process 1234567 gives "zu1234567" for the tag
    // "zu1", and a tag may have up to 14 characters. One process must not use a tag twice, since
    // the second add would ask for the same account name.
    const std::string sam = tag + std::to_string(getpid() % 1000000);
    // Without a cn the account name serves as cn too. A given cn is passed unescaped, as with
    // "Smith, Ann (x)+1 #=", and childDN does the escaping.
    vorn::ADObject u(vorn::DN::childDN(w.base, cn.empty() ? sam : cn));
    u["objectClass"] = "user";
    u["sAMAccountName"] = sam;
    w.binding->add(u);
    // The directory assigns the SID and the GUID during the add. The object built here has
    // neither, and callers compare both, so they need the copy read back.
    return Read(w, u.dn());
}
// Put together from the account name; these accounts get no userPrincipalName. The case of the tag
// is kept, which is why expectations about stored or loaded names go through lower().
std::string principal(const vorn::ADObject& a) { return a.getString("sAMAccountName", "") + "@example.test"; }

std::string users(TestZone& z) { return zoneChildDN(z.zoneObject.dn(), "Users"); }
std::string locals(TestZone& z) { return zoneChildDN(z.zoneObject.dn(), "LocalUsers"); }

// A new profile of the account with every field set.
std::shared_ptr<NssZoneUser> complete(TestZone& z, const std::string& account, uint32_t uid,
                                      const std::string& unixName)
{
    // newNssZUser() looks for an existing profile first, so this throws "User already exists" when
    // the account has one in the zone, before any field is set. Nothing is written until the
    // caller saves.
    auto u = z.newNssZUser(account);
    u->setUid({true, uid});
    u->setGid({true, 100});
    u->setUnixName({true, unixName});
    u->setShell({true, "/bin/sh"});
    u->setHome({true, "/home/" + unixName});
    u->setGecos({true, "Gecos " + unixName});
    return u;
}
// Unsets every field; gecos stays when keepGecos.
void unsetFields(NssZoneUser& u, bool keepGecos)
{
    // The first half of each pair says whether the field is set; the 0 or empty string beside
    // false is only a filler. Extended attributes are left as they are.
    u.setUid({false, 0});
    u.setGid({false, 0});
    u.setShell({false, ""});
    u.setHome({false, ""});
    u.setUnixName({false, ""});
    if (!keepGecos)
        u.setGecos({false, ""});
}
V names(TestZone& z, const char* filter = USERS)
{
    std::vector<std::shared_ptr<NssZoneUser>> list;
    z.getNssZUsers(filter, list);
    V out;
    for (auto& u : list)
        out.push_back(u->getQualifiedName(false));
    return out;
}

// ---- the scenarios of both directories ----

void EveryScpKindWritesReadsRenamesListsAndDeletes(const Where& w)
{
    // rfc tells whether the fields go to attributes such as uidNumber or into keywords as
    // "name:value" text. marker is the number that ends displayName.
    struct Case {
        const char* kind;
        bool rfc;
        int marker;
    };
    // The marker does not identify a schema: classic-rfc-v3 and classic-rfc both write 3, and the
    // two dynamic classic kinds both write 2. What sets the v3 kinds apart is managedBy, checked
    // further down by schema version.
    const Case cases[] = {{"classic-rfc-v3", true, 3},  {"classic-rfc", true, 3},      {"classic-dynamic-v3", false, 2},
                          {"classic-dynamic", false, 2}, {"tree-rfc", true, 5},         {"tree-dynamic", false, 4},
                          {"computer-rfc", true, 5},     {"computer-dynamic", false, 4}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The running number keeps the eight rounds apart in one directory: round 1 uses zone z1,
        // UNIX name unix1 and uid 2001, round 8 uses z8, unix8 and 2008.
        const std::string tag = std::to_string(++n);
        auto z = UserZone(w, c.kind, "z" + tag);
        // The version number sorts the schemas: up to 3 is a v3 classic zone, up to 5 is classic,
        // anything above is a tree or computer zone. The expected DN, keywords, gecos and
        // managedBy below all follow from these two flags.
        const bool classic = z->schema->version() <= 5;
        const bool v3 = z->schema->version() <= 3;
        vorn::ADObject account = UserAccount(w, "zu" + tag);
        const std::string who = principal(account);

        auto u = complete(*z, who, 2000 + n, "unix" + tag);
        EXPECT_TRUE(u->isNew);
        // A successful save clears isNew and fills u->profile with the entry written, so the DN
        // can be taken from the object afterwards.
        z->saveNssZUser(u);
        EXPECT_FALSE(u->isNew);

        // A classic zone names the entry by UNIX name, the others by the lowercased principal.
        // That decides whether a later change of UNIX name has to move the entry.
        const std::string dn = zoneChildDN(users(*z), classic ? "unix" + tag : lower(who));
        vorn::ADObject p = Read(w, dn);
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(dn, u->profile.dn());
        EXPECT_EQ(lower(classic ? "unix" + tag : who), lower(p.getString("cn", "")));
        const V classes = Values(p, "objectClass");
        EXPECT_TRUE(Has(classes, "serviceConnectionPoint"));
        EXPECT_EQ(c.rfc, Has(classes, "posixAccount"));
        EXPECT_EQ(V{"$VornUserVersion" + std::to_string(c.marker)}, Values(p, "displayName"));
        // parentLink holds the account's SID and is the tie from the profile back to its owner.
        // Tree and computer zones have it without a unix_enabled keyword beside it.
        V keywords = {"parentLink:" + account.sid().toMSString()};
        if (classic)
            keywords.push_back("unix_enabled:False");
        // In the dynamic kinds keywords carry the fields. A classic zone gets no "login:" since
        // its cn already is the UNIX name, and no "gecos:" although the field was set before the
        // save.
        if (!c.rfc) {
            keywords.insert(keywords.end(), {"gid:100", "home:/home/unix" + tag, "shell:/bin/sh",
                                             "uid:" + std::to_string(2000 + n)});
            if (!classic)
                keywords.insert(keywords.end(), {"gecos:Gecos unix" + tag, "login:unix" + tag});
        }
        // Compares the whole set, so an unexpected extra keyword fails as well as a missing one.
        // For the rfc kinds this proves that no field is written in both places.
        EXPECT_EQ(Set(keywords), Set(Values(p, "keywords")));
        EXPECT_EQ(c.rfc ? V{std::to_string(2000 + n)} : V{}, Values(p, "uidNumber"));
        EXPECT_EQ(c.rfc ? V{"100"} : V{}, Values(p, "gidNumber"));
        // The attribute uid holds the UNIX name, while the keyword "uid:" of the dynamic kinds
        // holds the number, which the rfc kinds keep in uidNumber. Mixing up the two is easy when
        // a schema is changed.
        EXPECT_EQ(c.rfc ? V{"unix" + tag} : V{}, Values(p, "uid"));
        EXPECT_EQ(c.rfc ? V{"/bin/sh"} : V{}, Values(p, "loginShell"));
        EXPECT_EQ(c.rfc ? V{"/home/unix" + tag} : V{}, Values(p, "unixHomeDirectory"));
        // The conjunction binds tighter than the conditional, so gecos is expected from tree-rfc
        // and computer-rfc and must be empty for the other six kinds.
        EXPECT_EQ(c.rfc && !classic ? V{"Gecos unix" + tag} : V{}, Values(p, "gecos"));
        // Only the v3 kinds link to the account by DN. In the rest the SID in parentLink has to be
        // enough to find it.
        EXPECT_EQ(v3 ? V{account.dn()} : V{}, Values(p, "managedBy"));

        // by principal and by UNIX name
        for (auto [name, byUnix] : {std::pair{who, false}, std::pair{"unix" + tag, true}}) {
            // Both ways in must end at the same profile and the same account: by principal through
            // the owner, by UNIX name through the stored login, uid or cn, and from there to the
            // account.
            auto got = z->getNssZUser(name, byUnix);
            EXPECT_EQ(lower(who), got->userName);
            EXPECT_EQ(NssUint(true, 2000 + n), got->getUid());
            EXPECT_EQ(NssUint(true, 100), got->getGid());
            EXPECT_EQ(NssString(true, "unix" + tag), got->getUnixName());
            EXPECT_EQ(NssString(true, "/bin/sh"), got->getShell());
            EXPECT_EQ(NssString(true, "/home/unix" + tag), got->getHome());
            // a classic zone stores no gecos: the account's cn stands in
            EXPECT_EQ(NssString(true, classic ? account.getString("cn", "") : "Gecos unix" + tag), got->getGecos());
            EXPECT_EQ(account.guid(), got->aduObject.guid());
            EXPECT_FALSE(got->isNew);
        }

        // a change and a new UNIX name
        auto got = z->getNssZUser(who, false);
        got->setShell({true, "/bin/zsh"});
        got->setUnixName({true, "renamed" + tag});
        z->saveNssZUser(got);
        // For a classic kind in round 1 the entry moves from cn unix1 to renamed1 and the old DN
        // must be empty. Elsewhere the DN stays and the name changes inside the entry.
        const std::string now = classic ? zoneChildDN(users(*z), "renamed" + tag) : dn;
        EXPECT_EQ(classic, Read(w, dn).isNull());
        ASSERT_FALSE(Read(w, now).isNull());
        EXPECT_EQ(V{"$VornUserVersion" + std::to_string(c.marker)}, Values(Read(w, now), "displayName"));
        auto again = z->getNssZUser("renamed" + tag, true);
        EXPECT_EQ(NssString(true, "/bin/zsh"), again->getShell());
        // Refusal() hands back the message of the exception, or "no error" when none is thrown. A
        // miss by UNIX name and a miss by principal have different messages, and both are part of
        // what callers see.
        EXPECT_EQ("could not find zone entry", Refusal([&] { z->getNssZUser("unix" + tag, true); }));

        EXPECT_EQ(V{lower(who)}, names(*z));
        EXPECT_EQ(V{}, names(*z, PENDING));
        // a pending profile, written by another tool, has no account yet
        vorn::ADObject pending(zoneChildDN(users(*z), "pending" + tag));
        // Added through the binding, since the zone's own calls make profiles for an account.
        // Without a parentLink there is no owner to name, so the listing shows "*<unknown user>".
        pending["objectClass"] = "serviceConnectionPoint";
        pending["displayName"] = "$VornPendingUserVersion1";
        pending["keywords"] = "uid:77";
        w.binding->add(pending);
        EXPECT_EQ(V{lower(who)}, names(*z));
        EXPECT_EQ(V{"*<unknown user>"}, names(*z, PENDING));

        // Deletes through the object loaded after the rename, which carries the entry's present
        // DN. The pending profile stays in the container, and the last listing must still come out
        // empty.
        z->deleteNssZUser(again);
        EXPECT_TRUE(Read(w, now).isNull());
        EXPECT_EQ("NssUser not in current zone", Refusal([&] { z->getNssZUser(who, false); }));
        EXPECT_EQ(V{}, names(*z));
    }
}

void NamesWithDnAndFilterMetacharactersAreStoredAndFoundExactly(const Where& w)
{
    // The comma, plus, equals sign, leading hash and leading space matter in a DN; the star and
    // parentheses in a search filter; the backslash in both. In the last name the hex escape ends
    // at "r", which is no hex digit; a letter from a to f there would be read into the character.
    const V tricky = {"a,b", "x+y", "k=v", "st*r", "(p)", "back\\slash", "#hash", " lead", "j\xc3\xbcrgen"};
    auto classic = UserZone(w, "classic-dynamic", "mc");
    const std::vector<std::shared_ptr<TestZone>> trees = {UserZone(w, "tree-rfc", "mt"), UserZone(w, "tree-dynamic", "md")};
    int n = 0;
    for (const std::string& name : tricky) {
        SCOPED_TRACE(name);
        // One account for each name, m1 to m9 before the process id, and it gets a profile in all
        // three zones. The zones must not disturb one another's duplicate checks.
        vorn::ADObject a = UserAccount(w, "m" + std::to_string(++n));
        for (auto z : trees) {
            z->saveNssZUser(complete(*z, principal(a), 4000 + n, name));
            auto got = z->getNssZUser(name, true);
            EXPECT_EQ(lower(principal(a)), got->userName);
            EXPECT_EQ(NssString(true, name), got->getUnixName());
            // The zone user just saved has this same UNIX name in the same zone, and the local
            // user is still accepted. The duplicate check of local users looks at local users.
            z->saveNssLocalUser(z->newNssLocalUser(name));
            EXPECT_EQ(NssString(true, name), z->getNssLocalUser(name)->getUnixName());
        }
        classic->saveNssZUser(complete(*classic, principal(a), 4000 + n, name));
        EXPECT_EQ(NssString(true, name), classic->getNssZUser(name, true)->getUnixName());
        EXPECT_EQ(lower(principal(a)), classic->getNssZUser(name, true)->userName);
        // The cn read back must be the plain name, without the escapes its DN needs: cn "a,b" and
        // not "a\,b".
        EXPECT_EQ(name, Read(w, zoneChildDN(users(*classic), name)).getString("cn", ""));
    }
    // a pattern is no name
    EXPECT_EQ("could not find zone entry", Refusal([&] { classic->getNssZUser("st*", true); }));
    // If the star went into the filter unescaped, "st*" would find the stored "st*r" and "*" would
    // find any local user at all.
    for (auto z : trees) {
        EXPECT_EQ("could not find zone entry", Refusal([&] { z->getNssZUser("st*", true); }));
        EXPECT_EQ("LocalUser not in current zone", Refusal([&] { z->getNssLocalUser("*"); }));
    }

    // an account whose own DN needs escaping is named by it in managedBy
    auto v3 = UserZone(w, "classic-rfc-v3", "mv3");
    vorn::ADObject odd = UserAccount(w, "od", "Smith, Ann (x)+1 #=");
    auto u = complete(*v3, principal(odd), 4100, "odd");
    EXPECT_EQ(principal(odd), u->upn); // no UPN: the user name stands in
    v3->saveNssZUser(u);
    // Compared with the DN as the directory returned it for the account, so the escaping must
    // neither be lost nor applied twice.
    EXPECT_EQ(V{odd.dn()}, Values(Read(w, u->profile.dn()), "managedBy"));
    EXPECT_EQ(odd.guid(), v3->getNssZUser(principal(odd), false)->aduObject.guid());
}

// ---- the two directories ----

// The in-memory directory, with the directory's own means: failures on
// demand, state changed without a request.
class ZoneUsers : public FakeScenario {
protected:
    std::shared_ptr<TestZone> zone(const std::string& kind, const std::string& name) { return UserZone(w, kind, name); }
};

// The test DC and what it refuses itself.
class DcUsers : public DcScenario {
protected:
    std::shared_ptr<TestZone> zone(const std::string& kind, const std::string& name) { return UserZone(w, kind, name); }
    vorn::ADObject account(const std::string& tag, const std::string& cn = "") { return UserAccount(w, tag, cn); }
};

// Takes the name of a scenario function and registers it with both fixtures, so it has to stand
// below the two classes and the scenarios.
#define ON_BOTH(Scenario) SCENARIO_ON_BOTH(ZoneUsers, DcUsers, Scenario)

ON_BOTH(EveryScpKindWritesReadsRenamesListsAndDeletes)
ON_BOTH(NamesWithDnAndFilterMetacharactersAreStoredAndFoundExactly)

TEST_F(ZoneUsers, FieldsUnsetBeforeASaveLeaveNothingBehind)
{
    for (const char* kind : {"tree-rfc", "tree-dynamic"}) {
        SCOPED_TRACE(kind);
        auto z = zone(kind, std::string("f-") + kind);
        // kind[5] is the letter after "tree-", which makes the accounts fr and fd.
        d.dir->seedUser(std::string("f") + kind[5]);
        auto u = complete(*z, std::string("f") + kind[5] + "@example.test", 7, "fu");
        u->setExtAttr("aix.maxage", {true, "4"});
        z->saveNssZUser(u);
        // The same object is saved again, now as an update of the entry it made. Dropping a field
        // must remove the stored value; skipping unset fields would leave the old shell in the
        // directory.
        u->setShell({false, ""});
        u->setGecos({false, ""});
        u->setExtAttr("aix.maxage", {false, ""});
        z->saveNssZUser(u);
        const std::string dn = u->profile.dn();
        for (const char* attr : {"loginShell", "gecos"})
            EXPECT_EQ(V{}, d.dir->values(dn, attr)) << attr;
        // rfind(prefix, 0) is 0 exactly when the keyword begins with the prefix. The condition
        // therefore holds only for a keyword that begins with none of the three.
        for (const std::string& k : d.dir->values(dn, "keywords"))
            EXPECT_TRUE(k.rfind("shell:", 0) && k.rfind("gecos:", 0) && k.rfind("aix.", 0)) << k;
        auto got = z->getNssZUser("fu", true);
        EXPECT_FALSE(got->getShell().first);
        EXPECT_FALSE(got->getGecos().first);
        EXPECT_FALSE(got->getExtAttr("aix.maxage").first);
    }
}

TEST_F(ZoneUsers, ClassicGidOfTheTopBitStandsForTheUid)
{
    auto classic = zone("classic-dynamic", "gc");
    auto tree = zone("tree-rfc", "gt");
    d.dir->seedUser("g1");
    d.dir->seedUser("g2");
    auto a = complete(*classic, "g1@example.test", 4321, "g1");
    // 2147483648 is 2 to the power 31, the top bit alone. In a classic zone the save replaces it
    // by the uid, here 4321, both in the directory and in the object the caller holds.
    a->setGid({true, 2147483648u});
    classic->saveNssZUser(a);
    EXPECT_EQ(NssUint(true, 4321), a->getGid());
    EXPECT_TRUE(Set(d.dir->values(a->profile.dn(), "keywords")).count("gid:4321"));
    auto b = complete(*tree, "g2@example.test", 4321, "g2");
    b->setGid({true, 2147483648u});
    tree->saveNssZUser(b);
    // kept as a 32-bit signed integer, as the DC keeps it
    EXPECT_EQ(V{"-2147483648"}, d.dir->values(b->profile.dn(), "gidNumber"));
    // The load turns the signed value back into the unsigned one: -2147483648 plus 4294967296 is
    // 2147483648. In a tree zone the number has no special meaning and must come back as it was
    // set.
    EXPECT_EQ(NssUint(true, 2147483648u), tree->getNssZUser("g2", true)->getGid());
}

TEST_F(ZoneUsers, LocalUsersInTreeAndComputerZones)
{
    struct Case {
        const char* kind;
        bool rfc;
    };
    int n = 0;
    for (const Case& c : {Case{"tree-rfc", true}, Case{"tree-dynamic", false}, Case{"computer-rfc", true},
                          Case{"computer-dynamic", false}}) {
        SCOPED_TRACE(c.kind);
        auto z = zone(c.kind, "l" + std::to_string(++n));
        // the first save makes the container
        d.dir->erase(locals(*z));
        // Taken before the save, so that the time stamped on the container can be checked against
        // a lower bound.
        const time_t before = time(nullptr);
        auto lu = z->newNssLocalUser("svc");
        EXPECT_TRUE(lu->isNew);
        lu->setUid({true, 500});
        lu->setShell({true, "/bin/false"});
        lu->setProfileFlag({true, LocalUserState("2")});
        z->saveNssLocalUser(lu);
        const std::string dn = zoneChildDN(locals(*z), "svc");
        ASSERT_TRUE(d.dir->exists(dn));
        // Local users have their own numbering: 2 for the rfc kinds and 1 for the dynamic ones,
        // unrelated to the markers of zone users.
        EXPECT_EQ(V{c.rfc ? "$VornLocalUserVersion2" : "$VornLocalUserVersion1"}, d.dir->values(dn, "displayName"));
        // The profile flag has no attribute of its own and stays in keywords even for the rfc
        // kinds. No parentLink is expected, since a local user has no account behind it.
        EXPECT_EQ(Set(c.rfc ? V{"profileflag:2"} : V{"login:svc", "profileflag:2", "shell:/bin/false", "uid:500"}),
                  Set(d.dir->values(dn, "keywords")));
        EXPECT_EQ(c.rfc ? V{"svc"} : V{}, d.dir->values(dn, "uid"));
        V stamp = d.dir->values(locals(*z), "description");
        ASSERT_EQ(1u, stamp.size());
        ASSERT_EQ(0u, stamp[0].rfind("lastupdatetime:", 0));
        // "lastupdatetime:" has 15 characters; the digits after it are the time.
        long long ft = std::stoll(stamp[0].substr(15));
        // The stamp is in Windows file time, units of 100 nanoseconds since 1601. One second is
        // 10000000 units, and 116444736000000000 units lie between 1601 and 1970, so Unix time 1
        // becomes 116444736010000000. The clock may move on during the save, hence "at least".
        EXPECT_GE(ft, before * 10000000LL + 116444736000000000LL);
        EXPECT_EQ(V{}, d.dir->values(users(*z), "description")); // the Users container is never stamped

        auto got = z->getNssLocalUser("svc");
        EXPECT_EQ(NssUint(true, 500), got->getUid());
        EXPECT_EQ(NssString(true, "svc"), got->getUnixName());
        EXPECT_EQ("2", got->getProfileFlag().second.get());
        EXPECT_TRUE(got->getProfileFlag().first);
        // An unset flag must take its keyword away; the "-" is a filler and must not be stored.
        got->setProfileFlag({false, LocalUserState("-")});
        z->saveNssLocalUser(got);
        for (const std::string& k : d.dir->values(dn, "keywords"))
            EXPECT_NE(0u, k.rfind("profileflag", 0)) << k;
        EXPECT_FALSE(z->getNssLocalUser("svc")->getProfileFlag().first);

        // a profile another tool wrote without the name field has its cn
        d.dir->seed(zoneChildDN(locals(*z), "raw+1"),
                    {{"objectClass", {"serviceConnectionPoint"}}, {"displayName", {"$VornLocalUserVersion1"}}});
        EXPECT_EQ(NssString(true, "raw+1"), z->getNssLocalUser("raw+1")->getUnixName());
        // "raw" is not a shorter form of "raw+1": for local users the plus belongs to the name and
        // does not start an alias suffix.
        EXPECT_EQ("LocalUser not in current zone", Refusal([&] { z->getNssLocalUser("raw"); }));

        std::vector<std::shared_ptr<NssLocalUser>> list;
        z->getNssLocalUsers(LOCALS, list);
        std::set<std::string> listed;
        for (auto& l : list)
            listed.insert(l->getUserName());
        EXPECT_EQ((std::set<std::string>{"raw+1", "svc"}), listed);

        // The name is checked when the object is made, before any field is set or saved.
        EXPECT_EQ("User already exists", Refusal([&] { z->newNssLocalUser("svc"); }));
        // a local user's UNIX name may hold "@"; 64 characters fit a cn, 65 do not
        for (const std::string& name : {std::string("a@b"), std::string(64, 'x')}) {
            auto ok = z->newNssLocalUser(name);
            z->saveNssLocalUser(ok);
            EXPECT_TRUE(d.dir->exists(zoneChildDN(locals(*z), name))) << name;
        }
        // The length limit is applied by the save and not by newNssLocalUser(), so making the
        // object succeeds. The refusal must come before the write and leave the object new.
        auto tooLong = z->newNssLocalUser(std::string(65, 'y'));
        EXPECT_EQ("User name length has exceeded the limit", Refusal([&] { z->saveNssLocalUser(tooLong); }));
        EXPECT_FALSE(d.dir->exists(zoneChildDN(locals(*z), std::string(65, 'y'))));
        EXPECT_TRUE(tooLong->isNew);

        // Clears the stamp of the earlier saves. The value found after the delete can then only
        // come from the delete, which must stamp the container too.
        d.dir->set(locals(*z), "description", {});
        z->deleteNssLocalUser(got);
        EXPECT_FALSE(d.dir->exists(dn));
        EXPECT_EQ(1u, d.dir->values(locals(*z), "description").size());
        std::shared_ptr<NssUser> unsaved = z->newNssLocalUser("never");
        EXPECT_EQ("Zone user has not been created", Refusal([&] { z->deleteNssLocalUser(unsaved); }));
    }
}

TEST_F(ZoneUsers, ProfileChecksRefuseWithTheirMessages)
{
    auto classic = zone("classic-rfc", "cc");
    auto tree = zone("tree-dynamic", "ct");
    auto sfu = zone("classic-sfu", "cs");
    d.dir->seedUser("ann");
    d.dir->seedUser("bob");
    d.dir->seedUser("carl");
    // one profile each zone already holds
    classic->saveNssZUser(complete(*classic, "bob@example.test", 10, "taken"));
    tree->saveNssZUser(complete(*tree, "bob@example.test", 10, "taken"));

    using Setup = std::function<std::shared_ptr<NssUser>()>;
    // Returns a function that builds the profile later, when its case runs. zone and edit are
    // captured by value because the returned function outlives this call's parameters. Each case
    // can start from a new profile for ann because none of them is saved.
    auto zoneUser = [&](std::shared_ptr<TestZone> z, std::function<void(NssZoneUser&)> edit) -> Setup {
        return [z, edit] {
            auto u = complete(*z, "ann@example.test", 20, "ann");
            edit(*u);
            return u;
        };
    };
    // profile builds the object to check, and message is the exact text expected, including the
    // trailing blank in the "@" case.
    struct Case {
        const char* what;
        std::shared_ptr<TestZone> zone;
        Setup profile;
        const char* message;
    };
    // Classic zones want the full set of fields except gecos, while a tree zone is content with
    // one field of any kind. The last case uses carl, an account name in the zone's domain that
    // belongs to someone other than the profile's owner, ann.
    const Case cases[] = {
        {"classic without shell", classic, zoneUser(classic, [](NssZoneUser& u) { u.setShell({false, ""}); }),
         "Some user profile fields are missing"},
        {"classic without uid", classic, zoneUser(classic, [](NssZoneUser& u) { u.setUid({false, 0}); }),
         "Some user profile fields are missing"},
        {"classic gecos alone is not enough", classic,
         zoneUser(classic, [](NssZoneUser& u) { unsetFields(u, true); }),
         "Some user profile fields are missing"},
        {"tree with nothing set", tree,
         zoneUser(tree, [](NssZoneUser& u) { unsetFields(u, false); }),
         "At least one user profile field needed"},
        {"classic duplicate", classic, zoneUser(classic, [](NssZoneUser& u) { u.setUnixName({true, "taken"}); }),
         "Duplicate Unix name"},
        {"tree duplicate", tree, zoneUser(tree, [](NssZoneUser& u) { u.setUnixName({true, "taken"}); }),
         "Duplicate Unix name"},
        {"at sign", tree, zoneUser(tree, [](NssZoneUser& u) { u.setUnixName({true, "ann@home"}); }),
         "unix name should not include '@' "},
        {"another account's name", tree, zoneUser(tree, [](NssZoneUser& u) { u.setUnixName({true, "carl"}); }),
         "Duplicate uname with AD user name in the same domain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<NssUser> p = c.profile();
        // Runs the check alone, so no case can write to the directory or change what the following
        // ones find.
        std::string got = Refusal([&] { CheckUserProfile(p, c.zone->schema); });
        EXPECT_EQ(c.message, got);
    }
    // nothing was written by a refused save
    auto refused = complete(*tree, "ann@example.test", 20, "carl");
    // The same refusal through a real save: the check must come before the add, so the object
    // stays new and no entry appears.
    EXPECT_THROW(tree->saveNssZUser(refused), vorn::BadDataException);
    EXPECT_TRUE(refused->isNew);
    EXPECT_FALSE(d.dir->exists(zoneChildDN(users(*tree), "ann@example.test")));

    // what passes: gecos alone in a tree zone; the account's own name; a
    // loaded profile saved again under its own UNIX name
    auto gecosOnly = tree->newNssZUser("carl@example.test");
    gecosOnly->setGecos({true, "only"});
    tree->saveNssZUser(gecosOnly);
    auto own = complete(*tree, "ann@example.test", 21, "ann");
    tree->saveNssZUser(own);
    // The duplicate search finds this very profile under "taken". It has to be told apart from
    // another one, or no loaded profile could be saved again.
    auto again = tree->getNssZUser("taken", true);
    again->setShell({true, "/bin/ksh"});
    EXPECT_EQ("no error", Refusal([&] { tree->saveNssZUser(again); }));
    tree->saveNssLocalUser(tree->newNssLocalUser("svc"));
    // Made under a free name and then renamed to a taken one, which gets past the check at
    // creation. The save has to look again.
    auto local = tree->newNssLocalUser("svc2");
    local->setUnixName({true, "svc"});
    EXPECT_EQ("Duplicate Unix name", Refusal([&] { tree->saveNssLocalUser(local); }));

    // refusals of the creating operations
    EXPECT_EQ("User already exists", Refusal([&] { tree->newNssZUser("bob@example.test"); }));
    // An alias is asked for with a plus and a number after the principal. The SFU zone refuses it
    // by its kind; the tree zone refuses +0 with a message about the suffix, although ann already
    // has a profile there.
    EXPECT_EQ("SFU zone does not support aliases", Refusal([&] { sfu->newNssZUser("ann@example.test+2"); }));
    EXPECT_EQ("Invalid alias suffix", Refusal([&] { tree->newNssZUser("ann@example.test+0"); }));
    EXPECT_EQ("User name must include domain", Refusal([&] { tree->newNssZUser("ann"); }));
    EXPECT_EQ("could not find nobody@example.test", Refusal([&] { tree->newNssZUser("nobody@example.test"); }));
    EXPECT_EQ("value not allowed", Refusal([&] { tree->newNssLocalUser("a:b"); }));
    // The slash is reported before the kind of zone is. The next line, with a permitted name in
    // the same zone, gets as far as the message about local users.
    EXPECT_EQ("value not allowed", Refusal([&] { sfu->newNssLocalUser("a/b"); }));
    EXPECT_EQ("SFU Zone does not support local user", Refusal([&] { sfu->newNssLocalUser("ab"); }));
}

TEST_F(ZoneUsers, LookUpsThatCannotAnswerAreNotAbsence)
{
    auto tree = zone("tree-rfc", "la");
    d.dir->seedUser("ann");
    // the existence check of a new profile
    d.dir->failNext(FakeOp::Search, 1, 50, "Insufficient access");
    // The failed search must surface as an error. If it were taken for "not found", a second
    // profile could be made for an account that has one.
    EXPECT_EQ("Insufficient access", Refusal([&] { tree->newNssZUser("ann@example.test"); }));
    // the duplicate check of a save
    auto u = complete(*tree, "ann@example.test", 1, "ann");
    // Making the zone sent adds of its own; forgetting them lets the count below speak for this
    // save alone.
    d.dir->clearRequests();
    d.dir->failNext(FakeOp::Search, 1, 50, "Insufficient access");
    // The first search of the save fails. Going on without an answer could store a UNIX name
    // twice, so no add may be sent and the profile stays new.
    EXPECT_EQ("Insufficient access", Refusal([&] { tree->saveNssZUser(u); }));
    EXPECT_EQ(0, d.dir->count(FakeOp::Add));
    EXPECT_TRUE(u->isNew);
}

TEST_F(ZoneUsers, NamesThatClashWithAccountsOfTheZoneDomainAndForeignUsers)
{
    FakeDomain other("other.test", "S-1-5-21-4000-5000-6000");
    other.bindIn(interp.ctx());
    auto v3 = zone("classic-rfc-v3", "fv3");
    auto tree = zone("tree-dynamic", "ft");
    d.dir->seedUser("carl");
    other.dir->seedUser("olga");
    other.dir->seedUser("otto");

    // a user of another domain whose UNIX name is an account of the zone's
    testing::internal::CaptureStderr();
    // For an owner inside the zone's domain the name "carl" is refused. For one from another
    // domain the save goes through and a warning is written to stderr instead.
    auto u = complete(*tree, "olga@other.test", 30, "carl");
    tree->saveNssZUser(u);
    EXPECT_EQ("Warning: zone user is created, but has the name same as another AD user in current domain\n",
              testing::internal::GetCapturedStderr());
    testing::internal::CaptureStderr();
    auto quiet = complete(*tree, "otto@other.test", 31, "nobody-here");
    tree->saveNssZUser(quiet);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    // the other domain is another forest: the profile says so, and names
    // no account by DN
    EXPECT_TRUE(u->foreign);
    // Besides the flag, the principal is stored in the profile. That is where the name comes from
    // when the profile is loaded.
    EXPECT_TRUE(Set(d.dir->values(u->profile.dn(), "keywords")).count("foreign:True"));
    EXPECT_TRUE(Set(d.dir->values(u->profile.dn(), "keywords")).count("upn:olga@other.test"));
    auto f = complete(*v3, "otto@other.test", 32, "otto");
    v3->saveNssZUser(f);
    // A v3 zone normally puts the account's DN into managedBy. For an account of another forest it
    // stays empty, and the load below must manage without it.
    EXPECT_EQ(V{}, d.dir->values(f->profile.dn(), "managedBy"));
    auto loaded = v3->getNssZUser("otto", true);
    EXPECT_TRUE(loaded->isForeign());
    EXPECT_EQ("otto@other.test", loaded->getForeignName());
    EXPECT_EQ("otto@other.test", loaded->userName);
}

TEST_F(ZoneUsers, AliasProfilesAndNamesTooLongForACn)
{
    auto tree = zone("tree-dynamic", "al");
    d.dir->seedUser("ann");
    auto main = complete(*tree, "ann@example.test", 40, "ann");
    tree->saveNssZUser(main);
    // The suffix +2 becomes altIndex 2, and the new object also gets a GUID of its own. Both are
    // stored as keywords and mark the entry as an alias.
    auto alias = complete(*tree, "ann@example.test+2", 41, "ann2");
    EXPECT_EQ(2, alias->altIndex);
    EXPECT_TRUE(vorn::Guid::isValidGuidStringFormat(alias->altGuid));
    tree->saveNssZUser(alias);
    const std::string aliasDn = zoneChildDN(users(*tree), "ann@example.test:2");
    ASSERT_TRUE(d.dir->exists(aliasDn));
    std::set<std::string> k = Set(d.dir->values(aliasDn, "keywords"));
    EXPECT_TRUE(k.count("altIndex:2"));
    EXPECT_TRUE(k.count("altGuid:" + alias->altGuid));

    // Main profile and alias belong to the same account. A lookup without a suffix must give the
    // main one, one with a suffix exactly that index, and an index nobody has must fail and not
    // fall back to the main profile.
    EXPECT_EQ(NssString(true, "ann"), tree->getNssZUser("ann@example.test", false)->getUnixName());
    auto got = tree->getNssZUser("ann@example.test+2", false);
    EXPECT_EQ(NssString(true, "ann2"), got->getUnixName());
    EXPECT_EQ("ann@example.test+2", got->getQualifiedName(false));
    EXPECT_EQ("NssUser not in current zone", Refusal([&] { tree->getNssZUser("ann@example.test+3", false); }));
    EXPECT_EQ("User already exists", Refusal([&] { tree->newNssZUser("ann@example.test+2"); }));
    EXPECT_EQ((std::set<std::string>{"ann@example.test", "ann@example.test+2"}), Set(names(*tree)));

    // "<account>@example.test" of 64 characters is a cn; 65 need the GUID,
    // and the alias suffix keeps two profiles of one account apart
    const std::string fits(64 - 13, 'f');
    // "@example.test" has 13 characters, so an account name of 51 gives a principal of 64 and one
    // of 52 gives 65.
    const std::string over(65 - 13, 'o');
    d.dir->seedUser(fits);
    vorn::ADObject longOne = d.dir->seedUser(over);
    tree->saveNssZUser(complete(*tree, fits + "@example.test", 42, "fits"));
    EXPECT_TRUE(d.dir->exists(zoneChildDN(users(*tree), fits + "@example.test")));
    const std::string guid = lower(longOne.guid().toRealMSString());
    tree->saveNssZUser(complete(*tree, over + "@example.test", 43, "over"));
    tree->saveNssZUser(complete(*tree, over + "@example.test+3", 44, "over3"));
    EXPECT_TRUE(d.dir->exists(zoneChildDN(users(*tree), guid)));
    EXPECT_TRUE(d.dir->exists(zoneChildDN(users(*tree), guid + ":3")));
    // The entry's name no longer shows the principal, so the lookup has to go by the account and
    // the alias index.
    EXPECT_EQ(NssString(true, "over3"), tree->getNssZUser(over + "@example.test+3", false)->getUnixName());
    EXPECT_EQ(NssString(true, "over"), tree->getNssZUser(over + "@example.test", false)->getUnixName());
}

TEST_F(ZoneUsers, OrphansAndAccountsFoundThroughSidHistory)
{
    for (const char* kind : {"classic-rfc-v3", "tree-dynamic"}) {
        SCOPED_TRACE(kind);
        auto z = zone(kind, std::string("o-") + kind);
        const std::string name = std::string("gone") + kind[0];
        vorn::ADObject account = d.dir->seedUser(name);
        // Noted while the account exists; after the erase it is the only thing that still
        // identifies the profile's owner.
        const std::string sid = account.sid().toMSString();
        auto u = complete(*z, name + "@example.test", 50, name);
        z->saveNssZUser(u);
        const std::string dn = u->profile.dn();
        d.dir->erase(account.dn());

        EXPECT_EQ(V{"*" + sid}, names(*z));
        // A star followed by the SID is the name of a profile without an account. It is what the
        // listing shows and is accepted here as a user name, so a listed orphan can be loaded
        // again.
        auto orphan = z->getNssZUser("*" + sid, false);
        EXPECT_EQ("*" + sid, orphan->userName);
        EXPECT_EQ("*" + sid, orphan->upn);
        EXPECT_EQ(NssString(true, name), orphan->getUnixName());
        EXPECT_EQ(z->schema->version() <= 5, !orphan->getGecos().first); // no account, no gecos to borrow
        orphan->setShell({true, "/bin/orphan"});
        // The account object of an orphan is no real account. The save must carry over the
        // parentLink stored before, or the profile would lose the last trace of its owner.
        z->saveNssZUser(orphan);
        EXPECT_TRUE(Set(d.dir->values(dn, "keywords")).count("parentLink:" + sid));
        // No made-up account DN may be written as the link. The loop also passes when managedBy is
        // empty.
        for (const std::string& m : d.dir->values(dn, "managedBy"))
            EXPECT_NE("fake", m);
        EXPECT_EQ(NssString(true, "/bin/orphan"), z->getNssZUser(name, true)->getShell());
        // listed orphans save too
        std::vector<std::shared_ptr<NssZoneUser>> list;
        z->getNssZUsers(USERS, list);
        ASSERT_EQ(1u, list.size());
        list[0]->setHome({true, "/listed"});
        z->saveNssZUser(list[0]);
        EXPECT_TRUE(Set(d.dir->values(dn, "keywords")).count("parentLink:" + sid));
        z->deleteNssZUser(orphan);
        EXPECT_FALSE(d.dir->exists(dn));
    }

    // a profile that names an SID of the account's history
    auto tree = zone("tree-rfc", "hist");
    // The profile below links to the old SID, which the account now has only in sidHistory, and
    // its cn is the old principal. Neither objectSid nor the name leads to it.
    vorn::ADObject moved = d.dir->seedUser("moved");
    const std::string old = "S-1-5-21-7-8-9-1234";
    d.dir->set(moved.dn(), "sidHistory", {vorn::SID(old).value()});
    d.dir->seed(zoneChildDN(users(*tree), "moved@old.test"),
                {{"objectClass", {"serviceConnectionPoint", "posixAccount"}},
                 {"displayName", {"$VornUserVersion5"}},
                 {"keywords", {"parentLink:" + old}},
                 {"uid", {"mv"}}});
    // By principal, by UNIX name and in the listing the history must lead to the same account,
    // reported under its present name and not as an orphan.
    auto byAccount = tree->getNssZUser("moved@example.test", false);
    EXPECT_EQ("moved@example.test", byAccount->userName);
    EXPECT_EQ(moved.guid(), byAccount->aduObject.guid());
    EXPECT_EQ("moved@example.test", tree->getNssZUser("mv", true)->userName);
    EXPECT_EQ(V{"moved@example.test"}, names(*tree));
}

TEST_F(ZoneUsers, ListingsSkipAProfileWhoseAccountCannotBeReadAndListPending)
{
    auto v3 = zone("classic-rfc-v3", "sk");
    d.dir->seedUser("ann");
    v3->saveNssZUser(complete(*v3, "ann@example.test", 60, "ann"));
    // an owner in a domain this interpreter has no binding for
    const std::string bad = zoneChildDN(users(*v3), "elsewhere");
    d.dir->seed(bad, {{"objectClass", {"serviceConnectionPoint"}},
                      {"displayName", {"$VornUserVersion3"}},
                      {"managedBy", {"CN=x,DC=far,DC=test"}},
                      {"keywords", {"parentLink:S-1-5-21-1-2-3-4"}}});
    testing::internal::CaptureStderr();
    // One unreadable owner must not cost the caller the rest of the list. The profile is left out,
    // and a warning on stderr gives its DN and the reason.
    EXPECT_EQ(V{"ann@example.test"}, names(*v3));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Warning: ")) << err;
    EXPECT_NE(std::string::npos, err.find(bad)) << err;
    EXPECT_NE(std::string::npos, err.find("No binding for domain far.test")) << err;

    // pending profiles: written by other tools, without an account
    auto tree = zone("tree-dynamic", "pe");
    d.dir->seed(zoneChildDN(users(*tree), "pending1"), {{"objectClass", {"serviceConnectionPoint"}},
                                                        {"displayName", {"$VornPendingUserVersion1"}},
                                                        {"keywords", {"login:pend", "uid:77"}}});
    std::vector<std::shared_ptr<NssZoneUser>> pending;
    tree->getNssZUsers(PENDING, pending);
    ASSERT_EQ(1u, pending.size());
    // There is no parentLink, so the name has no SID to show; the UNIX fields are read all the
    // same.
    EXPECT_EQ("*<unknown user>", pending[0]->userName);
    EXPECT_EQ(NssUint(true, 77), pending[0]->getUid());
    EXPECT_EQ(V{}, names(*tree));
}

TEST_F(ZoneUsers, AHostListNamingAUnixNameIsNoLogin)
{
    auto tree = zone("tree-dynamic", "aix");
    d.dir->seedUser("ann");
    d.dir->seedUser("bob");
    auto ann = complete(*tree, "ann@example.test", 70, "ann");
    ann->setExtAttr("aix.hostsallowedlogin", {true, "hostx,bob"});
    tree->saveNssZUser(ann);
    // The comma-separated list is stored as one keyword for each host, here
    // "aix.hostsallowedlogin:hostx" and "aix.hostsallowedlogin:bob".
    EXPECT_TRUE(Set(d.dir->values(ann->profile.dn(), "keywords")).count("aix.hostsallowedlogin:bob"));
    // The keyword ends in "login:bob". A filter that allowed anything before "login:" would take
    // ann's profile for bob's, and the save of bob's profile below would be refused as a
    // duplicate.
    EXPECT_EQ("could not find zone entry", Refusal([&] { tree->getNssZUser("bob", true); }));
    auto bob = complete(*tree, "bob@example.test", 71, "bob");
    tree->saveNssZUser(bob);
    EXPECT_EQ("bob@example.test", tree->getNssZUser("bob", true)->userName);
    EXPECT_EQ("hostx,bob", tree->getNssZUser("ann", true)->getExtAttr("aix.hostsallowedlogin").second);
}

TEST_F(ZoneUsers, ASaveTheDirectoryRefusesChangesNothing)
{
    auto classic = zone("classic-dynamic", "rc");
    auto tree = zone("tree-rfc", "rt");
    d.dir->seedUser("ann");
    d.dir->seedUser("bob");
    auto a = complete(*classic, "ann@example.test", 100, "ann");
    classic->saveNssZUser(a);
    auto b = complete(*tree, "bob@example.test", 101, "bob");
    tree->saveNssZUser(b);
    // Copies of both entries as stored, against which the state after the refused saves is
    // compared.
    const vorn::ADObject aBefore = d.dir->get(a->profile.dn());
    const vorn::ADObject bBefore = d.dir->get(b->profile.dn());

    // a classic rename followed by a refused write: the profile gets its name back
    auto a2 = classic->getNssZUser("ann", true);
    a2->setUnixName({true, "anna"});
    a2->setGid({true, 2147483648u});
    // The first update request fails. The rename that precedes it is another kind of request and
    // succeeds, so the save has something to undo.
    d.dir->failNext(FakeOp::Update, 1, 19, "Constraint violation");
    EXPECT_EQ("Constraint violation; the profile was renamed back anna → ann",
              Refusal([&] { classic->saveNssZUser(a2); }));
    EXPECT_TRUE(d.dir->exists(aBefore.dn()));
    EXPECT_FALSE(d.dir->exists(zoneChildDN(users(*classic), "anna")));
    EXPECT_EQ(aBefore.getString("keywords", ""), d.dir->get(aBefore.dn()).getString("keywords", ""));
    // The replacement of the top-bit gid by the uid must not stick when the save fails: the object
    // still has the caller's value and not 100, so the same save can be tried again.
    EXPECT_EQ(NssUint(true, 2147483648u), a2->getGid());
    // The profile inside the object must follow the rename back, or a second attempt would go to
    // the DN "anna", which no longer exists.
    EXPECT_EQ(aBefore.dn(), a2->profile.dn());

    auto b2 = tree->getNssZUser("bob", true);
    b2->setShell({true, "/bin/new"});
    d.dir->failNext(FakeOp::Update, 1, 19, "Constraint violation");
    EXPECT_EQ("Constraint violation", Refusal([&] { tree->saveNssZUser(b2); }));
    EXPECT_EQ(V{"/bin/sh"}, d.dir->values(bBefore.dn(), "loginShell"));
    // The profile held by the object still shows what the directory has; only the field the caller
    // set differs from it.
    EXPECT_EQ("/bin/sh", b2->profile.getString("loginShell", ""));

    d.dir->seedUser("carl");
    auto c = complete(*tree, "carl@example.test", 102, "carl");
    d.dir->failNext(FakeOp::Add, 1, 19, "Constraint violation");
    EXPECT_EQ("Constraint violation", Refusal([&] { tree->saveNssZUser(c); }));
    EXPECT_TRUE(c->isNew);
    // A failed add must leave neither a DN nor attributes behind, or the second attempt would be
    // taken for an update of an entry that does not exist.
    EXPECT_TRUE(c->profile.isNull());
    EXPECT_FALSE(d.dir->exists(zoneChildDN(users(*tree), "carl@example.test")));
    tree->saveNssZUser(c); // and it goes once the directory takes it
    EXPECT_FALSE(c->isNew);

    // Loaded while the entry is there and saved after it has gone. The save must report that and
    // not make the entry anew.
    auto gone = tree->getNssZUser("bob", true);
    d.dir->erase(bBefore.dn());
    EXPECT_EQ("Scp has been deleted", Refusal([&] { tree->saveNssZUser(gone); }));
    std::shared_ptr<NssUser> unsaved = complete(*tree, "ann@example.test", 1, "x");
    EXPECT_EQ("Zone user has not been created", Refusal([&] { tree->deleteNssZUser(unsaved); }));
}

TEST_F(ZoneUsers, TheUsersContainer)
{
    auto tree = zone("tree-rfc", "uc");
    EXPECT_EQ(users(*tree), tree->getZUserContainer().dn());
    d.dir->erase(users(*tree));
    // Unlike the LocalUsers container, which the first save makes, a lack of the Users container
    // is an error.
    EXPECT_THROW(tree->getZUserContainer(), LDAPException);
}

TEST_F(ZoneUsers, SfuUsersReadFromEitherFormAndWrittenToRfc2307Attributes)
{
    auto z = zone("classic-sfu", "nis1");
    auto sfu = std::dynamic_pointer_cast<SchemaSfu>(z->schema);
    ASSERT_TRUE(sfu);
    EXPECT_EQ("nis1", sfu->nisDomain);
    // Puts the account straight into the directory, since these tests need attributes a save would
    // not write. The list is taken by value because the class and the account name are added to
    // it.
    auto account = [&](const std::string& name, FakeDirectory::Attrs attrs) {
        attrs.push_back({"objectClass", {"user"}});
        attrs.push_back({"sAMAccountName", {name}});
        return d.dir->seed("CN=" + name + ",CN=Users," + BASE, attrs).dn();
    };
    // Both forms are present with different values, so each field shows which one was read: uid
    // 501 and not 1501, shell /bin/sfu and not /bin/rfc.
    const std::string both = account("both", {{"msSFU30NisDomain", {"nis1"}},
                                              {"msSFU30UidNumber", {"501"}},
                                              {"msSFU30GidNumber", {"601"}},
                                              {"msSFU30Name", {"sboth"}},
                                              {"msSFU30LoginShell", {"/bin/sfu"}},
                                              {"msSFU30HomeDirectory", {"/sfu/both"}},
                                              {"msSFU30Gecos", {"SFU Both"}},
                                              {"uidNumber", {"1501"}},
                                              {"uid", {"rboth"}},
                                              {"loginShell", {"/bin/rfc"}},
                                              {"aix.hostsallowedlogin", {"old"}}});
    account("rfc", {{"msSFU30NisDomain", {"nis1"}},
                    {"uidNumber", {"502"}},
                    {"gidNumber", {"602"}},
                    {"uid", {"rfc1"}},
                    {"unixHomeDirectory", {"/home/rfc1"}},
                    {"displayName", {"Rfc Display"}}});
    account("gonly", {{"msSFU30NisDomain", {"nis1"}}, {"msSFU30Gecos", {"Only"}}, {"uidNumber", {"503"}}});
    account("cnonly", {{"msSFU30NisDomain", {"nis1"}}, {"uidNumber", {"504"}}});
    // The NIS domain differs in case only, which is enough to be outside the zone.
    account("outsider", {{"msSFU30NisDomain", {"NIS1"}}, {"uidNumber", {"505"}}});

    struct Want {
        const char* name;
        NssUint uid;
        NssString unixName, shell, gecos;
    };
    const Want wants[] = {
        {"both", {true, 501}, {true, "sboth"}, {true, "/bin/sfu"}, {true, "SFU Both"}},
        {"rfc", {true, 502}, {true, "rfc1"}, {false, ""}, {true, "Rfc Display"}},
        // one msSFU30 field makes the whole record that form
        {"gonly", {false, 0}, {false, ""}, {false, ""}, {true, "Only"}},
        {"cnonly", {true, 504}, {false, ""}, {false, ""}, {true, "cnonly"}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        auto u = z->getNssZUser(std::string(w.name) + "@example.test", false);
        EXPECT_EQ(w.uid, u->getUid());
        EXPECT_EQ(w.unixName, u->getUnixName());
        EXPECT_EQ(w.shell, u->getShell());
        EXPECT_EQ(w.gecos, u->getGecos());
        EXPECT_TRUE(u->getEnabled());
        // An SFU zone has no separate profile entries. The fields come from the account, so the
        // profile object stays null even for a loaded user.
        EXPECT_TRUE(u->profile.isNull());
    }
    EXPECT_EQ("User not found in zone", Refusal([&] { z->getNssZUser("outsider@example.test", false); }));
    // the listing leaves the NIS domain to the directory's matching rule,
    // which for its IA5 text is exact, as the load's comparison
    EXPECT_EQ((std::set<std::string>{"both@example.test", "rfc@example.test", "gonly@example.test",
                                     "cnonly@example.test"}),
              Set(names(*z, "(anything)")));

    // a save writes the RFC 2307 attributes; the msSFU30 ones stay and
    // are still what a load reads
    auto u = z->getNssZUser("both@example.test", false);
    EXPECT_EQ("old", u->getExtAttr("aix.hostsallowedlogin").second);
    u->setUid({true, 777});
    u->setShell({true, "/bin/new"});
    u->setGid({true, 2147483648u});
    u->setExtAttr("aix.hostsallowedlogin", {true, "h1,h2"});
    z->saveNssZUser(u);
    EXPECT_EQ(V{"777"}, d.dir->values(both, "uidNumber"));
    EXPECT_EQ(V{"777"}, d.dir->values(both, "gidNumber")); // classic: the top bit stands for the uid
    EXPECT_EQ(NssUint(true, 777), u->getGid());
    EXPECT_EQ(V{"/bin/new"}, d.dir->values(both, "loginShell"));
    // All fields are written, not just those changed. The name loaded from msSFU30Name therefore
    // replaces the old uid value "rboth".
    EXPECT_EQ(V{"sboth"}, d.dir->values(both, "uid"));
    EXPECT_EQ(V{"SFU Both"}, d.dir->values(both, "gecos"));
    EXPECT_EQ(V{"501"}, d.dir->values(both, "msSFU30UidNumber"));
    EXPECT_EQ(V{"/bin/sfu"}, d.dir->values(both, "msSFU30LoginShell"));
    // the multi-valued field holds the values it has now, not the old ones too
    EXPECT_EQ((V{"h1", "h2"}), d.dir->values(both, "aix.hostsallowedlogin"));
    // The object saved holds 777, but a new load gives 501, since the msSFU30 attributes still
    // decide the form.
    EXPECT_EQ(NssUint(true, 501), z->getNssZUser("both@example.test", false)->getUid());

    u->setExtAttr("no.such", {true, "x"});
    u->setUid({true, 888});
    // The unknown attribute makes the whole save fail. The uid 888 set along with it must not
    // reach the directory either.
    EXPECT_EQ("No such attribute 'no.such'", Refusal([&] { z->saveNssZUser(u); }));
    EXPECT_EQ(V{"777"}, d.dir->values(both, "uidNumber"));
    u->setExtAttr("no.such", {false, ""});

    // a new member; a UNIX name is a duplicate by uid only
    d.dir->seedUser("fresh");
    auto fresh = z->newNssZUser("fresh@example.test");
    fresh->setUid({true, 900});
    fresh->setGid({true, 900});
    fresh->setShell({true, "/bin/sh"});
    fresh->setHome({true, "/home/fresh"});
    // This member has "sfuname" only in msSFU30Name, so giving the same name to fresh is no
    // duplicate. "rfc1" further down is the uid of another member and is refused.
    account("sname", {{"msSFU30NisDomain", {"nis1"}}, {"msSFU30Name", {"sfuname"}}});
    fresh->setUnixName({true, "sfuname"});
    z->saveNssZUser(fresh);
    EXPECT_FALSE(fresh->isNew);
    const std::string freshDn = "CN=fresh,CN=Users," + BASE;
    // Membership is this one attribute on the account. The save of a new user sets it, and from
    // then on newNssZUser() finds the account in the zone.
    EXPECT_EQ(V{"nis1"}, d.dir->values(freshDn, "msSFU30NisDomain"));
    EXPECT_EQ(V{"sfuname"}, d.dir->values(freshDn, "uid"));
    EXPECT_EQ("User already exists", Refusal([&] { z->newNssZUser("fresh@example.test"); }));
    fresh->setUnixName({true, "rfc1"});
    EXPECT_EQ("Duplicate Unix name", Refusal([&] { z->saveNssZUser(fresh); }));

    // leaving the zone keeps the UNIX attributes
    std::shared_ptr<NssUser> leaving = z->getNssZUser("fresh@example.test", false);
    // Clears the NIS domain and nothing else on the account; without it the user is outside the
    // zone.
    z->deleteNssZUser(leaving);
    EXPECT_EQ(V{}, d.dir->values(freshDn, "msSFU30NisDomain"));
    EXPECT_EQ(V{"900"}, d.dir->values(freshDn, "uidNumber"));
    EXPECT_EQ("User not found in zone", Refusal([&] { z->getNssZUser("fresh@example.test", false); }));

    // refusals
    EXPECT_EQ("It has not been supported to load user by unix name under SFU schema",
              Refusal([&] { z->getNssZUser("sboth", true); }));
    EXPECT_EQ("SFU Zone not support local user", Refusal([&] { z->getNssLocalUser("x"); }));
    std::vector<std::shared_ptr<NssLocalUser>> locals;
    EXPECT_EQ("SFU Zone does not support local user", Refusal([&] { z->getNssLocalUsers(LOCALS, locals); }));
    EXPECT_EQ("SFU Zone does not support local user", Refusal([&] { sfu->findUnixUser("x", true); }));
    // only the RFC 2307 uid names a member: sname's msSFU30Name does not
    EXPECT_EQ("user not found", Refusal([&] { sfu->findUnixUser("sfuname", false); }));
    // An object without any account behind it: isNew alone must lead to the refusal.
    std::shared_ptr<NssUser> unsaved = std::make_shared<NssZoneUser>();
    unsaved->isNew = true;
    EXPECT_EQ("Zone user has not been created", Refusal([&] { z->deleteNssZUser(unsaved); }));
    EXPECT_EQ("User/Group name must include domain", Refusal([&] { sfu->checkUserGroupName("bob"); }));
    // The domain is compared without regard to case.
    EXPECT_EQ("no error", Refusal([&] { sfu->checkUserGroupName("bob@EXAMPLE.Test"); }));
    EXPECT_EQ("User/Group is not from SfuDomain", Refusal([&] { sfu->checkUserGroupName("bob@other.test"); }));

    // a member without any UNIX attribute fails its load and the listing
    const std::string bare = account("bare", {{"msSFU30NisDomain", {"nis1"}}});
    EXPECT_EQ("Zone user has incomplete attributes: " + bare,
              Refusal([&] { z->getNssZUser("bare@example.test", false); }));
    // Here a single bad member stops the listing, unlike the classic and tree zones, where an
    // owner that cannot be read gives a warning and is skipped.
    EXPECT_EQ("Zone user has incomplete attributes: " + bare, Refusal([&] { names(*z); }));

    // writes go through the binding of the zone's SFU domain
    sfu->setSfuDomain("other.test");
    // The fields of u were accepted before; what fails now is finding a binding for the new
    // domain, before anything is written.
    EXPECT_EQ("No binding for domain other.test", Refusal([&] { z->saveNssZUser(u); }));
}

TEST_F(ZoneUsers, SfuTreeZonesWriteTheTopBitGidAsItIs)
{
    auto z = zone("tree-sfu", "nis9");
    d.dir->seedUser("t1");
    auto u = z->newNssZUser("t1@example.test");
    // No uid, shell or home is set: the SFU tree zone takes a partial profile as the other tree
    // zones do, where a classic zone would refuse it.
    u->setGid({true, 2147483648u});
    u->setUnixName({true, "t1"});
    z->saveNssZUser(u);
    EXPECT_EQ(V{"-2147483648"}, d.dir->values("CN=t1,CN=Users," + BASE, "gidNumber"));
    EXPECT_EQ(V{"nis9"}, d.dir->values("CN=t1,CN=Users," + BASE, "msSFU30NisDomain"));
    auto again = z->getNssZUser("t1@example.test", false);
    EXPECT_EQ(NssUint(true, 2147483648u), again->getGid());
    EXPECT_FALSE(again->getUid().first);
    // an unset field clears its attribute
    again->setGid({false, 0});
    z->saveNssZUser(again);
    EXPECT_EQ(V{}, d.dir->values("CN=t1,CN=Users," + BASE, "gidNumber"));
    // The name was loaded and is written back, so clearing the gid leaves it alone.
    EXPECT_EQ(V{"t1"}, d.dir->values("CN=t1,CN=Users," + BASE, "uid"));
}

TEST_F(DcUsers, LocalUsersInTreeAndComputerZones)
{
    int n = 0;
    for (auto [kind, rfc] : {std::pair{"tree-rfc", true}, std::pair{"tree-dynamic", false},
                             std::pair{"computer-rfc", true}, std::pair{"computer-dynamic", false}}) {
        SCOPED_TRACE(kind);
        auto z = zone(kind, "l" + std::to_string(++n));
        vorn::ADObject container(locals(*z));
        // Takes away the container made with the zone, so the first save below has to make it and
        // stamp it on a real server too.
        binding->remove(container, false);
        auto lu = z->newNssLocalUser("svc");
        lu->setUid({true, 600});
        lu->setGecos({true, "Service"});
        lu->setProfileFlag({true, LocalUserState("3")});
        z->saveNssLocalUser(lu);
        const std::string dn = zoneChildDN(locals(*z), "svc");
        ASSERT_TRUE(exists(dn));
        EXPECT_EQ(V{rfc ? "$VornLocalUserVersion2" : "$VornLocalUserVersion1"}, values(dn, "displayName"));
        EXPECT_EQ(Set(rfc ? V{"profileflag:3"} : V{"gecos:Service", "login:svc", "profileflag:3", "uid:600"}),
                  Set(values(dn, "keywords")));
        EXPECT_EQ(rfc ? V{"600"} : V{}, values(dn, "uidNumber"));
        EXPECT_EQ(rfc ? V{"Service"} : V{}, values(dn, "gecos"));
        V stamp = values(locals(*z), "description");
        ASSERT_EQ(1u, stamp.size());
        EXPECT_EQ(0u, stamp[0].rfind("lastupdatetime:", 0));

        auto got = z->getNssLocalUser("svc");
        EXPECT_EQ(NssUint(true, 600), got->getUid());
        EXPECT_EQ(NssString(true, "Service"), got->getGecos());
        EXPECT_EQ("3", got->getProfileFlag().second.get());
        // The uid sits in uidNumber for the rfc kind and in keywords for the dynamic one;
        // unsetting must clear it in either place, which the reload and the attribute check show.
        got->setUid({false, 0});
        z->saveNssLocalUser(got);
        EXPECT_FALSE(z->getNssLocalUser("svc")->getUid().first);
        EXPECT_EQ(V{}, values(dn, "uidNumber"));

        std::vector<std::shared_ptr<NssLocalUser>> list;
        z->getNssLocalUsers(LOCALS, list);
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ("svc", list[0]->getUserName());

        auto tooLong = z->newNssLocalUser(std::string(65, 'y'));
        EXPECT_EQ("User name length has exceeded the limit", Refusal([&] { z->saveNssLocalUser(tooLong); }));
        auto fits = z->newNssLocalUser(std::string(64, 'x'));
        z->saveNssLocalUser(fits);
        EXPECT_TRUE(exists(zoneChildDN(locals(*z), std::string(64, 'x'))));

        z->deleteNssLocalUser(got);
        EXPECT_FALSE(exists(dn));
        EXPECT_EQ("LocalUser not in current zone", Refusal([&] { z->getNssLocalUser("svc"); }));
    }
}

TEST_F(DcUsers, AliasesOrphansAndAccountsFoundThroughSidHistory)
{
    auto tree = zone("tree-rfc", "al");
    vorn::ADObject ann = account("al");
    tree->saveNssZUser(complete(*tree, principal(ann), 3000, "al"));
    auto alias = complete(*tree, principal(ann) + "+2", 3001, "al2");
    tree->saveNssZUser(alias);
    const std::string aliasDn = zoneChildDN(users(*tree), lower(principal(ann)) + ":2");
    ASSERT_TRUE(exists(aliasDn));
    std::set<std::string> k = Set(values(aliasDn, "keywords"));
    EXPECT_TRUE(k.count("altIndex:2"));
    EXPECT_TRUE(k.count("altGuid:" + alias->altGuid));
    EXPECT_EQ(NssString(true, "al2"), tree->getNssZUser(principal(ann) + "+2", false)->getUnixName());
    EXPECT_EQ(NssString(true, "al"), tree->getNssZUser(principal(ann), false)->getUnixName());
    EXPECT_EQ(Set({lower(principal(ann)), lower(principal(ann)) + "+2"}), Set(names(*tree)));

    // the account goes after its profiles were made
    for (const char* kind : {"classic-rfc-v3", "tree-dynamic"}) {
        SCOPED_TRACE(kind);
        auto z = zone(kind, std::string("o") + kind[0]);
        vorn::ADObject gone = account(std::string("og") + kind[0]);
        // Must be read before the account is removed; the checks below have nothing else to know
        // the profile by.
        const std::string sid = gone.sid().toMSString();
        auto u = complete(*z, principal(gone), 3100, std::string("og") + kind[0]);
        z->saveNssZUser(u);
        const std::string dn = u->profile.dn();
        binding->remove(gone, false);

        EXPECT_EQ(V{"*" + sid}, names(*z));
        auto orphan = z->getNssZUser("*" + sid, false);
        EXPECT_EQ("*" + sid, orphan->userName);
        orphan->setShell({true, "/bin/orphan"});
        z->saveNssZUser(orphan);
        EXPECT_TRUE(Set(values(dn, "keywords")).count("parentLink:" + sid));
        EXPECT_EQ(V{}, values(dn, "managedBy")); // the DC dropped the link, and no placeholder took its place
        // Found again by its SID after the save, so the save has not damaged the link.
        EXPECT_EQ(NssString(true, "/bin/orphan"), z->getNssZUser("*" + sid, false)->getShell());
        z->deleteNssZUser(orphan);
        EXPECT_FALSE(exists(dn));
    }

    // a profile naming an SID from the account's history
    vorn::ADObject moved = account("mv");
    // The last part runs from 5000 to 14999 with the process id, which makes it unlikely that two
    // runs on the same DC use one SID.
    const std::string old = "S-1-5-21-1111-2222-3333-" + std::to_string(5000 + getpid() % 10000);
    addSidHistory(moved.dn(), old);
    vorn::ADObject p(zoneChildDN(users(*tree), "moved@old.test"));
    p["objectClass"] = "serviceConnectionPoint";
    p["objectClass"].addVal("posixAccount", true, false);
    p["displayName"] = "$VornUserVersion5";
    p["keywords"] = "parentLink:" + old;
    p["uid"] = "mv";
    binding->add(p);
    // The second pair spells out its type because "mv" alone would make a pair of const char* and
    // bool, and all elements of the list must have the same type.
    for (auto [name, byUnix] : {std::pair{principal(moved), false}, std::pair<std::string, bool>{"mv", true}}) {
        auto got = tree->getNssZUser(name, byUnix);
        EXPECT_EQ(lower(principal(moved)), got->userName) << name;
        EXPECT_EQ(moved.guid(), got->aduObject.guid()) << name;
    }
}

TEST_F(DcUsers, ProfileChecksRefuseWithTheirMessages)
{
    auto classic = zone("classic-dynamic", "cc");
    auto tree = zone("tree-rfc", "ct");
    vorn::ADObject ann = account("ca");
    vorn::ADObject bob = account("cb");
    vorn::ADObject carl = account("cc");
    tree->saveNssZUser(complete(*tree, principal(bob), 10, "taken"));
    classic->saveNssZUser(complete(*classic, principal(bob), 10, "taken"));

    // complete() makes a new profile for ann each time, which works only while she has none in the
    // zone. The one attempt that succeeds therefore comes last.
    auto attempt = [&](TestZone& z, const std::function<void(NssZoneUser&)>& edit) {
        auto u = complete(z, principal(ann), 20, "ann");
        edit(*u);
        return Refusal([&] { z.saveNssZUser(u); });
    };
    EXPECT_EQ("Some user profile fields are missing", attempt(*classic, [](NssZoneUser& u) { u.setHome({false, ""}); }));
    EXPECT_EQ("At least one user profile field needed", attempt(*tree, [](NssZoneUser& u) { unsetFields(u, false); }));
    EXPECT_EQ("Duplicate Unix name", attempt(*tree, [](NssZoneUser& u) { u.setUnixName({true, "taken"}); }));
    EXPECT_EQ("Duplicate Unix name", attempt(*classic, [](NssZoneUser& u) { u.setUnixName({true, "taken"}); }));
    EXPECT_EQ("unix name should not include '@' ", attempt(*tree, [](NssZoneUser& u) { u.setUnixName({true, "a@b"}); }));
    const std::string carlName = carl.getString("sAMAccountName", "");
    EXPECT_EQ("Duplicate uname with AD user name in the same domain",
              attempt(*tree, [&](NssZoneUser& u) { u.setUnixName({true, carlName}); }));
    // None of the refused attempts may have left an entry in the tree zone.
    EXPECT_FALSE(exists(zoneChildDN(users(*tree), lower(principal(ann)))));
    // its own account name is the user's to take
    const std::string annName = ann.getString("sAMAccountName", "");
    EXPECT_EQ("no error", attempt(*tree, [&](NssZoneUser& u) { u.setUnixName({true, annName}); }));
    // The attempt before this one was saved, so ann now has a profile and a second cannot be
    // started.
    EXPECT_EQ("User already exists", Refusal([&] { tree->newNssZUser(principal(ann)); }));
}

TEST_F(DcUsers, ASaveTheDcRefusesLeavesDcAndProfileAsTheyWere)
{
    auto classic = zone("classic-dynamic", "rc");
    auto tree = zone("tree-dynamic", "rt");
    vorn::ADObject ann = account("ra");
    vorn::ADObject bob = account("rb");
    classic->saveNssZUser(complete(*classic, principal(ann), 5000, "ann"));
    tree->saveNssZUser(complete(*tree, principal(bob), 5001, "bob"));
    const std::string annDn = zoneChildDN(users(*classic), "ann");
    const std::string bobDn = zoneChildDN(users(*tree), lower(principal(bob)));
    const V annBefore = values(annDn, "keywords");
    const V bobBefore = values(bobDn, "keywords");

    // keywords values are at most 256 characters
    const std::string huge(300, 'g');
    auto a = classic->getNssZUser("ann", true);
    a->setUnixName({true, "anna"});
    // Stored in keywords, where 300 characters are too many. The change of name is applied first,
    // so the DC refuses a write to an entry already moved, and the save must move it back.
    a->setExtAttr("aix.gecos", {true, huge});
    std::string err = Refusal([&] { classic->saveNssZUser(a); });
    EXPECT_NE(std::string::npos, err.find("attribute 'keywords'")) << err; // the DC's own words
    EXPECT_TRUE(exists(annDn));
    EXPECT_FALSE(exists(zoneChildDN(users(*classic), "anna")));
    EXPECT_EQ(Set(annBefore), Set(values(annDn, "keywords")));
    // The object must point at the old name again, or its next save would miss the entry.
    EXPECT_EQ(lower(annDn), lower(a->profile.dn()));

    auto b = tree->getNssZUser("bob", true);
    b->setGecos({true, huge});
    err = Refusal([&] { tree->saveNssZUser(b); });
    EXPECT_NE(std::string::npos, err.find("attribute 'keywords'")) << err; // the DC's own words
    EXPECT_EQ(Set(bobBefore), Set(values(bobDn, "keywords")));
    EXPECT_EQ(Set(bobBefore), Set(b->profile["keywords"].getValues()));
    // The refused value stays in the field while the profile keeps the stored keywords. The caller
    // can shorten the value and save the same object again.
    EXPECT_EQ(NssString(true, huge), b->getGecos());

    vorn::ADObject carl = account("rc");
    auto c = complete(*tree, principal(carl), 5002, "carl");
    c->setGecos({true, huge});
    err = Refusal([&] { tree->saveNssZUser(c); });
    EXPECT_NE(std::string::npos, err.find("attribute 'keywords'")) << err; // the DC's own words
    EXPECT_TRUE(c->isNew);
    EXPECT_FALSE(exists(zoneChildDN(users(*tree), lower(principal(carl)))));
}

TEST_F(DcUsers, SfuUsersReadFromMsSfu30OrRfc2307AndWrittenToRfc2307)
{
    const std::string nis = "nis" + std::to_string(getpid());
    for (const char* kind : {"classic-sfu", "tree-sfu"}) {
        SCOPED_TRACE(kind);
        // The letter c or t keeps the two rounds apart. Membership is recorded on accounts of one
        // shared domain, so with a common name the second zone would also list the members of the
        // first.
        const std::string nisDomain = nis + kind[0];
        auto z = zone(kind, nisDomain);
        auto member = [&](const std::string& tag, const std::vector<std::pair<std::string, std::string>>& attrs) {
            vorn::ADObject a = account(tag + kind[0]);
            // A fresh object with just the DN and the new attributes, so the update sends these
            // and not everything read from the account.
            vorn::ADObject m(a.dn());
            m["msSFU30NisDomain"] = nisDomain;
            for (const auto& [k, v] : attrs)
                m[k] = v;
            binding->update(m, 2);
            return read(a.dn());
        };
        vorn::ADObject sfu = member("sf", {{"msSFU30UidNumber", "7001"},
                                           {"msSFU30GidNumber", "7101"},
                                           {"msSFU30Name", "sfuname"},
                                           {"msSFU30LoginShell", "/bin/sfu"},
                                           {"msSFU30HomeDirectory", "/sfu/home"},
                                           {"msSFU30Gecos", "Sfu Gecos"},
                                           {"uidNumber", "8001"},
                                           {"uid", "rfcname"}});
        vorn::ADObject rfc = member("rf", {{"uidNumber", "7002"},
                                           {"gidNumber", "7102"},
                                           {"uid", "rfconly"},
                                           {"loginShell", "/bin/rfc"},
                                           {"unixHomeDirectory", "/rfc/home"},
                                           {"displayName", "Rfc Display"}});

        auto s = z->getNssZUser(principal(sfu), false);
        EXPECT_EQ(NssUint(true, 7001), s->getUid());
        EXPECT_EQ(NssUint(true, 7101), s->getGid());
        EXPECT_EQ(NssString(true, "sfuname"), s->getUnixName());
        EXPECT_EQ(NssString(true, "/bin/sfu"), s->getShell());
        EXPECT_EQ(NssString(true, "/sfu/home"), s->getHome());
        EXPECT_EQ(NssString(true, "Sfu Gecos"), s->getGecos());
        auto r = z->getNssZUser(principal(rfc), false);
        EXPECT_EQ(NssUint(true, 7002), r->getUid());
        EXPECT_EQ(NssString(true, "rfconly"), r->getUnixName());
        EXPECT_EQ(NssString(true, "/rfc/home"), r->getHome());
        EXPECT_EQ(NssString(true, "Rfc Display"), r->getGecos());
        EXPECT_EQ(Set({lower(principal(sfu)), lower(principal(rfc))}), Set(names(*z)));

        s->setUid({true, 7501});
        s->setShell({true, "/bin/new"});
        // In the second round the account of the first still has the uid "sfuname". This save must
        // pass all the same, so the duplicate check has to stay within the zone's own NIS domain.
        z->saveNssZUser(s);
        vorn::ADObject after = read(sfu.dn());
        EXPECT_EQ(V{"7501"}, after["uidNumber"].getValues());
        EXPECT_EQ(V{"/bin/new"}, after["loginShell"].getValues());
        EXPECT_EQ(V{"sfuname"}, after["uid"].getValues());
        EXPECT_EQ(V{"/sfu/home"}, after["unixHomeDirectory"].getValues());
        EXPECT_EQ(V{"7001"}, after["msSFU30UidNumber"].getValues());
        EXPECT_EQ(V{"/bin/sfu"}, after["msSFU30LoginShell"].getValues());
        EXPECT_EQ(NssUint(true, 7001), z->getNssZUser(principal(sfu), false)->getUid());

        // a new member, and a UNIX name another member's uid has
        vorn::ADObject fresh = account("fr" + std::string(1, kind[0]));
        auto f = z->newNssZUser(principal(fresh));
        f->setUid({true, 7003});
        f->setGid({true, 7103});
        f->setUnixName({true, "rfconly"});
        f->setShell({true, "/bin/sh"});
        f->setHome({true, "/home/fresh"});
        EXPECT_EQ("Duplicate Unix name", Refusal([&] { z->saveNssZUser(f); }));
        // The refused object is used again with a free name, which shows that the refusal left it
        // fit to save.
        f->setUnixName({true, "fresh" + std::string(1, kind[0])});
        z->saveNssZUser(f);
        EXPECT_EQ(V{nisDomain}, values(fresh.dn(), "msSFU30NisDomain"));
        EXPECT_EQ(V{"7003"}, values(fresh.dn(), "uidNumber"));
        // The two members made above and the new one; the accounts of the other round do not
        // count.
        EXPECT_EQ(3u, names(*z).size());

        std::shared_ptr<NssUser> leaving = z->getNssZUser(principal(fresh), false);
        z->deleteNssZUser(leaving);
        EXPECT_EQ(V{}, values(fresh.dn(), "msSFU30NisDomain"));
        EXPECT_EQ(V{"7003"}, values(fresh.dn(), "uidNumber"));
        EXPECT_EQ("User not found in zone", Refusal([&] { z->getNssZUser(principal(fresh), false); }));
    }
}

} // namespace
