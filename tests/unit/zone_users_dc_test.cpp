// Zone users and local users against the test DC, on zones made with plain
// adds: what lands in the directory for each schema, read back by another
// read, and what the DC itself refuses.
#include "dc_fixture.h"
#include "directory/ldap_lookup.h"
#include "schema/zschema.h"
#include "zone/zone.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

// The three filters tell entry kinds apart by displayName alone, and the trailing * accepts any
// version number. They don't overlap: "$VornPendingUserVersion1" has "Pending" where USERS expects
// "User", so a pending entry shows up only under PENDING.
const char USERS[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornUserVersion*))";
const char PENDING[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornPendingUserVersion*))";
const char LOCALS[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornLocalUserVersion*))";

// Turns a refusal into its what() text and a success into "no error", so both can be compared with
// EXPECT_EQ. Something thrown that is not a std::exception passes through and fails the test.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Multi-valued attributes come back from a directory in no promised order, so tests compare them
// as sets. Repeated values collapse, so a duplicate would not be noticed.
std::set<std::string> Set(const V& v) { return {v.begin(), v.end()}; }

class DcUsers : public DcTest {
protected:
    // A user account in the scratch OU; sAMAccountName is the tag and this
    // process's id, unique in the domain and within its 20 characters.
    vorn::ADObject account(const std::string& tag, const std::string& cn = "")
    {
        // The remainder is at most six digits, which leaves 14 characters for the tag. With tag
        // "zu8" and process id 1234567 the name is "zu8234567".
        const std::string sam = tag + std::to_string(getpid() % 1000000);
        vorn::ADObject u(vorn::DN::childDN(scratch, cn.empty() ? sam : cn));
        u["objectClass"] = "user";
        u["sAMAccountName"] = sam;
        binding->add(u);
        // Reads the account back because the DC assigns its SID and GUID during the add. The local
        // object u lacks them, and tests need both from the returned one.
        return read(u.dn());
    }
    // Keeps the case of sAMAccountName, so callers wrap it in lower() when they compare with
    // userName or with an entry's DN.
    static std::string principal(const vorn::ADObject& a) { return a.getString("sAMAccountName", "") + "@example.test"; }

    // Adds a zone of the given kind in the scratch OU and opens it. A computer zone needs a
    // parent, so a tree zone of the matching schema is added first and dn then moves to the
    // computer zone under it. For "computer-rfc" and "z7" the parent is CN=z7 and the zone itself
    // is built from "host-z7".
    std::shared_ptr<TestZone> zone(const std::string& kind, const std::string& name)
    {
        const ZoneKind& k = zoneKind(kind);
        std::string dn = "CN=" + name + "," + scratch;
        if (k.generation == ZoneGeneration::Computer) {
            addZone(*binding, zoneKind(k.schemaType == 2 ? "tree-rfc" : "tree-dynamic"), dn);
            dn = computerZoneDN(dn, "host-" + name);
        }
        addZone(*binding, k, dn);
        return openTestZone(binding, dn);
    }
    static std::string users(TestZone& z) { return zoneChildDN(z.zoneObject.dn(), "Users"); }
    static std::string locals(TestZone& z) { return zoneChildDN(z.zoneObject.dn(), "LocalUsers"); }

    // Builds a profile with all six fields set, in memory only; nothing reaches the DC until the
    // caller saves it. The first half of each pair says whether the field is set, so a test can
    // clear one later with {false, ...}. The name must not have a profile in the zone yet, or
    // newNssZUser throws.
    static std::shared_ptr<NssZoneUser> complete(TestZone& z, const std::string& name, uint32_t uid,
                                                 const std::string& unixName)
    {
        auto u = z.newNssZUser(name);
        u->setUid({true, uid});
        u->setGid({true, 100});
        u->setUnixName({true, unixName});
        u->setShell({true, "/bin/sh"});
        u->setHome({true, "/home/" + unixName});
        u->setGecos({true, "Gecos " + unixName});
        return u;
    }
    // Lists the zone through one of the filters above and returns qualified names. An entry whose
    // account can't be found is listed with a leading '*', as "*" plus the SID or as "*<unknown
    // user>".
    static V names(TestZone& z, const char* filter = USERS)
    {
        std::vector<std::shared_ptr<NssZoneUser>> list;
        z.getNssZUsers(filter, list);
        V out;
        for (auto& u : list)
            out.push_back(u->getQualifiedName(false));
        return out;
    }
};

