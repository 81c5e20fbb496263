// Zone groups, local groups and SFU groups through the zone's group
// capabilities, each scenario on the in-memory directory and on the test DC:
// what a save writes, how a profile is found again, changed, renamed, listed
// and deleted, orphans, and the refusals.
#include "dc_fixture.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "fake_directory.h"
#include "mlk_user.h"
#include "scenario_support.h"
#include "schema/zschema.h"
#include "test_support.h"
#include "zone_fixtures.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Groups = std::vector<std::shared_ptr<NssGroup>>;

// The trailing star accepts any version number, so one filter serves every zone kind. The three
// markers differ before "GroupVersion", so no profile matches two of these filters.
const char GROUP_PROFILES[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornGroupVersion*))";
const char PENDING_PROFILES[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornPendingGroupVersion*))";
const char LOCAL_PROFILES[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornLocalGroupVersion*))";

// Zone groups and local groups both have saveGroup, deleteGroup and getGroups. Viewing the zone as
// one interface or the other picks which of the two a call means.
IZoneSupportNssZoneGroup& Zg(TestZone& z) { return z; }
IZoneSupportNssLocalGroup& Lg(TestZone& z) { return z; }

// Collects what a listing hands to its callback. Returning false asks for the next group, so the
// whole listing is gathered. Its order is not relied on: scenarios that expect several groups sort
// the names or match them by name.
Groups List(IZoneSupportNssGroup& groups, const std::string& filter)
{
    Groups out;
    groups.getGroups(filter, [&](std::shared_ptr<NssGroup>& g) {
        out.push_back(g);
        return false;
    });
    return out;
}

// A security group below the scenario's base; its cn carries DN
// metacharacters, its account name only what account names may hold.
struct Account {
    vorn::ADObject object;
    std::string account; // sAMAccountName
    std::string name;    // account@example.test
};

// The unique account name is also appended to the cn, so repeated calls under one base clash
// neither in cn nor in sAMAccountName. The returned name, account plus domain, is the key that
// newZGroup and getZGroup take.
Account NewGroupAccount(const Where& w, const std::string& cnPrefix = "Ops, (R&D)=*\\ + #",
                        int groupType = GLOBAL_SECURITY_GROUP)
{
    Account a;
    a.account = Unique("Grp");
    a.object = addGroupAccount(*w.binding, w.base, cnPrefix + a.account, a.account, groupType);
    a.name = a.account + "@example.test";
    return a;
}

// A profile object made by plain adds, as other tools leave them.
std::string AddGroupProfile(const Where& w, const std::string& zoneDn, const std::string& cn,
                            const std::string& marker, const V& keywords, const std::string& managedBy = "")
{
    // Goes past saveGroup and its checks, so a scenario can store a profile that a save might not
    // write, such as one with a malformed parentLink.
    vorn::ADObject p(vorn::DN::childDN(zoneChildDN(zoneDn, "Groups"), cn, "CN"));
    p["objectClass"] = "serviceConnectionPoint";
    p["displayName"] = marker;
    for (const std::string& k : keywords)
        p["keywords"].addVal(k, true, false);
    // Left out when empty, so that profile has no managedBy attribute at all.
    if (!managedBy.empty())
        p["managedBy"] = managedBy;
    w.binding->add(p);
    return p.dn();
}

// ---- zone groups ----

struct GroupCase {
    // The kind as zoneKind knows it; NewZone makes the zone from it.
    const char* kind;
    // The displayName expected on a saved group profile. It depends on generation and schema: both
    // classic dynamic kinds write 2, and a computer zone writes the same as a tree zone of its
    // schema.
    const char* marker;
    // True when the gid is stored in gidNumber and the profile is also a posixAccount; false when
    // it is a "gid:" keyword.
    bool rfc;
    // True when the profile is named after the directory group and keeps the UNIX name in a
    // "login:" keyword; false when the UNIX name is the cn itself.
    bool hierarchical;
};

// The SFU kinds are absent because they keep group data on the directory group and write no
// profile; SfuGroupsThroughRfcAttributes covers them.
const GroupCase kGroupCases[] = {
    {"classic-dynamic-v3", "$VornGroupVersion2", false, false},
    {"classic-dynamic", "$VornGroupVersion2", false, false},
    {"classic-rfc-v3", "$VornGroupVersion3", true, false},
    {"classic-rfc", "$VornGroupVersion3", true, false},
    {"tree-dynamic", "$VornGroupVersion4", false, true},
    {"tree-rfc", "$VornGroupVersion5", true, true},
    {"computer-dynamic", "$VornGroupVersion4", false, true},
    {"computer-rfc", "$VornGroupVersion5", true, true},
};

