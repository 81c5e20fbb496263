// SID aliases, their text forms and the move of placeholder-domain SIDs into
// a real domain.
#include "sddl/sddl.h"
#include "sddl/sid_alias.h"
#include "sddl_fake_directory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The tests take SIDs from alias or text to a SID object and back, then out of the placeholder
// domain into a real one. SidFromString puts domain-relative aliases into the placeholder domain,
// SidToString turns a SID into an alias, a readable name or plain text, and FixSid and FixSD
// replace the placeholder with the object's domain. Tests that need principal names install the
// fake directory first; the alias tables must answer without it.
vorn::SID sid(const std::string& t) { return vorn::SID(t); }

TEST(SidAlias, TablesHaveTheirRowsAndDistinctCodes)
{
    EXPECT_EQ(7u, gAceTypesCount);
    EXPECT_EQ(7u, gAceFlagsCount);
    EXPECT_EQ(17u, gAceRightsCount);
    EXPECT_EQ(27u, gWellKnownSidsCount);
    EXPECT_EQ(11u, gWellKnownRidsCount);
    // Codes are gathered from both tables into one set, because a code present in both would make
    // the alias ambiguous.
    std::set<std::string> sids, codes;
    for (uint32_t i = 0; i < gWellKnownSidsCount; ++i) {
        // insert() reports false in second when the value is already there, so a duplicate fails
        // and is named.
        EXPECT_TRUE(sids.insert(gWellKnownSids[i].value).second) << gWellKnownSids[i].value;
        EXPECT_TRUE(codes.insert(gWellKnownSids[i].code).second) << gWellKnownSids[i].code;
    }
    for (uint32_t i = 0; i < gWellKnownRidsCount; ++i)
        EXPECT_TRUE(codes.insert(gWellKnownRids[i].code).second) << gWellKnownRids[i].code;
}

TEST(SidAlias, WellKnownAliasesBothWays)
{
    // Each row is read in, then printed in plain and verbose form. No fake is installed, so the
    // readable names have to come from the table.
    for (uint32_t i = 0; i < gWellKnownSidsCount; ++i) {
        const SidAliasRow& r = gWellKnownSids[i];
        SCOPED_TRACE(r.code);
        vorn::SID s = SidFromString(r.code);
        EXPECT_EQ(r.value, s.toMSString());
        EXPECT_EQ(r.code, SidToString(s, false));
        EXPECT_EQ(r.text, SidToString(s, true));
    }
    EXPECT_EQ("S-1-1-0", SidFromString("WD").toMSString());
    EXPECT_EQ("S-1-5-32-544", SidFromString("BA").toMSString());
    EXPECT_EQ("S-1-5-11", SidFromString("AU").toMSString());
}

TEST(SidAlias, DomainRelativeAliasesLiveInThePlaceholderDomain)
{
    for (uint32_t i = 0; i < gWellKnownRidsCount; ++i) {
        const RidAliasRow& r = gWellKnownRids[i];
        SCOPED_TRACE(r.code);
        vorn::SID s = SidFromString(r.code);
        // DA with relative id 512, for example, must become S-1-5-21-0-0-0-512.
        EXPECT_EQ(std::string(PLACEHOLDER_DOMAIN_SID) + "-" + std::to_string(r.value), s.toMSString());
        EXPECT_TRUE(InPlaceholderDomain(s));
        EXPECT_EQ(r.code, SidToString(s, false));
        EXPECT_EQ(r.text, SidToString(s, true));
    }
}

TEST(SidAlias, DomainRelativeAliasOnlyForTheObjectsOwnDomain)
{
    FakeDirectoryScope dir;
    const vorn::SID own = sid("S-1-5-21-1-2-3");
    struct Case {
        const char* sid;
        const char* plain;
        const char* verbose;
    };
    // Both the object's own domain and the placeholder domain get aliases. The foreign 512 is
    // named only in verbose mode, from the entry registered below, while the foreign 519 has no
    // entry and stays as text.
    const Case cases[] = {
        {"S-1-5-21-1-2-3-512", "DA", "Domain Admins"},
        {"S-1-5-21-1-2-3-519", "EA", "Enterprise Admins"},
        {"S-1-5-21-0-0-0-513", "DU", "Domain Users"},
        // another domain's admins: named by the directory, never "DA"
        {"S-1-5-21-7-8-9-512", "S-1-5-21-7-8-9-512", "Domain Admins@other"},
        {"S-1-5-21-7-8-9-519", "S-1-5-21-7-8-9-519", "S-1-5-21-7-8-9-519"},
        // same relative id outside any domain
        {"S-1-5-32-512", "S-1-5-32-512", "S-1-5-32-512"},
        {"S-1-5-21-0-0-0-1234", "S-1-5-21-0-0-0-1234", "S-1-5-21-0-0-0-1234"},
    };
    SdPrincipal other;
    other.category = "Group";
    other.cn = "Domain Admins@other";
    dir->bySid["S-1-5-21-7-8-9-512"] = other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        EXPECT_EQ(c.plain, SidToString(sid(c.sid), false, own));
        EXPECT_EQ(c.verbose, SidToString(sid(c.sid), true, own));
    }
    // without a known domain only the placeholder domain gets aliases
    EXPECT_EQ("S-1-5-21-1-2-3-512", SidToString(sid("S-1-5-21-1-2-3-512"), false));
}