// Takes one profile through its whole life for each schema: save, raw read of the entry, lookup by
// both names, rename, listing beside a pending entry, and delete. The raw reads matter because a
// writer and reader that share a mistake would still agree with each other.
TEST_F(DcUsers, EveryScpKindWritesReadsRenamesListsAndDeletes)
{
    struct Case {
        const char* kind;
        bool rfc;
        // The number expected at the end of displayName. It depends on both the zone generation
        // and where the fields are stored, and computer zones share theirs with tree zones.
        int marker;
    };
    const Case cases[] = {{"classic-rfc-v3", true, 3},  {"classic-rfc", true, 3},      {"classic-dynamic-v3", false, 2},
                          {"classic-dynamic", false, 2}, {"tree-rfc", true, 5},         {"tree-dynamic", false, 4},
                          {"computer-rfc", true, 5},     {"computer-dynamic", false, 4}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // All rounds share one scratch OU, so the counter keeps zone, account and UNIX names
        // apart. It also shifts the uid: round 3 uses "z3", "unix3" and 2003.
        const std::string tag = std::to_string(++n);
        auto z = zone(c.kind, "z" + tag);
        // Schema versions up to 5 behave differently below: the entry is named after the UNIX
        // name, gecos isn't stored, and keywords carry unix_enabled.
        const bool classic = z->schema->version() <= 5;
        vorn::ADObject acct = account("zu" + tag);
        const std::string who = principal(acct);

        auto u = complete(*z, who, 2000 + n, "unix" + tag);
        z->saveNssZUser(u);
        // The naming rule decides what a rename does later. A classic entry has to move when its
        // UNIX name changes, while the others keep a DN built from the lowercased account name.
        const std::string dn = zoneChildDN(users(*z), classic ? "unix" + tag : lower(who));
        ASSERT_TRUE(exists(dn));
        vorn::ADObject p = read(dn);
        EXPECT_EQ(lower(classic ? "unix" + tag : who), lower(p.getString("cn", "")));
        std::set<std::string> classes;
        for (const std::string& v : p["objectClass"].getValues())
            classes.insert(lower(v));
        EXPECT_TRUE(classes.count("serviceconnectionpoint"));
        EXPECT_EQ(c.rfc, classes.count("posixaccount") == 1);
        EXPECT_EQ(V{"$VornUserVersion" + std::to_string(c.marker)}, p["displayName"].getValues());
        // parentLink holds the account's SID and is what ties a profile to its account in every
        // schema here.
        V keywords = {"parentLink:" + acct.sid().toMSString()};
        if (classic)
            keywords.push_back("unix_enabled:False");
        // Without the RFC attributes the fields are stored as name:value strings in keywords.
        // Round 3, a classic zone, expects gid:100, home:/home/unix3, shell:/bin/sh and uid:2003
        // beside the link. It has no login: value, because there the UNIX name is the cn.
        if (!c.rfc) {
            keywords.insert(keywords.end(), {"gid:100", "home:/home/unix" + tag, "shell:/bin/sh",
                                             "uid:" + std::to_string(2000 + n)});
            if (!classic)
                keywords.insert(keywords.end(), {"gecos:Gecos unix" + tag, "login:unix" + tag});
        }
        EXPECT_EQ(Set(keywords), Set(p["keywords"].getValues()));
        // These checks work both ways: RFC kinds must fill the attributes, and the dynamic kinds
        // must leave them empty, so no value ends up stored in two places.
        EXPECT_EQ(c.rfc ? V{std::to_string(2000 + n)} : V{}, p["uidNumber"].getValues());
        EXPECT_EQ(c.rfc ? V{"100"} : V{}, p["gidNumber"].getValues());
        EXPECT_EQ(c.rfc ? V{"unix" + tag} : V{}, p["uid"].getValues());
        EXPECT_EQ(c.rfc ? V{"/bin/sh"} : V{}, p["loginShell"].getValues());
        EXPECT_EQ(c.rfc ? V{"/home/unix" + tag} : V{}, p["unixHomeDirectory"].getValues());
        EXPECT_EQ(c.rfc && !classic ? V{"Gecos unix" + tag} : V{}, p["gecos"].getValues());
        // Only schema versions up to 3 also link to the account by DN, in managedBy.
        EXPECT_EQ(z->schema->version() <= 3 ? V{acct.dn()} : V{}, p["managedBy"].getValues());

        // Looking up by account name and by UNIX name must give the same profile. Classic zones
        // have no stored gecos, so the expected value there is the account's cn.
        for (auto [name, byUnix] : {std::pair{who, false}, std::pair{"unix" + tag, true}}) {
            auto got = z->getNssZUser(name, byUnix);
            EXPECT_EQ(lower(who), got->userName);
            EXPECT_EQ(NssUint(true, 2000 + n), got->getUid());
            EXPECT_EQ(NssUint(true, 100), got->getGid());
            EXPECT_EQ(NssString(true, "/bin/sh"), got->getShell());
            EXPECT_EQ(NssString(true, classic ? acct.getString("cn", "") : "Gecos unix" + tag), got->getGecos());
            EXPECT_EQ(acct.guid(), got->aduObject.guid());
        }

        auto got = z->getNssZUser(who, false);
        got->setShell({true, "/bin/zsh"});
        got->setUnixName({true, "renamed" + tag});
        z->saveNssZUser(got);
        const std::string now = classic ? zoneChildDN(users(*z), "renamed" + tag) : dn;
        // Checks both outcomes in one line: the old DN must be gone in a classic zone and still
        // present in the others, where the name in the DN didn't change.
        EXPECT_EQ(classic, !exists(dn));
        ASSERT_TRUE(exists(now));
        EXPECT_EQ(V{"$VornUserVersion" + std::to_string(c.marker)}, values(now, "displayName"));
        EXPECT_EQ(NssString(true, "/bin/zsh"), z->getNssZUser("renamed" + tag, true)->getShell());
        // The old UNIX name must stop resolving after the rename. A failed lookup by UNIX name has
        // a different message from a failed lookup by account name, which is checked after the
        // delete.
        EXPECT_EQ("could not find zone entry", ErrorOf([&] { z->getNssZUser("unix" + tag, true); }));

        // a pending profile, written by another tool, has no account yet
        vorn::ADObject pending(zoneChildDN(users(*z), "pending" + tag));
        pending["objectClass"] = "serviceConnectionPoint";
        pending["displayName"] = "$VornPendingUserVersion1";
        pending["keywords"] = "uid:77";
        binding->add(pending);
        EXPECT_EQ(V{lower(who)}, names(*z));
        EXPECT_EQ(V{"*<unknown user>"}, names(*z, PENDING));

        z->deleteNssZUser(z->getNssZUser(who, false));
        EXPECT_FALSE(exists(now));
        EXPECT_EQ("NssUser not in current zone", ErrorOf([&] { z->getNssZUser(who, false); }));
        // The pending entry is still in the container at this point, so the empty list also shows
        // that USERS skips it.
        EXPECT_EQ(V{}, names(*z));
    }
}