// Takes one group through creation, save, lookup, change, rename, listing and deletion in a single
// zone. Each stage works on what the stage before stored, and g is the same object throughout, so
// stages cannot be reordered or dropped alone.
void ZoneGroupLifeCycle(const Where& w, const GroupCase& c)
{
    SCOPED_TRACE(c.kind);
    ZoneLayout layout;
    auto zone = NewZone(w, c.kind, &layout);
    Account ad = NewGroupAccount(w);
    const std::string sid = ad.object.sid().toMSString();
    // UNIX names with DN and filter metacharacters, a leading blank and a
    // non-ASCII letter.
    const std::string unix1 = " ops,(r&d)+=*\\\xc3\xa9", unix2 = "#ops;<x>\"=";

    std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(ad.name);
    EXPECT_TRUE(g->isNew);
    EXPECT_EQ(ad.name, g->name);
    // In these pairs first says whether the field is set and second holds the value. A new group
    // knows its directory name but has neither UNIX name nor gid.
    EXPECT_FALSE(g->unixName.first);
    EXPECT_FALSE(g->gid.first);
    g->setUnixName({true, unix1});
    g->setGid({true, 5001});
    g->required = true;
    g->setExtAttr("aix.admin", {true, "true"});
    // A comma-joined value of this field is stored as one keyword for each element, here
    // aix.projects:p1 and aix.projects:p2, and is joined again on loading.
    g->setExtAttr("aix.projects", {true, "p1,p2"});
    // a field the table marks local: written, never read back
    g->setExtAttr("aix.registry", {true, "files"});
    Zg(*zone).saveGroup(g);
    EXPECT_FALSE(g->isNew);

    // Classic profiles are named after the UNIX name; hierarchical ones
    // after the group: its account name in lower case (RFC 2307) or its cn.
    const std::string groupsDn = zoneChildDN(layout.dn, "Groups");
    // Picks the expected cn. An RFC 2307 tree zone uses the lower-cased account name, a dynamic
    // tree zone the cn with its metacharacters, each followed by the domain; a classic zone uses
    // unix1 as it is.
    const std::string cn = !c.hierarchical ? unix1
                           : c.rfc         ? lower(ad.account) + "@example.test"
                                           : ad.object.getString("cn", "") + "@example.test";
    const std::string dn = vorn::DN::childDN(groupsDn, cn, "CN");
    vorn::ADObject stored = Read(w, dn);
    ASSERT_FALSE(stored.isNull()) << dn;
    // childDN escapes the name for the DN, but the cn attribute must hold the raw text.
    EXPECT_EQ(cn, stored.getString("cn", ""));
    // The group in memory must also have taken over the stored profile, since the later saves and
    // the delete go through this same object.
    EXPECT_EQ(cn, g->profile.getString("cn", ""));
    V classes = Values(stored, "objectClass");
    EXPECT_TRUE(Has(classes, "serviceConnectionPoint"));
    EXPECT_EQ(c.rfc, Has(classes, "posixAccount"));
    EXPECT_EQ(c.marker, stored.getString("displayName", ""));
    EXPECT_EQ(c.rfc ? V{"5001"} : V{}, Values(stored, "gidNumber"));
    // The keywords common to all kinds. Those that depend on the kind are appended below, and
    // sorting before the comparison makes the order of this list irrelevant.
    V keywords = {"aix.admin:true", "aix.projects:p1", "aix.projects:p2", "aix.registry:files", "parentLink:" + sid,
                  "required:True"};
    if (!c.rfc)
        keywords.push_back("gid:5001");
    if (c.hierarchical)
        keywords.push_back("login:" + unix1);
    EXPECT_EQ(Sorted(keywords), Values(stored, "keywords"));

    // The same profile has to be found by directory name and by UNIX name. The second key holds
    // filter metacharacters, so it matches only if the lookup treats them as plain text.
    for (const auto& [key, byUnixName] : {std::pair{ad.name, false}, std::pair{unix1, true}}) {
        SCOPED_TRACE(key);
        std::shared_ptr<NssGroup> s = Zg(*zone).getZGroup(key, byUnixName);
        EXPECT_EQ(cn, s->profile.getString("cn", ""));
        EXPECT_EQ(NssString(true, unix1), s->unixName);
        EXPECT_EQ(NssUint(true, 5001), s->gid);
        EXPECT_TRUE(s->required);
        // aix.registry was stored as a keyword but is missing here because it is a local field.
        EXPECT_EQ((StringMap{{"aix.admin", "true"}, {"aix.projects", "p1,p2"}}), s->extAttrs);
        EXPECT_EQ(ad.name, s->name);
        EXPECT_EQ(ad.object.sid(), s->groupObject.sid());
        EXPECT_FALSE(s->isNew);
    }

    // A change rewrites the keywords whole: a key taken out is gone.
    g->setGid({true, 5002});
    // Clearing required still writes a keyword, "required:False". Unsetting aix.projects on the
    // next line removes both of its entries instead.
    g->required = false;
    g->setExtAttr("aix.projects", {false, ""});
    Zg(*zone).saveGroup(g);
    stored = Read(w, dn);
    keywords = {"aix.admin:true", "aix.registry:files", "parentLink:" + sid, "required:False"};
    if (!c.rfc)
        keywords.push_back("gid:5002");
    if (c.hierarchical)
        keywords.push_back("login:" + unix1);
    EXPECT_EQ(Sorted(keywords), Values(stored, "keywords"));
    EXPECT_EQ(c.rfc ? V{"5002"} : V{}, Values(stored, "gidNumber"));

    // A new UNIX name renames a classic profile; a hierarchical one keeps
    // its name and changes its login.
    g->setUnixName({true, unix2});
    Zg(*zone).saveGroup(g);
    // A hierarchical profile stays at its DN. A classic one must move, and the old DN is then
    // checked to be empty, which tells a rename from a second profile.
    const std::string dn2 = c.hierarchical ? dn : vorn::DN::childDN(groupsDn, unix2, "CN");
    if (!c.hierarchical) {
        EXPECT_TRUE(Read(w, dn).isNull());
    }
    stored = Read(w, dn2);
    ASSERT_FALSE(stored.isNull()) << dn2;
    // Has must be true for hierarchical kinds and false for classic ones, which keep the UNIX name
    // in the cn alone.
    EXPECT_EQ(c.hierarchical, Has(Values(stored, "keywords"), "login:" + unix2));
    EXPECT_EQ(NssString(true, unix2), Zg(*zone).getZGroup(unix2, true)->unixName);
    // The old UNIX name must stop resolving once the new one is stored.
    EXPECT_EQ("could not find zone entry", Refusal([&] { Zg(*zone).getZGroup(unix1, true); }));

    Groups listed = List(Zg(*zone), GROUP_PROFILES);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(ad.name, listed[0]->name);
    EXPECT_EQ(NssString(true, unix2), listed[0]->unixName);
    EXPECT_EQ(NssUint(true, 5002), listed[0]->gid);
    EXPECT_EQ(GROUP_ZONE, listed[0]->groupType);

    // Deletes the zone's profile only; the checks below make sure that the directory group
    // survives and that the zone no longer finds or lists it.
    Zg(*zone).deleteGroup(g);
    EXPECT_TRUE(Read(w, dn2).isNull());
    EXPECT_FALSE(Read(w, ad.object.dn()).isNull()) << "the directory group stays";
    EXPECT_TRUE(List(Zg(*zone), GROUP_PROFILES).empty());
    EXPECT_EQ("could not find zone entry", Refusal([&] { Zg(*zone).getZGroup(ad.name, false); }));
}

void LifeCycleOfZoneGroups(const Where& w)
{
    for (const GroupCase& c : kGroupCases)
        ZoneGroupLifeCycle(w, c);
}

// What must be set before a group is saved, by zone version; an unset gid
// writes no gid at all.
void FieldsRequiredByZoneVersion(const Where& w)
{
    // unixName and gid say which of the two fields the case sets before it saves; a field that is
    // false is left unset.
    struct Case {
        const char* kind;
        bool unixName, gid;
        const char* refusal; // nullptr: saved
    } cases[] = {
        {"classic-rfc", true, false, "Some group profile fields are missing"},
        {"classic-dynamic-v3", false, true, "Some group profile fields are missing"},
        {"classic-dynamic", false, false, "Some group profile fields are missing"},
        {"tree-rfc", false, false, "At least one group profile field required"},
        {"tree-rfc", true, false, nullptr},
        {"tree-dynamic", true, false, nullptr},
        {"computer-rfc", false, true, nullptr},
        // an SFU group's UNIX name is its cn: the gid alone, or nothing in a tree zone
        {"classic-sfu", false, true, nullptr},
        {"tree-sfu", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.unixName ? " name" : "") + (c.gid ? " gid" : ""));
        ZoneLayout layout;
        auto zone = NewZone(w, c.kind, &layout);
        Account ad = NewGroupAccount(w, "g");
        std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(ad.name);
        if (c.unixName)
            g->setUnixName({true, "ux" + ad.account});
        if (c.gid)
            g->setGid({true, 6000});
        // Refusal gives the message of the exception, or "no error" when the call went through.
        EXPECT_EQ(c.refusal ? c.refusal : "no error", Refusal([&] { Zg(*zone).saveGroup(g); }));
        // A refused save leaves the group new; only a save that succeeded clears the flag.
        EXPECT_EQ(c.refusal != nullptr, g->isNew);
        // SFU zones have no profile to list. There, saving shows on the directory group itself,
        // whose NIS domain becomes the zone's name, so the profile checks below are skipped.
        if (zoneKind(c.kind).schemaType == 1) {
            EXPECT_EQ(vorn::DN::cnFromDn(layout.dn), Read(w, ad.object.dn()).getString("msSFU30NisDomain", ""));
            continue;
        }
        Groups listed = List(Zg(*zone), AD_ALL_OBJECTS);
        // A refusal must leave no profile behind, not even a partial one.
        ASSERT_EQ(c.refusal ? 0u : 1u, listed.size());
        if (!c.refusal) {
            vorn::ADObject stored = Read(w, listed[0]->profile.dn());
            // The gid may sit in a keyword or in gidNumber, depending on the schema. Looking in
            // both places lets one check serve all profile kinds, and it must find nothing when no
            // gid was set.
            EXPECT_EQ(c.gid, Has(Values(stored, "keywords"), "gid:6000") || Has(Values(stored, "gidNumber"), "6000"));
            EXPECT_EQ(c.gid, listed[0]->gid.first);
        }
    }
}