TEST(SidAlias, VerboseNamesComeFromTheDirectory)
{
    FakeDirectoryScope dir;
    // The expected order of preference is cn for a group, and for a person the userPrincipalName,
    // then samAccountName when that is missing.
    SdPrincipal group, user, plainUser;
    group.category = "Group";
    group.cn = "unix admins";
    group.samAccountName = "unixadmins";
    user.category = "Person";
    user.userPrincipalName = "alice@example.test";
    user.samAccountName = "alice";
    plainUser.category = "Person";
    plainUser.samAccountName = "bob";
    dir->bySid["S-1-5-21-1-2-3-1101"] = group;
    dir->bySid["S-1-5-21-1-2-3-1102"] = user;
    dir->bySid["S-1-5-21-1-2-3-1103"] = plainUser;
    EXPECT_EQ("unix admins", SidToString(sid("S-1-5-21-1-2-3-1101"), true));
    EXPECT_EQ("alice@example.test", SidToString(sid("S-1-5-21-1-2-3-1102"), true));
    EXPECT_EQ("bob", SidToString(sid("S-1-5-21-1-2-3-1103"), true));
    // The fake throws for this unregistered SID, and the conversion must fall back to text instead
    // of passing the exception on.
    EXPECT_EQ("S-1-5-21-1-2-3-1104", SidToString(sid("S-1-5-21-1-2-3-1104"), true));
    // plain mode never asks the directory
    EXPECT_EQ("S-1-5-21-1-2-3-1101", SidToString(sid("S-1-5-21-1-2-3-1101"), false));
}

TEST(SidAlias, FromStringRefusesWhatIsNoSid)
{
    // Aliases are case-sensitive, a sub-authority may not be empty, and 4294967296 is one more
    // than its 32 bits can hold.
    for (const char* bad : {"", "da", "Wd", "XX", "S-", "S-1-", "S-1-5-x", "S-1-5-21--1", "1-5-21",
                            "S-1-5-21-1-2-3-4294967296", "\x01\x01\x00\x00\x00\x00\x00\x05\x12\x00\x00\x00"}) {
        SCOPED_TRACE(bad);
        try {
            SidFromString(bad);
            ADD_FAILURE() << "accepted";
        } catch (const vorn::BadDataException& e) {
            EXPECT_EQ(std::string("Bad SID: ") + bad, e.what());
        }
    }
    EXPECT_EQ("S-1-5-21-1-2-3-1105", SidFromString("S-1-5-21-1-2-3-1105").toMSString());
}

TEST(SidAlias, FixMovesOnlyPlaceholderSids)
{
    const vorn::SID dom = sid("S-1-5-21-10-20-30");
    EXPECT_EQ("S-1-5-21-10-20-30-519", FixSid(SidFromString("EA"), dom).toMSString());
    // The move depends on the domain part alone, so a relative id without an alias is moved as
    // well.
    EXPECT_EQ("S-1-5-21-10-20-30-1234", FixSid(sid("S-1-5-21-0-0-0-1234"), dom).toMSString());
    // A SID already in a real domain is kept, even when that domain differs from the target.
    EXPECT_EQ("S-1-5-21-1-2-3-512", FixSid(sid("S-1-5-21-1-2-3-512"), dom).toMSString());
    EXPECT_EQ("S-1-5-32-544", FixSid(sid("S-1-5-32-544"), dom).toMSString());
    // a SID whose domain part only begins like the placeholder
    EXPECT_EQ("S-1-5-21-0-0-0-1-512", FixSid(sid("S-1-5-21-0-0-0-1-512"), dom).toMSString());

    // The entries mix deny and allow, direct and inherited, so that the move is checked in each of
    // the four groups; BA is built in and must stay.
    vorn::SDPtr sd = ParseSddl("O:DAD:(D;;RP;;;DU)(A;;RP;;;DD)(D;ID;RP;;;DG)(A;ID;RP;;;LA)(A;;RP;;;BA)");
    FixSD(sd, dom);
    // The input has no group, and the move must leave it null instead of creating one.
    EXPECT_TRUE(sd->group().isNull());
    // Clearing the domain makes the text show full SIDs; as aliases, moved and unmoved ones would
    // look the same.
    sd->setDomainSid(vorn::SID());
    // The output is grouped as direct deny, direct allow, inherited deny, inherited allow, so the
    // BA entry, last in the input, comes before the inherited ones.
    EXPECT_EQ("O:S-1-5-21-10-20-30-512D:(D;;RP;;;S-1-5-21-10-20-30-513)(A;;RP;;;S-1-5-21-10-20-30-516)(A;;RP;;;BA)"
              "(D;ID;RP;;;S-1-5-21-10-20-30-514)(A;ID;RP;;;S-1-5-21-10-20-30-500)",
              SDToString(sd));
}

} // namespace