TEST_F(DcUsers, LocalUsersInTreeAndComputerZones)
{
    int n = 0;
    for (auto [kind, rfc] : {std::pair{"tree-rfc", true}, std::pair{"tree-dynamic", false},
                             std::pair{"computer-rfc", true}, std::pair{"computer-dynamic", false}}) {
        SCOPED_TRACE(kind);
        auto z = zone(kind, "l" + std::to_string(++n));
        vorn::ADObject container(locals(*z));
        // Removes the LocalUsers container so that the save has to create it again; an entry can't
        // be added below a parent that doesn't exist.
        binding->remove(container, false);
        auto lu = z->newNssLocalUser("svc");
        lu->setUid({true, 600});
        lu->setGecos({true, "Service"});
        lu->setProfileFlag({true, LocalUserState("3")});
        z->saveNssLocalUser(lu);
        const std::string dn = zoneChildDN(locals(*z), "svc");
        ASSERT_TRUE(exists(dn));
        // Local users have their own version numbers, 2 with RFC attributes and 1 without. Even in
        // the RFC form, profileflag stays in keywords, as the next check shows.
        EXPECT_EQ(V{rfc ? "$VornLocalUserVersion2" : "$VornLocalUserVersion1"}, values(dn, "displayName"));
        EXPECT_EQ(Set(rfc ? V{"profileflag:3"} : V{"gecos:Service", "login:svc", "profileflag:3", "uid:600"}),
                  Set(values(dn, "keywords")));
        EXPECT_EQ(rfc ? V{"600"} : V{}, values(dn, "uidNumber"));
        EXPECT_EQ(rfc ? V{"Service"} : V{}, values(dn, "gecos"));
        V stamp = values(locals(*z), "description");
        ASSERT_EQ(1u, stamp.size());
        // rfind with position 0 is a starts-with test. Only the prefix of the stamp is checked,
        // since the time after it changes from run to run.
        EXPECT_EQ(0u, stamp[0].rfind("lastupdatetime:", 0));

        auto got = z->getNssLocalUser("svc");
        EXPECT_EQ(NssUint(true, 600), got->getUid());
        EXPECT_EQ(NssString(true, "Service"), got->getGecos());
        EXPECT_EQ("3", got->getProfileFlag().second.get());
        // Clearing a field and saving must remove the stored value. In the dynamic kinds uidNumber
        // was empty from the start, so there it is the reread of getUid that shows the removal.
        got->setUid({false, 0});
        z->saveNssLocalUser(got);
        EXPECT_FALSE(z->getNssLocalUser("svc")->getUid().first);
        EXPECT_EQ(V{}, values(dn, "uidNumber"));

        std::vector<std::shared_ptr<NssLocalUser>> list;
        z->getNssLocalUsers(LOCALS, list);
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ("svc", list[0]->getUserName());

        // Checks both sides of the limit: 65 characters are refused and 64 are stored.
        auto tooLong = z->newNssLocalUser(std::string(65, 'y'));
        EXPECT_EQ("User name length has exceeded the limit", ErrorOf([&] { z->saveNssLocalUser(tooLong); }));
        auto fits = z->newNssLocalUser(std::string(64, 'x'));
        z->saveNssLocalUser(fits);
        EXPECT_TRUE(exists(zoneChildDN(locals(*z), std::string(64, 'x'))));

        z->deleteNssLocalUser(got);
        EXPECT_FALSE(exists(dn));
        EXPECT_EQ("LocalUser not in current zone", ErrorOf([&] { z->getNssLocalUser("svc"); }));
    }
}