void RefusalsOfNewAndSavedGroups(const Where& w)
{
    // The two kinds store the UNIX name in different places, the cn in a classic zone and a login
    // keyword in a tree zone, so the duplicate check is tried on both.
    for (const char* kind : {"classic-dynamic", "tree-rfc"}) {
        SCOPED_TRACE(kind);
        auto zone = NewZone(w, kind);
        Account first = NewGroupAccount(w), second = NewGroupAccount(w);
        std::shared_ptr<NssGroup> g1 = Zg(*zone).newZGroup(first.name);
        // The brackets and the star mean something in a search filter, so this name also shows
        // whether the duplicate lookup compares literally.
        g1->setUnixName({true, "dup(*)"});
        g1->setGid({true, 7000});
        Zg(*zone).saveGroup(g1);
        // an existing profile finds itself, which is no duplicate
        EXPECT_EQ("no error", Refusal([&] { Zg(*zone).saveGroup(g1); }));

        std::shared_ptr<NssGroup> g2 = Zg(*zone).newZGroup(second.name);
        g2->setUnixName({true, "dup(*)"});
        // The gid differs from the first group's, which leaves the UNIX name as the only clash.
        g2->setGid({true, 7001});
        EXPECT_EQ("Duplicate Unix name", Refusal([&] { Zg(*zone).saveGroup(g2); }));
        EXPECT_TRUE(g2->isNew);
        EXPECT_EQ(1u, List(Zg(*zone), AD_ALL_OBJECTS).size());
        // a loaded group that takes another's name
        g2->setUnixName({true, "other"});
        // The refused group can be saved after all once its name is free, without being made anew.
        Zg(*zone).saveGroup(g2);
        std::shared_ptr<NssGroup> loaded = Zg(*zone).getZGroup(second.name, false);
        loaded->setUnixName({true, "dup(*)"});
        EXPECT_EQ("Duplicate Unix name", Refusal([&] { Zg(*zone).saveGroup(loaded); }));

        // Here newZGroup itself refuses, before any field is set or any save tried.
        EXPECT_EQ("Group already exists", Refusal([&] { Zg(*zone).newZGroup(first.name); }));
    }

    auto zone = NewZone(w, "tree-dynamic");
    Account list = NewGroupAccount(w, "list ", GLOBAL_DISTRIBUTION_GROUP);
    // the name as it was passed
    const std::string passed = list.account + "@EXAMPLE.test";
    // The upper-case domain in passed differs from the usual spelling, so the message shows that
    // it repeats the caller's text and not a looked-up name.
    EXPECT_EQ("Error: " + passed + " is a distribution group.  Only security groups can be added to the zone",
              Refusal([&] { Zg(*zone).newZGroup(passed); }));
    EXPECT_EQ("Group name must include domain", Refusal([&] { Zg(*zone).newZGroup(list.account); }));
    // The process id makes it unlikely that an account of that name exists on the test DC.
    EXPECT_EQ("could not find nobody" + std::to_string(getpid()) + "@example.test",
              Refusal([&] { Zg(*zone).newZGroup("nobody" + std::to_string(getpid()) + "@example.test"); }));
}

// A group whose directory group is gone: listed and selected again as "*"
// and its SID, and saved without losing the SID it names.
void OrphanedZoneGroups(const Where& w)
{
    for (const char* kind : {"classic-rfc", "tree-dynamic"}) {
        SCOPED_TRACE(kind);
        auto zone = NewZone(w, kind);
        Account ad = NewGroupAccount(w);
        const std::string sid = ad.object.sid().toMSString();
        std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(ad.name);
        g->setUnixName({true, "orphan"});
        g->setGid({true, 4000});
        Zg(*zone).saveGroup(g);
        const std::string dn = g->profile.dn();
        // Only the directory group goes. The profile stays, and its parentLink keyword is then the
        // one record of the SID.
        w.binding->remove(ad.object, false);

        Groups listed = List(Zg(*zone), GROUP_PROFILES);
        ASSERT_EQ(1u, listed.size());
        EXPECT_EQ("*" + sid, listed[0]->name);
        EXPECT_EQ(NssString(true, "orphan"), listed[0]->unixName);

        // The star and SID that a listing shows must also work as a lookup key, next to the UNIX
        // name, which does not depend on the directory group.
        for (const auto& [key, byUnixName] : {std::pair{"*" + sid, false}, std::pair{std::string("orphan"), true}}) {
            SCOPED_TRACE(key);
            std::shared_ptr<NssGroup> o = Zg(*zone).getZGroup(key, byUnixName);
            EXPECT_EQ("*" + sid, o->name);
            // Each of the two rounds loads the stored gid and adds one: 4000 becomes 4001, then
            // 4002, which is the value expected after the loop.
            o->setGid({true, o->gid.second + 1});
            Zg(*zone).saveGroup(o);
            // Read at the DN from before the group was removed. With no directory group to name it
            // after, the profile must neither move nor lose its parentLink.
            vorn::ADObject stored = Read(w, dn);
            ASSERT_FALSE(stored.isNull()) << "saved where it stands";
            EXPECT_TRUE(Has(Values(stored, "keywords"), "parentLink:" + sid));
        }
        EXPECT_EQ(NssUint(true, 4002), Zg(*zone).getZGroup("*" + sid, false)->gid);
        // A key with the star but no valid SID counts as a group outside the zone.
        EXPECT_EQ("Group not in current zone", Refusal([&] { Zg(*zone).getZGroup("*no-sid", false); }));
        std::shared_ptr<NssGroup> o = Zg(*zone).getZGroup("*" + sid, false);
        Zg(*zone).deleteGroup(o);
        EXPECT_TRUE(Read(w, dn).isNull());
    }
}

// A hierarchical profile stays under the name it was made with when the
// directory group is renamed; it is found by the group's SID.
void RenamedDirectoryGroupKeepsItsProfile(const Where& w)
{
    // Both tree kinds are needed because they name a profile from different attributes, tree-rfc
    // from the account name and tree-dynamic from the cn.
    for (const char* kind : {"tree-rfc", "tree-dynamic"}) {
        SCOPED_TRACE(kind);
        ZoneLayout layout;
        auto zone = NewZone(w, kind, &layout);
        Account ad = NewGroupAccount(w);
        std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(ad.name);
        g->setGid({true, 3000});
        Zg(*zone).saveGroup(g);
        // Remembered before the rename as the name the profile has to keep.
        const std::string cn = g->profile.getString("cn", "");

        const std::string renamed = Unique("Ren");
        // A new object with the same DN that carries just the one changed attribute. The update
        // comes before the rename, while this DN is still the group's own.
        vorn::ADObject account(ad.object.dn());
        account["sAMAccountName"] = renamed;
        w.binding->update(account, 2);
        // With sAMAccountName and cn both changed, whichever of them the zone kind uses for
        // profile names is now different.
        w.binding->rename(account, "Renamed " + renamed);

        std::shared_ptr<NssGroup> loaded = Zg(*zone).getZGroup(renamed + "@example.test", false);
        EXPECT_EQ(cn, loaded->profile.getString("cn", ""));
        // Saving after the rename is the critical step: a save that worked out the name afresh
        // would create or move a profile.
        loaded->setGid({true, 3001});
        Zg(*zone).saveGroup(loaded);
        Groups listed = List(Zg(*zone), AD_ALL_OBJECTS);
        ASSERT_EQ(1u, listed.size()) << "no second profile";
        EXPECT_EQ(cn, listed[0]->profile.getString("cn", ""));
        EXPECT_EQ(NssUint(true, 3001), listed[0]->gid);
        EXPECT_EQ(renamed + "@example.test", listed[0]->name);
    }
}