TEST_F(DcUsers, AliasesOrphansAndAccountsFoundThroughSidHistory)
{
    auto tree = zone("tree-rfc", "al");
    vorn::ADObject ann = account("al");
    tree->saveNssZUser(complete(*tree, principal(ann), 3000, "al"));
    // The "+2" suffix asks for a second profile of the same account. It becomes ":2" in the
    // entry's name and altIndex:2 in keywords, and is listed as "+2" again. The alias has its own
    // UNIX name because a zone refuses duplicates.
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
        // The SID and the entry's DN are noted before the account is removed, since they are the
        // only handles left afterwards. The orphan is then found, edited and deleted under the
        // name "*" plus that SID.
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
        EXPECT_EQ(NssString(true, "/bin/orphan"), z->getNssZUser("*" + sid, false)->getShell());
        z->deleteNssZUser(orphan);
        EXPECT_FALSE(exists(dn));
    }

    // a profile naming an SID from the account's history
    vorn::ADObject moved = account("mv");
    // The last part of the SID falls between 5000 and 14999 and varies with the process id; 123456
    // gives 5000 + 3456 = 8456.
    const std::string old = "S-1-5-21-1111-2222-3333-" + std::to_string(5000 + getpid() % 10000);
    addSidHistory(moved.dn(), old);
    // The entry is written by hand under a name that isn't the account's, so the lookup by account
    // name can succeed only through the old SID in parentLink. The result must still carry the
    // account's current name and GUID.
    vorn::ADObject p(zoneChildDN(users(*tree), "moved@old.test"));
    p["objectClass"] = "serviceConnectionPoint";
    p["objectClass"].addVal("posixAccount", true, false);
    p["displayName"] = "$VornUserVersion5";
    p["keywords"] = "parentLink:" + old;
    p["uid"] = "mv";
    binding->add(p);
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

    // Saves an otherwise valid profile for ann with one edit and returns the message. Every
    // attempt creates it anew, which works only while ann has no profile, so the attempt that
    // succeeds has to come last.
    auto attempt = [&](TestZone& z, const std::function<void(NssZoneUser&)>& edit) {
        auto u = complete(z, principal(ann), 20, "ann");
        edit(*u);
        return ErrorOf([&] { z.saveNssZUser(u); });
    };
    // Classic zones need the profile to be complete, so one cleared field is enough to refuse it.
    // Tree zones accept partial profiles but not one with all six fields cleared, as the next case
    // shows.
    EXPECT_EQ("Some user profile fields are missing", attempt(*classic, [](NssZoneUser& u) { u.setHome({false, ""}); }));
    EXPECT_EQ("At least one user profile field needed", attempt(*tree, [](NssZoneUser& u) {
                  u.setUid({false, 0});
                  u.setGid({false, 0});
                  u.setShell({false, ""});
                  u.setHome({false, ""});
                  u.setUnixName({false, ""});
                  u.setGecos({false, ""});
              }));
    EXPECT_EQ("Duplicate Unix name", attempt(*tree, [](NssZoneUser& u) { u.setUnixName({true, "taken"}); }));
    EXPECT_EQ("Duplicate Unix name", attempt(*classic, [](NssZoneUser& u) { u.setUnixName({true, "taken"}); }));
    EXPECT_EQ("unix name should not include '@' ", attempt(*tree, [](NssZoneUser& u) { u.setUnixName({true, "a@b"}); }));
    // carl has no profile in either zone, so this clash can only be with his account name in the
    // domain.
    const std::string carlName = carl.getString("sAMAccountName", "");
    EXPECT_EQ("Duplicate uname with AD user name in the same domain",
              attempt(*tree, [&](NssZoneUser& u) { u.setUnixName({true, carlName}); }));
    EXPECT_FALSE(exists(zoneChildDN(users(*tree), lower(principal(ann)))));
    // its own account name is the user's to take
    const std::string annName = ann.getString("sAMAccountName", "");
    // Stores ann's profile at last, and the "User already exists" check that follows depends on
    // it.
    EXPECT_EQ("no error", attempt(*tree, [&](NssZoneUser& u) { u.setUnixName({true, annName}); }));
    EXPECT_EQ("User already exists", ErrorOf([&] { tree->newNssZUser(principal(ann)); }));
}