// Past 64 characters a tree zone names the profile by the group's GUID.
void LongGroupNamesUseTheGuid(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-dynamic", &layout);
    const std::string domain = "@example.test";
    // Runs at the limit and one past it, so an error of one in the comparison would show.
    for (size_t length : {64, 65}) {
        SCOPED_TRACE(length);
        std::string account = Unique("L");
        // The limit counts the domain too. "@example.test" has 13 characters, so the cn is filled
        // up to 51 characters for 64 and to 52 for 65.
        std::string cn = account + std::string(length - domain.size() - account.size(), 'n');
        vorn::ADObject ad = addGroupAccount(*w.binding, w.base, cn, account);
        std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(account + domain);
        g->setGid({true, 2000 + static_cast<unsigned>(length)});
        Zg(*zone).saveGroup(g);
        // At 64 the readable name is still used; at 65 the profile is named by the GUID in lower
        // case.
        const std::string expected = length == 64 ? cn + domain : lower(ad.guid().toRealMSString());
        EXPECT_EQ(expected, g->profile.getString("cn", ""));
        // A lookup by account name must find the profile under either kind of name; the gids 2064
        // and 2065 tell the two groups apart.
        EXPECT_EQ(NssUint(true, 2000 + length), Zg(*zone).getZGroup(account + domain, false)->gid);
    }
}

// Pending profiles are listed apart; a profile that cannot be read is left
// out of a listing with a warning, and the others are listed.
void PendingAndUnreadableProfiles(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-rfc", &layout);
    Account ad = NewGroupAccount(w);
    std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(ad.name);
    g->setUnixName({true, "readable"});
    Zg(*zone).saveGroup(g);
    // A well-formed SID that belongs to no group made here, so the pending profile is listed under
    // a star and this SID.
    const std::string gone = "S-1-5-21-1-2-3-99999";
    AddGroupProfile(w, layout.dn, "pending", "$VornPendingGroupVersion1", {"parentLink:" + gone, "login:pending"});
    // Carries the ordinary group marker, so GROUP_PROFILES does select it; it is the malformed
    // parentLink that makes it unreadable.
    const std::string bad =
        AddGroupProfile(w, layout.dn, "broken", "$VornGroupVersion5", {"parentLink:not-a-sid", "login:broken"});

    Groups pending = List(Zg(*zone), PENDING_PROFILES);
    ASSERT_EQ(1u, pending.size());
    EXPECT_EQ("*" + gone, pending[0]->name);
    EXPECT_EQ(NssString(true, "pending"), pending[0]->unixName);

    // The warning goes to stderr. Capture covers this one listing and must be ended by
    // GetCapturedStderr before another capture can begin.
    testing::internal::CaptureStderr();
    Groups listed = List(Zg(*zone), GROUP_PROFILES);
    std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(ad.name, listed[0]->name);
    EXPECT_NE(std::string::npos, warnings.find("Warning: skipping group profile")) << warnings;
    // Both sides are lower-cased, so the check does not depend on how the warning spells the RDN.
    EXPECT_NE(std::string::npos, lower(warnings).find(lower(vorn::DN::RDN(bad)))) << warnings;

    // the callback's true ends the listing
    int calls = 0;
    // The condition is already true on the first call. The readable and the pending profile both
    // match this filter, so a listing that ignored the result would call back again.
    Zg(*zone).getGroups(AD_ALL_OBJECTS, [&](std::shared_ptr<NssGroup>&) { return ++calls > 0; });
    EXPECT_EQ(1, calls);
}

// ---- local groups ----

struct LocalCase {
    const char* kind;
    const char* marker;
    // As for zone groups: true puts the gid in gidNumber on a posixAccount, false puts it in a
    // "gid:" keyword.
    bool rfc;
};

// Only tree and computer kinds appear: a classic zone's layout has no LocalGroups container. The
// two generations share a marker for the same schema.
const LocalCase kLocalCases[] = {
    {"tree-dynamic", "$VornLocalGroupVersion1", false},
    {"tree-rfc", "$VornLocalGroupVersion2", true},
    {"computer-dynamic", "$VornLocalGroupVersion1", false},
    {"computer-rfc", "$VornLocalGroupVersion2", true},
};

// n names "m<digits>" of `width` characters each, joined by commas.
std::string Members(size_t n, size_t width)
{
    std::string list;
    // Members(2, 4) gives "m0xx,m1xx". width must be at least the length of the longest "m" plus
    // number, since the padding length is an unsigned difference.
    for (size_t i = 0; i < n; ++i) {
        std::string m = "m" + std::to_string(i);
        list += (i ? "," : "") + m + std::string(width - m.size(), 'x');
    }
    return list;
}

LocalGroupState State(const std::string& value)
{
    LocalGroupState s;
    s.set(value);
    return s;
}

std::string Stamp(const Where& w, const std::string& zoneDn)
{
    // The stamp is one of the container's description values. "lastupdatetime:" is 15 characters
    // long, so substr(15) leaves the time alone; the result is empty when no value starts with it.
    for (const std::string& v : Values(Read(w, zoneChildDN(zoneDn, "LocalGroups")), "description"))
        if (v.rfind("lastupdatetime:", 0) == 0)
            return v.substr(15);
    return "";
}

void ResetStamp(const Where& w, const std::string& zoneDn)
{
    // Puts a fixed 0 in place of the time. Later checks then only ask whether the stamp is still
    // "0", which does not depend on the clock or on two writes falling in the same second.
    vorn::ADObject c(zoneChildDN(zoneDn, "LocalGroups"));
    c["description"] = "lastupdatetime:0";
    w.binding->update(c, 2);
}

// Takes one local group through creation, save, load, change, listing and deletion. A local group
// has no directory group behind it: its UNIX name is the lookup key, the cn and the login keyword
// at once.
void LocalGroupLifeCycle(const Where& w, const LocalCase& c)
{
    SCOPED_TRACE(c.kind);
    ZoneLayout layout;
    auto zone = NewZone(w, c.kind, &layout);
    const std::string unixName = " ops,(r&d)+=*\\\xc3\xa9#";
    std::shared_ptr<NssGroup> g = Lg(*zone).newLocalGroup(unixName);
    EXPECT_TRUE(g->isNew);
    EXPECT_EQ(GROUP_LOCAL, g->groupType);
    EXPECT_EQ(NssString(true, unixName), g->unixName);
    // 300 names of 8 characters: more than one stored value holds
    const std::string members = Members(300, 8);
    g->setMembers({true, members});
    // The 1 must come back as the keyword "profileflag:1"; later it is changed to 3.
    g->setProfileFlag({true, State("1")});
    g->setGid({true, 7001});
    g->setExtAttr("aix.admin", {true, "true"});
    // Done right before the save, so that any stamp other than "0" afterwards was written by that
    // save.
    ResetStamp(w, layout.dn);
    Lg(*zone).saveGroup(g);
    EXPECT_FALSE(g->isNew);
    EXPECT_NE("0", Stamp(w, layout.dn));

    const std::string dn = vorn::DN::childDN(zoneChildDN(layout.dn, "LocalGroups"), unixName, "CN");
    vorn::ADObject stored = Read(w, dn);
    ASSERT_FALSE(stored.isNull()) << dn;
    EXPECT_EQ(unixName, stored.getString("cn", ""));
    EXPECT_EQ(c.rfc, Has(Values(stored, "objectClass"), "posixAccount"));
    EXPECT_EQ(c.marker, stored.getString("displayName", ""));
    EXPECT_EQ(c.rfc ? V{"7001"} : V{}, Values(stored, "gidNumber"));
    V others, memberValues;
    // Member values are kept apart because how names are spread over them is a matter of packing;
    // the other keywords can be compared exactly.
    for (const std::string& k : Values(stored, "keywords"))
        (k.rfind("member:", 0) == 0 ? memberValues : others).push_back(k);
    // There is neither a parentLink nor a "required" entry, unlike the keywords of a zone group.
    V expected = {"aix.admin:true", "login:" + unixName, "profileflag:1"};
    if (!c.rfc)
        expected.push_back("gid:7001");
    EXPECT_EQ(Sorted(expected), others);
    // 300 names of 8 characters and 299 commas make 2699 characters, which cannot fit in one value
    // of 256.
    ASSERT_GT(memberValues.size(), 1u);
    V names;
    for (const std::string& v : memberValues) {
        EXPECT_LE(v.size(), 256u);
        // Drops the 7 characters of "member:" and gathers the names of every value in one list.
        split(v.substr(7), ',', names);
    }
    // The gathered names must be the names that were set. A name cut at the border of two values
    // would appear as two pieces that match nothing.
    EXPECT_EQ(Sorted([&] { V all; split(members, ',', all); return all; }()), Sorted(names)) << "whole names only";

    std::shared_ptr<NssGroup> s = Lg(*zone).getLocalGroup(unixName);
    EXPECT_EQ(NssString(true, unixName), s->unixName);
    // Loading must join the values back into the very string that was set, in its old order.
    EXPECT_EQ(NssString(true, members), s->members);
    EXPECT_TRUE(s->profileFlag.first);
    EXPECT_EQ("1", s->profileFlag.second.get());
    EXPECT_EQ(NssUint(true, 7001), s->gid);
    EXPECT_EQ((StringMap{{"aix.admin", "true"}}), s->extAttrs);

    // removed members and a set state; an unset member list writes no entry
    s->setProfileFlag({true, State("3")});
    // With first false the list counts as unset, so saving removes all member entries that the
    // first save wrote.
    s->setMembers({false, ""});
    Lg(*zone).saveGroup(s);
    stored = Read(w, dn);
    const V keywords = Values(stored, "keywords");
    EXPECT_TRUE(Has(keywords, "profileflag:3"));
    EXPECT_FALSE(std::any_of(keywords.begin(), keywords.end(),
                             [](const std::string& k) { return k.rfind("member:", 0) == 0; }));
    Groups listed = List(Lg(*zone), LOCAL_PROFILES);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(GROUP_LOCAL, listed[0]->groupType);
    EXPECT_EQ("3", listed[0]->profileFlag.second.get());
    EXPECT_FALSE(listed[0]->members.first);
    // The two capabilities must stay apart: even the widest filter finds no zone group where only
    // a local group is stored.
    EXPECT_TRUE(List(Zg(*zone), AD_ALL_OBJECTS).empty()) << "not a zone group";

    // The first save has already moved the stamp, so it is set back to show that the deletion
    // writes one of its own.
    ResetStamp(w, layout.dn);
    Lg(*zone).deleteGroup(s);
    EXPECT_TRUE(Read(w, dn).isNull());
    EXPECT_NE("0", Stamp(w, layout.dn));
    EXPECT_TRUE(List(Lg(*zone), LOCAL_PROFILES).empty());
}

void LifeCycleOfLocalGroups(const Where& w)
{
    for (const LocalCase& c : kLocalCases)
        LocalGroupLifeCycle(w, c);
}

// The 256-character limit of a stored value: the key, its colon and the
// members.
void MemberListsAtTheValueLimit(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-rfc", &layout);
    struct Case {
        std::string members;
        // The number of "member:" values expected after a save.
        size_t values;
    } cases[] = {
        {std::string(249, 'a'), 1},                        // "member:" and 249: 256
        {Members(25, 9) + "," + std::string(249, 'b'), 2}, // 249 alone fits, the rest another
        {"", 1},                                           // set and empty: an empty entry
    };
    int n = 0;
    // The second case joins 25 names of 9 characters with 24 commas, which is 249, and adds one
    // name of 249. With the comma between them they cannot share a value, so two full ones result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.size());
        const std::string name = "lg" + std::to_string(++n);
        std::shared_ptr<NssGroup> g = Lg(*zone).newLocalGroup(name);
        g->setMembers({true, c.members});
        Lg(*zone).saveGroup(g);
        V values;
        for (const std::string& k : Values(Read(w, g->profile.dn()), "keywords"))
            if (k.rfind("member:", 0) == 0)
                values.push_back(k);
        EXPECT_EQ(c.values, values.size());
        for (const std::string& v : values)
            EXPECT_LE(v.size(), 256u);
        std::shared_ptr<NssGroup> s = Lg(*zone).getLocalGroup(name);
        // A list that was set but empty is stored as one empty entry, yet it loads as unset: the
        // flag is expected to be false when members is empty.
        EXPECT_EQ(NssString(!c.members.empty(), c.members), s->members);
    }

    // A member that no value can hold is refused by name, for a new group
    // and for a saved one, and nothing is written: no profile, no stamp,
    // the saved members as they were.
    const std::string tooLong = std::string(250, 'c');
    // "member:" takes 7 of the 256, which leaves 249 for a name; one of 250 would make 257.
    const std::string refusal = "Member name too long to store: " + tooLong + " (at most 249 bytes)";
    // A list that is just allowed: its second name fills a value by itself. It must survive every
    // refused save below.
    const std::string kept = "ann," + std::string(249, 'k');
    std::shared_ptr<NssGroup> saved = Lg(*zone).newLocalGroup("lgsaved");
    saved->setMembers({true, kept});
    Lg(*zone).saveGroup(saved);
    const std::string savedDn = saved->profile.dn();
    // The long name stands alone, in the middle after an empty name, and last. The last place
    // matters most, since names before it could have been written already if the check ran during
    // the write.
    for (const std::string& members : {tooLong, "ann,," + tooLong + ",bob", "bob," + tooLong}) {
        SCOPED_TRACE(members.size());
        // Reset for each list, so a "0" at the end of the round proves that neither refused save
        // touched the container.
        ResetStamp(w, layout.dn);
        std::shared_ptr<NssGroup> fresh = Lg(*zone).newLocalGroup("lgrefused");
        fresh->setMembers({true, members});
        EXPECT_EQ(refusal + "/2", BadData([&] { Lg(*zone).saveGroup(fresh); }));
        EXPECT_TRUE(Read(w, zoneChildDN(zoneChildDN(layout.dn, "LocalGroups"), "lgrefused")).isNull());

        std::shared_ptr<NssGroup> again = Lg(*zone).getLocalGroup("lgsaved");
        again->setMembers({true, members});
        EXPECT_EQ(refusal + "/2", BadData([&] { Lg(*zone).saveGroup(again); }));
        // Loaded anew, because the object again still holds the refused list.
        EXPECT_EQ(kept, Lg(*zone).getLocalGroup("lgsaved")->members.second);
        EXPECT_EQ("0", Stamp(w, layout.dn));
    }
    EXPECT_EQ(savedDn, Lg(*zone).getLocalGroup("lgsaved")->profile.dn());
}