TEST_F(DcUsers, NamesWithDnAndFilterMetacharactersAreStoredAndFoundExactly)
{
    // Between them these names cover characters special in a DN (comma, plus, equals, backslash, a
    // leading # or space) and in a search filter (star, parentheses, backslash). The last is
    // UTF-8; its \xbc escape ends there because 'r' is not a hex digit.
    const V tricky = {"a,b", "x+y", "k=v", "st*r", "(p)", "back\\slash", "#hash", " lead", "j\xc3\xbcrgen"};
    auto classic = zone("classic-dynamic", "mc");
    auto tree = zone("tree-dynamic", "mt");
    int n = 0;
    for (const std::string& name : tricky) {
        SCOPED_TRACE(name);
        vorn::ADObject a = account("m" + std::to_string(++n));
        // The two zones store the name in different places: classic puts it in the entry's DN, the
        // dynamic tree zone in a login: keyword. Both have to find it again by search.
        for (auto z : {classic, tree}) {
            z->saveNssZUser(complete(*z, principal(a), 4000 + n, name));
            auto got = z->getNssZUser(name, true);
            EXPECT_EQ(lower(principal(a)), got->userName);
            EXPECT_EQ(NssString(true, name), got->getUnixName());
        }
        EXPECT_EQ(name, read(zoneChildDN(users(*classic), name)).getString("cn", ""));
        tree->saveNssLocalUser(tree->newNssLocalUser(name));
        EXPECT_EQ(NssString(true, name), tree->getNssLocalUser(name)->getUnixName());
    }
    // "st*r" is stored in both zones, so an unescaped star would make this search match it. Not
    // finding anything shows that the star is taken literally.
    for (auto z : {classic, tree})
        EXPECT_EQ("could not find zone entry", ErrorOf([&] { z->getNssZUser("st*", true); }));

    // an account whose own DN needs escaping is named by it in managedBy
    auto v3 = zone("classic-rfc-v3", "mv3");
    vorn::ADObject odd = account("od", "Smith, Ann (x)+1 #=");
    auto u = complete(*v3, principal(odd), 4100, "odd");
    v3->saveNssZUser(u);
    // Compared in lower case because DNs don't distinguish case.
    EXPECT_EQ(lower(odd.dn()), lower(values(u->profile.dn(), "managedBy").at(0)));
    EXPECT_EQ(odd.guid(), v3->getNssZUser(principal(odd), false)->aduObject.guid());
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
    // Combines a rename, which is acceptable by itself, with a value the DC refuses. The rename
    // must not survive alone, so the checks look for the old entry, the absence of the new one,
    // and an unchanged DN in the profile object.
    a->setUnixName({true, "anna"});
    a->setExtAttr("aix.gecos", {true, huge});
    std::string err = ErrorOf([&] { classic->saveNssZUser(a); });
    EXPECT_NE(std::string::npos, err.find("attribute 'keywords'")) << err; // the DC's own words
    EXPECT_TRUE(exists(annDn));
    EXPECT_FALSE(exists(zoneChildDN(users(*classic), "anna")));
    EXPECT_EQ(Set(annBefore), Set(values(annDn, "keywords")));
    EXPECT_EQ(lower(annDn), lower(a->profile.dn()));

    auto b = tree->getNssZUser("bob", true);
    b->setGecos({true, huge});
    err = ErrorOf([&] { tree->saveNssZUser(b); });
    EXPECT_NE(std::string::npos, err.find("attribute 'keywords'")) << err; // the DC's own words
    EXPECT_EQ(Set(bobBefore), Set(values(bobDn, "keywords")));
    // After the refusal the object's copy of the entry still matches the DC, while the field set
    // by the caller keeps the new value.
    EXPECT_EQ(Set(bobBefore), Set(b->profile["keywords"].getValues()));
    EXPECT_EQ(NssString(true, huge), b->getGecos());

    vorn::ADObject carl = account("rc");
    auto c = complete(*tree, principal(carl), 5002, "carl");
    c->setGecos({true, huge});
    err = ErrorOf([&] { tree->saveNssZUser(c); });
    EXPECT_NE(std::string::npos, err.find("attribute 'keywords'")) << err; // the DC's own words
    // A refused first save must leave the profile marked as new, as no entry was made for it.
    EXPECT_TRUE(c->isNew);
    EXPECT_FALSE(exists(zoneChildDN(users(*tree), lower(principal(carl)))));
}