void RefusalsOfLocalGroups(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-dynamic", &layout);
    // Either character is refused wherever it stands, also when it is the whole name.
    for (const char* name : {"a:b", "a/b", ":", "/"})
        EXPECT_EQ("value not allowed", Refusal([&] { Lg(*zone).newLocalGroup(name); })) << name;
    std::shared_ptr<NssGroup> g = Lg(*zone).newLocalGroup("staff");
    g->setGid({true, 50});
    Lg(*zone).saveGroup(g);
    // saved twice: made once, then changed
    g->setGid({true, 51});
    // The first save cleared isNew, so this one changes the stored profile and does not collide
    // with its own name.
    EXPECT_EQ("no error", Refusal([&] { Lg(*zone).saveGroup(g); }));
    EXPECT_EQ(NssUint(true, 51), Lg(*zone).getLocalGroup("staff")->gid);
    EXPECT_EQ("Group already exists", Refusal([&] { Lg(*zone).newLocalGroup("staff"); }));

    // a second local group of that UNIX name
    std::shared_ptr<NssGroup> other = Lg(*zone).newLocalGroup("staff2");
    // newLocalGroup accepted "staff2"; changing the name afterwards gets past that early check, so
    // it is the check inside saveGroup that has to refuse.
    other->setUnixName({true, "staff"});
    EXPECT_EQ("Duplicate Unix name", Refusal([&] { Lg(*zone).saveGroup(other); }));

    // the profile went away since the group was loaded: not made again
    std::shared_ptr<NssGroup> loaded = Lg(*zone).getLocalGroup("staff");
    // Removes the profile behind the back of the loaded group, as another administrator might.
    w.binding->remove(loaded->profile, false);
    ResetStamp(w, layout.dn);
    EXPECT_EQ("Scp has been deleted", Refusal([&] { Lg(*zone).saveGroup(loaded); }));
    // The refusal has to come before the container is stamped, as no local group changed.
    EXPECT_EQ("0", Stamp(w, layout.dn));
    EXPECT_TRUE(List(Lg(*zone), AD_ALL_OBJECTS).empty());
    EXPECT_EQ("Group has not been created", Refusal([&] {
                  auto fresh = Lg(*zone).newLocalGroup("fresh");
                  Lg(*zone).deleteGroup(fresh);
              }));

    // SFU zones keep no local groups; a bad name is refused first
    auto sfu = NewZone(w, "tree-sfu");
    // In an SFU zone both reasons apply to this name, so the message shows which check runs first.
    EXPECT_EQ("value not allowed", Refusal([&] { Lg(*sfu).newLocalGroup("a/b"); }));
    EXPECT_EQ("SFU Zone does not support local group", Refusal([&] { Lg(*sfu).newLocalGroup("staff"); }));
    // Listing is refused as well, where a tree zone that merely lacks its container returns an
    // empty list.
    EXPECT_EQ("SFU Zone does not support local group", Refusal([&] { List(Lg(*sfu), LOCAL_PROFILES); }));
}

// A zone without its LocalGroups container lists no local groups and makes
// the container with its first one.
void LocalGroupsContainerMadeWhenMissing(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-rfc", &layout);
    vorn::ADObject container(zoneChildDN(layout.dn, "LocalGroups"));
    // Leaves the zone itself in place, so the listing and the save below meet a valid zone that
    // has no LocalGroups container.
    w.binding->remove(container, false);
    EXPECT_TRUE(List(Lg(*zone), LOCAL_PROFILES).empty());
    std::shared_ptr<NssGroup> g = Lg(*zone).newLocalGroup("first");
    Lg(*zone).saveGroup(g);
    // The save had to create the container first, since the profile is stored below it.
    EXPECT_FALSE(Read(w, zoneChildDN(layout.dn, "LocalGroups")).isNull());
    EXPECT_EQ(1u, List(Lg(*zone), LOCAL_PROFILES).size());
}

// ---- SFU groups, through the RFC 2307 attributes ----

void SfuGroupsThroughRfcAttributes(const Where& w)
{
    // In an SFU zone the group's data lie on the directory group itself, and the group belongs to
    // the zone when its msSFU30NisDomain equals the zone's name. Both generations are run because
    // they differ on an unset gid.
    for (const char* kind : {"classic-sfu", "tree-sfu"}) {
        SCOPED_TRACE(kind);
        ZoneLayout layout;
        auto zone = NewZone(w, kind, &layout);
        const std::string nisDomain = vorn::DN::cnFromDn(layout.dn);
        // Both groups exist in the directory, but only the first is given the zone's NIS domain
        // below; the outsider stays out of the zone until it is saved into it.
        Account member = NewGroupAccount(w), outsider = NewGroupAccount(w);
        vorn::ADObject m(member.object.dn());
        m["gidNumber"] = "300";
        m["msSFU30NisDomain"] = nisDomain;
        w.binding->update(m, 2);

        std::shared_ptr<NssGroup> g = Zg(*zone).getZGroup(member.name, false);
        EXPECT_EQ(NssUint(true, 300), g->gid);
        EXPECT_EQ(NssString(true, member.object.getString("cn", "")), g->unixName);
        EXPECT_EQ(member.name, g->name);
        EXPECT_EQ("Group not found in zone", Refusal([&] { Zg(*zone).getZGroup(outsider.name, false); }));
        EXPECT_EQ("It has not been supported to load group by unix name under SFU schema",
                  Refusal([&] { Zg(*zone).getZGroup("x", true); }));

        // the UNIX name is the cn and is never written
        g->setGid({true, 301});
        // This value must have no effect: the checks after the save find the cn unchanged and the
        // UNIX name still read from it.
        g->setUnixName({true, "other"});
        Zg(*zone).saveGroup(g);
        vorn::ADObject stored = Read(w, member.object.dn());
        EXPECT_EQ(V{"301"}, Values(stored, "gidNumber"));
        EXPECT_EQ(member.object.getString("cn", ""), stored.getString("cn", ""));
        EXPECT_EQ(NssString(true, member.object.getString("cn", "")),
                  Zg(*zone).getZGroup(member.name, false)->unixName);

        // a new member joins; listing shows members only
        std::shared_ptr<NssGroup> joined = Zg(*zone).newZGroup(outsider.name);
        // The save of a new SFU group creates no object; it writes the gid and the zone's NIS
        // domain to the existing directory group.
        joined->setGid({true, 400});
        Zg(*zone).saveGroup(joined);
        EXPECT_FALSE(joined->isNew);
        EXPECT_EQ(nisDomain, Read(w, outsider.object.dn()).getString("msSFU30NisDomain", ""));
        // The filter would match neither group if it were applied. Both are expected, which shows
        // that an SFU listing goes by zone membership alone.
        Groups listed = List(Zg(*zone), "(ignored=*)");
        V names;
        for (auto& l : listed)
            names.push_back(l->name);
        EXPECT_EQ(Sorted({member.name, outsider.name}), Sorted(names));

        // an unset gid clears gidNumber where a classic zone lets it be unset
        joined->setGid({false, 0});
        // Compared as a std::string because == on two char pointers would compare addresses.
        const bool classic = std::string(kind) == "classic-sfu";
        EXPECT_EQ(classic ? "Some group profile fields are missing" : "no error",
                  Refusal([&] { Zg(*zone).saveGroup(joined); }));
        // The refused save in the classic zone leaves 400 in place, while the tree zone's save
        // removes the attribute.
        EXPECT_EQ(classic ? V{"400"} : V{}, Values(Read(w, outsider.object.dn()), "gidNumber"));

        // leaving the zone keeps the gid
        Zg(*zone).deleteGroup(g);
        // Deleting from an SFU zone clears the NIS domain and keeps the group object and its
        // gidNumber.
        stored = Read(w, member.object.dn());
        EXPECT_TRUE(Values(stored, "msSFU30NisDomain").empty());
        EXPECT_EQ(V{"301"}, Values(stored, "gidNumber"));
        EXPECT_EQ("Group not found in zone", Refusal([&] { Zg(*zone).getZGroup(member.name, false); }));
        EXPECT_EQ("Zone group has not been created", Refusal([&] {
                      // The member has just left the zone, so newZGroup accepts it again; deleting
                      // it before a save must be refused.
                      auto fresh = Zg(*zone).newZGroup(member.name);
                      Zg(*zone).deleteGroup(fresh);
                  }));
    }
}

// A save the directory refuses leaves the directory and the group as they
// were, with the directory's message: a classic profile renamed before the
// write gets its name back.
void RefusedSaveChangesNothing(const Where& w, const std::function<void(NssGroup&)>& refuseNextWrite,
                               const std::string& message)
{
    // The classic save has to rename the profile and write its attributes, so it has something to
    // undo. The tree zone keeps the name in a keyword and does without the rename.
    for (const char* kind : {"classic-rfc", "tree-dynamic"}) {
        SCOPED_TRACE(kind);
        ZoneLayout layout;
        auto zone = NewZone(w, kind, &layout);
        Account ad = NewGroupAccount(w);
        std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(ad.name);
        g->setUnixName({true, "before"});
        g->setGid({true, 1});
        Zg(*zone).saveGroup(g);
        const std::string dn = g->profile.dn();
        // Taken before the attempt, as the state that the failed save has to leave behind.
        const V keywords = Values(Read(w, dn), "keywords");

        g->setUnixName({true, "after"});
        g->setGid({true, 2});
        // Called only now that all preparations are done, so that the failure hits the save and
        // not an earlier write. It gets the group because the way to refuse may depend on whether
        // it is new.
        refuseNextWrite(*g);
        std::string error = Refusal([&] { Zg(*zone).saveGroup(g); });
        EXPECT_NE(std::string::npos, error.find(message)) << error;
        vorn::ADObject stored = Read(w, dn);
        ASSERT_FALSE(stored.isNull()) << "the profile keeps its name";
        EXPECT_EQ(keywords, Values(stored, "keywords"));
        // Nothing may be left under the new name, which is where a classic profile would stand if
        // the rename were not taken back.
        EXPECT_TRUE(Read(w, vorn::DN::childDN(zoneChildDN(layout.dn, "Groups"), "after", "CN")).isNull());
        // The group in memory must point at the old DN as well, or its next save would look for a
        // profile that is not there.
        EXPECT_EQ(dn, g->profile.dn());
        EXPECT_FALSE(g->isNew);

        Account other = NewGroupAccount(w);
        std::shared_ptr<NssGroup> fresh = Zg(*zone).newZGroup(other.name);
        fresh->setUnixName({true, "fresh"});
        fresh->setGid({true, 3});
        // Now the same for a profile's first write: after a failed add the group must still be new
        // and without a profile.
        refuseNextWrite(*fresh);
        error = Refusal([&] { Zg(*zone).saveGroup(fresh); });
        EXPECT_NE(std::string::npos, error.find(message)) << error;
        EXPECT_TRUE(fresh->isNew);
        EXPECT_TRUE(fresh->profile.isNull());
        // The one profile is that of the first group.
        EXPECT_EQ(1u, List(Zg(*zone), AD_ALL_OBJECTS).size());
    }
}

// The msSFU30 gid wins over the RFC 2307 one when reading; a save writes
// only gidNumber, so the msSFU30 value is what the group shows again.
void SfuGroupsReadTheMsSfuGidFirst(const Where& w)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "tree-sfu", &layout);
    const std::string nis = vorn::DN::cnFromDn(layout.dn);
    Account both = NewGroupAccount(w), sfuOnly = NewGroupAccount(w);
    // One group has both gid attributes with different values, the other only the msSFU30 one; a
    // null rfcGid leaves gidNumber out.
    const struct {
        const Account& group;
        const char* sfuGid;
        const char* rfcGid;
    } seeds[] = {{both, "100", "200"}, {sfuOnly, "110", nullptr}};
    for (const auto& seed : seeds) {
        vorn::ADObject o(seed.group.object.dn());
        o["msSFU30GidNumber"] = seed.sfuGid;
        if (seed.rfcGid)
            o["gidNumber"] = seed.rfcGid;
        o["msSFU30NisDomain"] = nis;
        w.binding->update(o, 2);
    }

    std::shared_ptr<NssGroup> g = Zg(*zone).getZGroup(both.name, false);
    EXPECT_EQ(NssUint(true, 100), g->gid);
    // 150 goes to gidNumber and replaces 200, while msSFU30GidNumber stays 100. The lookup after
    // the save therefore still reports 100.
    g->setGid({true, 150});
    Zg(*zone).saveGroup(g);
    vorn::ADObject stored = Read(w, both.object.dn());
    EXPECT_EQ(V{"150"}, Values(stored, "gidNumber"));
    EXPECT_EQ(V{"100"}, Values(stored, "msSFU30GidNumber"));
    EXPECT_EQ(NssUint(true, 100), Zg(*zone).getZGroup(both.name, false)->gid);

    Groups listed = List(Zg(*zone), "");
    // Listing must prefer the msSFU30 value just as a single lookup does: 100 for one group and
    // 110 for the other.
    ASSERT_EQ(2u, listed.size());
    for (auto& l : listed)
        EXPECT_EQ(l->name == both.name ? NssUint(true, 100) : NssUint(true, 110), l->gid) << l->name;
}

// ---- the two places the scenarios run ----

class FakeGroups : public FakeScenario {};
// The two classes add nothing of their own. They give these tests suite names and choose whether w
// leads to the in-memory directory or to the test DC.
class DcGroups : public DcScenario {};

// Binds the two fixtures, so that one line with a scenario's name registers it for both places.
// RefusedSaveChangesNothing is not in the list because each place needs its own way to make a
// write fail.
#define ON_BOTH(Scenario) SCENARIO_ON_BOTH(FakeGroups, DcGroups, Scenario)

ON_BOTH(LifeCycleOfZoneGroups)
ON_BOTH(FieldsRequiredByZoneVersion)
ON_BOTH(RefusalsOfNewAndSavedGroups)
ON_BOTH(OrphanedZoneGroups)
ON_BOTH(RenamedDirectoryGroupKeepsItsProfile)
ON_BOTH(LongGroupNamesUseTheGuid)
ON_BOTH(PendingAndUnreadableProfiles)
ON_BOTH(LifeCycleOfLocalGroups)
ON_BOTH(MemberListsAtTheValueLimit)
ON_BOTH(RefusalsOfLocalGroups)
ON_BOTH(LocalGroupsContainerMadeWhenMissing)
ON_BOTH(SfuGroupsThroughRfcAttributes)
ON_BOTH(SfuGroupsReadTheMsSfuGidFirst)

TEST_F(FakeGroups, RefusedSaveChangesNothing)
{
    RefusedSaveChangesNothing(
        w,
        [&](NssGroup& g) {
            // A new group reaches the directory as an add and a stored one as an update. The
            // failure must be set for the operation that will come, or the save would succeed.
            d.dir->failNext(g.isNew ? FakeOp::Add : FakeOp::Update, 1, 19, "Constraint violation");
        },
        "Constraint violation");
}

// The DC takes no keyword value past 256 characters.
TEST_F(DcGroups, RefusedSaveChangesNothing)
{
    // With "aix.admin:" in front the keyword has 310 characters. The group is given this value
    // just before the save, so the refusal comes from the server and names the attribute.
    RefusedSaveChangesNothing(
        w, [](NssGroup& g) { g.setExtAttr("aix.admin", {true, std::string(300, 'x')}); },
        "attribute 'keywords'");
}