// In these zones the profile sits on the account itself, and an account belongs to the zone when
// its msSFU30NisDomain equals the zone's name. Reads prefer the msSFU30 attributes and fall back
// to the RFC 2307 ones, but writes go only to the latter.
TEST_F(DcUsers, SfuUsersReadFromMsSfu30OrRfc2307AndWrittenToRfc2307)
{
    const std::string nis = "nis" + std::to_string(getpid());
    for (const char* kind : {"classic-sfu", "tree-sfu"}) {
        SCOPED_TRACE(kind);
        // The first letter of the kind, c or t, gives each round its own NIS domain, so members
        // from one round aren't listed in the other.
        const std::string nisDomain = nis + kind[0];
        auto z = zone(kind, nisDomain);
        auto member = [&](const std::string& tag, const std::vector<std::pair<std::string, std::string>>& attrs) {
            vorn::ADObject a = account(tag + kind[0]);
            // The update goes through a second object that holds just the DN and the attributes to
            // set. The account is then read again so that the caller sees what was stored.
            vorn::ADObject m(a.dn());
            m["msSFU30NisDomain"] = nisDomain;
            for (const auto& [k, v] : attrs)
                m[k] = v;
            binding->update(m, 2);
            return read(a.dn());
        };
        // uidNumber and uid disagree with their msSFU30 counterparts here, which shows who wins:
        // the uid must read as 7001, not 8001, and the name as "sfuname".
        vorn::ADObject sfu = member("sf", {{"msSFU30UidNumber", "7001"},
                                           {"msSFU30GidNumber", "7101"},
                                           {"msSFU30Name", "sfuname"},
                                           {"msSFU30LoginShell", "/bin/sfu"},
                                           {"msSFU30HomeDirectory", "/sfu/home"},
                                           {"msSFU30Gecos", "Sfu Gecos"},
                                           {"uidNumber", "8001"},
                                           {"uid", "rfcname"}});
        // Has no msSFU30 values apart from the domain, so every field comes from the fallback.
        // gecos isn't set either, and displayName is used for it.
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
        z->saveNssZUser(s);
        vorn::ADObject after = read(sfu.dn());
        EXPECT_EQ(V{"7501"}, after["uidNumber"].getValues());
        EXPECT_EQ(V{"/bin/new"}, after["loginShell"].getValues());
        // The save writes unchanged fields too: uid held "rfcname" and now has the name that was
        // read from msSFU30Name.
        EXPECT_EQ(V{"sfuname"}, after["uid"].getValues());
        EXPECT_EQ(V{"/sfu/home"}, after["unixHomeDirectory"].getValues());
        EXPECT_EQ(V{"7001"}, after["msSFU30UidNumber"].getValues());
        EXPECT_EQ(V{"/bin/sfu"}, after["msSFU30LoginShell"].getValues());
        // The msSFU30 values are left alone and still come first on a read, so the uid reads as
        // 7001 even though uidNumber is now 7501.
        EXPECT_EQ(NssUint(true, 7001), z->getNssZUser(principal(sfu), false)->getUid());

        // a new member, and a UNIX name another member's uid has
        vorn::ADObject fresh = account("fr" + std::string(1, kind[0]));
        auto f = z->newNssZUser(principal(fresh));
        f->setUid({true, 7003});
        f->setGid({true, 7103});
        f->setUnixName({true, "rfconly"});
        f->setShell({true, "/bin/sh"});
        f->setHome({true, "/home/fresh"});
        EXPECT_EQ("Duplicate Unix name", ErrorOf([&] { z->saveNssZUser(f); }));
        // The same object is corrected and saved after the refusal, and this save is also what
        // makes the account a member by setting its msSFU30NisDomain.
        f->setUnixName({true, "fresh" + std::string(1, kind[0])});
        z->saveNssZUser(f);
        EXPECT_EQ(V{nisDomain}, values(fresh.dn(), "msSFU30NisDomain"));
        EXPECT_EQ(V{"7003"}, values(fresh.dn(), "uidNumber"));
        EXPECT_EQ(3u, names(*z).size());

        std::shared_ptr<NssUser> leaving = z->getNssZUser(principal(fresh), false);
        z->deleteNssZUser(leaving);
        // Deleting a user from such a zone ends the membership only. The account and its RFC
        // attributes stay, so uidNumber is still 7003.
        EXPECT_EQ(V{}, values(fresh.dn(), "msSFU30NisDomain"));
        EXPECT_EQ(V{"7003"}, values(fresh.dn(), "uidNumber"));
        EXPECT_EQ("User not found in zone", ErrorOf([&] { z->getNssZUser(principal(fresh), false); }));
    }
}

} // namespace