// A directory that cannot answer is never taken for a free name or a
// missing profile.
TEST_F(FakeGroups, ADirectoryThatCannotAnswerIsNoAbsence)
{
    const struct {
        const char* kind;
        FakeOp lookUp; // of the duplicate check
    } cases[] = {{"tree-rfc", FakeOp::Search}, {"classic-rfc", FakeOp::Fetch}};
    // A classic profile is named after the UNIX name, so its duplicate check fetches that DN; in a
    // tree zone the name is a keyword and has to be searched for.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto zone = NewZone(w, c.kind);
        Account ad = NewGroupAccount(w);
        std::shared_ptr<NssGroup> g = Zg(*zone).newZGroup(ad.name);
        g->setUnixName({true, "x"});
        g->setGid({true, 1});
        // Making the zone and the account used adds too; clearing the record lets the count below
        // cover the save alone.
        d.dir->clearRequests();
        d.dir->failNext(c.lookUp, 1, 3, "Time limit exceeded");
        EXPECT_EQ("Time limit exceeded", Refusal([&] { Zg(*zone).saveGroup(g); }));
        // If the failed lookup were taken for a free name, an add would follow.
        EXPECT_EQ(0, d.dir->count(FakeOp::Add));
        EXPECT_TRUE(g->isNew);

        // newZGroup also has to look for an existing profile, and it must pass on the failure
        // instead of returning a new group.
        d.dir->failNext(FakeOp::Search, 1, 3, "Time limit exceeded");
        EXPECT_EQ("Time limit exceeded", Refusal([&] { Zg(*zone).newZGroup(ad.name); }));
    }
    auto tree = NewZone(w, "tree-dynamic");
    d.dir->failNext(FakeOp::Search, 1, 50, "Insufficient access");
    EXPECT_EQ("Insufficient access", Refusal([&] { Lg(*tree).newLocalGroup("staff"); }));
}

// Zones of version 3 and below find a profile's group through managedBy
// first; later versions ignore it. An owner that cannot be read is reported
// by a load and left out of a listing.
TEST_F(FakeGroups, ManagedByInOldZones)
{
    Account ad = NewGroupAccount(w);
    // name is what the listing should show. The profile has a managedBy but no parentLink, so
    // where managedBy is ignored there is no SID to show and only the star is left.
    const struct {
        const char* kind;
        std::string name;
    } cases[] = {{"classic-dynamic-v3", ad.name}, {"classic-dynamic", "*"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ZoneLayout layout;
        auto zone = NewZone(w, c.kind, &layout);
        AddGroupProfile(w, layout.dn, "mb", "$VornGroupVersion2", {"gid:10"}, ad.object.dn());
        Groups listed = List(Zg(*zone), GROUP_PROFILES);
        ASSERT_EQ(1u, listed.size());
        EXPECT_EQ(c.name, listed[0]->name);
        // The profile has no login keyword; in a classic zone the cn supplies the UNIX name.
        EXPECT_EQ(NssString(true, "mb"), listed[0]->unixName);
    }

    ZoneLayout layout;
    auto zone = NewZone(w, "classic-dynamic-v3", &layout);
    AddGroupProfile(w, layout.dn, "mb", "$VornGroupVersion2", {"gid:10"}, ad.object.dn());
    // An owner that cannot be read ends the listing: no short list.
    d.dir->failNext(FakeOp::Fetch, 1, 3, "Time limit exceeded");
    // The fetch that fails here is the one that reads the owner named in managedBy.
    EXPECT_EQ("Time limit exceeded", Refusal([&] { List(Zg(*zone), GROUP_PROFILES); }));
    // The failure was set for one fetch, so the same listing now succeeds, and nothing about the
    // failed owner was remembered.
    EXPECT_EQ(1u, List(Zg(*zone), GROUP_PROFILES).size());
    d.dir->failNext(FakeOp::Fetch, 1, 3, "Time limit exceeded");
    EXPECT_EQ("Time limit exceeded", Refusal([&] { Zg(*zone).getZGroup("mb", true); }));
}

// SFU extended attributes (names the test DC's schema cannot have): only a
// group with a gid carries them, the local field is written but never read,
// and a multi-valued field's elements replace what the group held.
TEST_F(FakeGroups, SfuGroupExtendedAttributes)
{
    ZoneLayout layout;
    auto zone = NewZone(w, "classic-sfu", &layout);
    const std::string nis = vorn::DN::cnFromDn(layout.dn);
    Account a = NewGroupAccount(w), b = NewGroupAccount(w);
    // Sets the attributes straight in the in-memory directory, past any binding. Both gid
    // attributes are present with different values, so the 100 below also shows which one is read.
    for (const auto& [attr, values] : std::vector<std::pair<std::string, V>>{{"msSFU30GidNumber", {"100"}},
                                                                          {"gidNumber", {"200"}},
                                                                          {"msSFU30NisDomain", {nis}},
                                                                          {"aix.projects", {"x", "y"}},
                                                                          {"aix.admin", {"true"}},
                                                                          {"aix.registry", {"files"}}})
        d.dir->set(a.object.dn(), attr, values);
    // This group is in the zone and has an extended attribute but no gid, which is the case where
    // the attribute must be ignored.
    d.dir->set(b.object.dn(), "msSFU30NisDomain", {nis});
    d.dir->set(b.object.dn(), "aix.admin", {"true"});

    std::shared_ptr<NssGroup> ga = Zg(*zone).getZGroup(a.name, false);
    EXPECT_EQ(NssUint(true, 100), ga->gid);
    // the local field of the table is never read back
    EXPECT_EQ((StringMap{{"aix.admin", "true"}, {"aix.projects", "x,y"}}), ga->extAttrs);
    std::shared_ptr<NssGroup> gb = Zg(*zone).getZGroup(b.name, false);
    EXPECT_FALSE(gb->gid.first);
    EXPECT_TRUE(gb->extAttrs.empty()) << "no gid, no UNIX data";

    ga->setExtAttr("aix.projects", {true, "p1,p2"});
    ga->setExtAttr("aix.registry", {true, "LDAP"});
    Zg(*zone).saveGroup(ga);
    // Read directly from the directory, as two separate values that replaced x and y; the local
    // field on the next line was written too.
    EXPECT_EQ((V{"p1", "p2"}), d.dir->values(a.object.dn(), "aix.projects"));
    EXPECT_EQ(V{"LDAP"}, d.dir->values(a.object.dn(), "aix.registry"));
    EXPECT_EQ((StringMap{{"aix.admin", "true"}, {"aix.projects", "p1,p2"}}),
              Zg(*zone).getZGroup(a.name, false)->extAttrs);

    ga->setExtAttr("nope", {true, "1"});
    d.dir->clearRequests();
    EXPECT_EQ("No such attribute 'nope'", Refusal([&] { Zg(*zone).saveGroup(ga); }));
    // The unknown attribute must be noticed before anything is sent, so not even the known fields
    // are written.
    EXPECT_EQ(0, d.dir->count(FakeOp::Update));
    // Unset again, so that the next refusal can only come from the missing domain binding.
    ga->setExtAttr("nope", {false, ""});

    // writes go through the binding of the zone's SFU domain
    auto& schema = dynamic_cast<SchemaSfu&>(*zone->schema);
    schema.setZoneProp("sfudomain", "other.test");
    EXPECT_EQ("No binding for domain other.test", Refusal([&] { Zg(*zone).saveGroup(ga); }));
    EXPECT_EQ("group not found", Refusal([&] { schema.findUnixGroup("anything", false); }));
    // A group object made as a local group is refused here although the name belongs to a zone
    // group.
    auto local = std::make_shared<NssGroup>(GROUP_LOCAL);
    EXPECT_EQ("SFU Zone does not support local group", Refusal([&] { schema.loadGroup(a.name, local, false); }));
    // every listed group is a zone group, whatever the factory
    Groups listed;
    // Put back before listing, because the other domain has no binding to search through.
    schema.setZoneProp("sfudomain", "example.test");
    // The factory passed in would make local groups, which is why the type of each listed group is
    // checked afterwards.
    schema.getGroups("", listed, NewLocalGroupProfile, false);
    ASSERT_EQ(2u, listed.size());
    for (auto& g : listed)
        EXPECT_EQ(GROUP_ZONE, g->groupType);
}

} // namespace
