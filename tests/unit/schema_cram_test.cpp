// Crammed attributes: reading with and without the tables, writing with
// multi-valued keys and the packed member list, and round trips.
#include "schema/zschema.h"
#include "test_support.h"
#include "zel/constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the conversion between a list of "key:value" strings and a StringMap in both directions.
// Attr builds the stored list, the fixture's Dict reads it through CramDict, and Write turns a map
// back into a list through CramAttrs. Tests chain the two to prove that nothing is lost on a round
// trip. The rest covers the reader that uses no tables, the change of one key in an object's
// attribute, and plain string attributes.
vorn::ADAttribute Attr(const std::vector<std::string>& values)
{
    vorn::ADAttribute a;
    for (const std::string& v : values)
        a.addVal(v, true, false);
    return a;
}

class Cram : public ::testing::Test {
protected:
    StringMap Dict(const std::vector<std::string>& values)
    {
        vorn::ADAttribute a = Attr(values);
        // The stale entry shows that CramDict empties the map before filling it; if it only added,
        // no expected map would compare equal.
        StringMap map{{"stale", "entry"}};
        schema.CramDict(&a, map, profile);
        return map;
    }
    static std::vector<std::string> Write(const StringMap& map)
    {
        // CramAttrs has to replace what the attribute held: if it appended, "old:value" would turn
        // up in the lists the tests compare.
        vorn::ADAttribute a = Attr({"old:value"});
        SchemaBase::CramAttrs(a, map);
        return a.getValues();
    }

    vorn::ADObject profile{"CN=p,CN=Users,CN=z,DC=example,DC=test"};
    NGSchemaScpDynamic schema{vorn::ADObject("CN=z,DC=example,DC=test"), nullptr, 6};
};

TEST_F(Cram, ReadingSplitsAtTheFirstColonAndJoinsOnlyMultiValuedKeys)
{
    struct Case {
        std::vector<std::string> stored;
        StringMap expected;
    } cases[] = {
        {{"home:/home/a:b"}, {{"home", "/home/a:b"}}},
        {{":x"}, {{"", "x"}}},
        {{"plain"}, {{"plain", "plain"}}},
        {{"k:"}, {{"k", ""}}},
        // single-valued: the last wins
        {{"uid:1", "uid:2"}, {{"uid", "2"}}},
        {{"aix.rcmds:a", "aix.rcmds:b"}, {{"aix.rcmds", "b"}}},
        {{"aix.registry:a", "aix.registry:b"}, {{"aix.registry", "b"}}},
        {{"hpux.u_lock:a", "hpux.u_lock:b"}, {{"hpux.u_lock", "b"}}},
        // multi-valued in a table: AIX user, AIX group, zone properties
        {{"aix.auth1:a", "aix.auth1:b"}, {{"aix.auth1", "a,b"}}},
        {{"aix.adms:a", "aix.adms:b"}, {{"aix.adms", "a,b"}}},
        {{"sid2iddomainmap:a", "sid2iddomainmap:b"}, {{"sid2iddomainmap", "a,b"}}},
        // in no table: the library's word (the member list is multi-valued)
        {{"member:a,b", "member:c"}, {{"member", "a,b,c"}}},
        // an empty entry is replaced, not joined
        {{"uid:", "uid:5"}, {{"uid", "5"}}},
        {{"aix.auth1:", "aix.auth1:x"}, {{"aix.auth1", "x"}}},
    };
    for (const Case& c : cases) {
        // front() needs an element, so a case added to the table must store at least one value.
        SCOPED_TRACE(c.stored.front());
        EXPECT_EQ(c.expected, Dict(c.stored));
    }
    // A null attribute still clears the map, so a caller that reuses one map never sees the
    // entries of an earlier read.
    StringMap map{{"stale", "entry"}};
    schema.CramDict(nullptr, map, profile);
    EXPECT_TRUE(map.empty());
}

// No table is consulted here, so "uid:1" and "uid:2" become "1,2", where CramDict keeps only "2".
// The entry already in the map comes first in a join: "y" and then the stored "x" give "y,x". An
// empty value is replaced, as "k:" is by "k:v".
TEST_F(Cram, SimpleReadingJoinsEveryRepeatedKeyAndAddsToTheMap)
{
    vorn::ADAttribute a = Attr({"uid:1", "uid:2", "schema:x", "k:", "k:v"});
    StringMap map{{"schema", "y"}, {"kept", "1"}};
    SimpleCramDict(&a, map);
    EXPECT_EQ((StringMap{{"kept", "1"}, {"k", "v"}, {"schema", "y,x"}, {"uid", "1,2"}}), map);
    // Unlike CramDict, a null attribute leaves the map as it was, with its four entries.
    SimpleCramDict(nullptr, map);
    EXPECT_EQ(4u, map.size());
    EXPECT_EQ("y,x", GetCramAttr("schema", map));
    // GetCramAttr gives an empty string for a missing key, so it cannot tell missing from empty;
    // the flag in GetStringAttr's result can.
    EXPECT_EQ("", GetCramAttr("none", map));
    EXPECT_EQ(NssString(true, "v"), GetStringAttr("k", map));
    EXPECT_EQ(NssString(false, ""), GetStringAttr("none", map));
}

TEST_F(Cram, WritingInKeyOrderWithOneValuePerElement)
{
    // An empty map leaves the attribute with no values at all.
    EXPECT_EQ(std::vector<std::string>{}, Write({}));
    // An empty value is still written, as "gecos:". Only a key known as multi-valued is split at
    // its commas, so "a,b" under aix.auth1 becomes two elements.
    EXPECT_EQ((std::vector<std::string>{"aix.auth1:a", "aix.auth1:b", "gecos:", "uid:1"}),
              Write({{"uid", "1"}, {"gecos", ""}, {"aix.auth1", "a,b"}}));
    // single-valued keys keep their commas
    EXPECT_EQ(std::vector<std::string>{"aix.rcmds:a,b"}, Write({{"aix.rcmds", "a,b"}}));

    // what a read joins, the write splits again
    const std::vector<std::string> stored = {"aix.auth1:a", "aix.auth1:b", "login:ann", "sid2iddomainmap:x",
                                             "sid2iddomainmap:y"};
    // The list comes back unchanged only because it is already in key order; the writer sorts by
    // key and keeps the order of values within one key.
    EXPECT_EQ(stored, Write(Dict(stored)));
}

TEST_F(Cram, MemberListIsPackedIntoValuesOfAtMost256)
{
    const std::string key = LOCAL_GROUP_MEMBERS;
    // A stored value is the key, a colon and the members, at most 256 characters together. That
    // leaves 256 - 1 - key.size() for the members, which is 249 for a key of six characters.
    const size_t limit = 255 - key.size();
    // Checks the length and the "key:" prefix of each packed value, then joins the member parts
    // with commas to give back the list that was written. It uses EXPECT because ASSERT cannot
    // return from a lambda that yields a string.
    auto joined = [&](const std::vector<std::string>& values) {
        std::string all;
        for (const std::string& v : values) {
            EXPECT_LE(v.size(), 256u);
            EXPECT_EQ(key + ":", v.substr(0, key.size() + 1));
            all += (all.empty() ? "" : ",") + v.substr(key.size() + 1);
        }
        return all;
    };

    // at the limit: one value, exactly 256 characters
    std::string atLimit = std::string(limit - 4, 'a') + ",bbb";
    std::vector<std::string> one = Write({{key, atLimit}});
    ASSERT_EQ(1u, one.size());
    EXPECT_EQ(256u, one[0].size());
    EXPECT_EQ(atLimit, Dict(one)[key]);

    // one past it: split at a member boundary, nothing cut
    std::string past = std::string(limit - 4, 'a') + ",bbbb";
    std::vector<std::string> two = Write({{key, past}});
    // The list is limit + 1 long, so the whole last member moves to a second value and the comma
    // between the two is not stored; reading puts it back.
    EXPECT_EQ((std::vector<std::string>{key + ":" + std::string(limit - 4, 'a'), key + ":bbbb"}), two);
    EXPECT_EQ(past, Dict(two)[key]);

    // many short members: order kept, every value full as far as it goes
    std::string many;
    // user0 to user119 with their commas make 849 characters, too many for two values of 249.
    for (int i = 0; i < 120; ++i)
        many += (i ? "," : "") + std::string("user") + std::to_string(i);
    std::vector<std::string> packed = Write({{key, many}});
    EXPECT_GT(packed.size(), 2u);
    EXPECT_EQ(many, joined(packed));
    EXPECT_EQ(many, Dict(packed)[key]);
    for (size_t i = 0; i + 1 < packed.size(); ++i) {
        // The length of the first member in the following value. Added to this value with a comma
        // it must pass the limit, or the packer started a new value too early. With a limit of 249
        // the first value ends at user36 with 248 characters, and ",user37" would make it 255.
        size_t nextMember = packed[i + 1].find(',') - (key.size() + 1);
        EXPECT_GT(packed[i].size() - (key.size() + 1) + 1 + nextMember, limit) << i;
    }

    // an empty member of a list that needs splitting is left out
    EXPECT_EQ("ann," + std::string(limit - 4, 'c') + ",bob",
              joined(Write({{key, "ann,," + std::string(limit - 4, 'c') + ",bob"}})));
    // one that fits in no value is refused by name, never dropped
    std::string huge(limit + 1, 'h');
    // The oversized member stands alone, after an empty member, and after one that exactly fills a
    // value, so the refusal does not depend on its place in the list.
    for (const std::string& list : {huge, "ann,," + huge + ",bob", std::string(limit, 'a') + "," + huge}) {
        EXPECT_EQ("Member name too long to store: " + huge + " (at most 249 bytes)/2",
                  BadData([&] { Write({{key, list}}); }))
            << list.size();
    }
    // The limit holds for each member and not for the list: this one is limit + 2 long, yet both
    // its members fit.
    EXPECT_EQ("no error", BadData([&] { SchemaBase::CheckPackedMembers(std::string(limit, 'a') + ",b"); }));
}

TEST_F(Cram, SetOneKeyAndKeepTheRest)
{
    vorn::ADObject zone("CN=z,DC=example,DC=test");
    // The values go in out of key order and with the repeated key apart, so the expected list
    // shows that SetCramAttr rewrites the whole attribute in key order and keeps both values of
    // sid2iddomainmap.
    zone[AD_DESCRIPTION] = "b:2";
    zone[AD_DESCRIPTION].addVal("sid2iddomainmap:x", true, false);
    zone[AD_DESCRIPTION].addVal("a:1", true, false);
    zone[AD_DESCRIPTION].addVal("sid2iddomainmap:y", true, false);
    schema.SetCramAttr(zone, AD_DESCRIPTION, "c", "3");
    EXPECT_EQ((std::vector<std::string>{"a:1", "b:2", "c:3", "sid2iddomainmap:x", "sid2iddomainmap:y"}),
              zone[AD_DESCRIPTION].getValues());
    // Setting an empty value removes the key, whereas CramAttrs given an empty value writes
    // "key:".
    schema.SetCramAttr(zone, AD_DESCRIPTION, "a", "");
    EXPECT_EQ((std::vector<std::string>{"b:2", "c:3", "sid2iddomainmap:x", "sid2iddomainmap:y"}),
              zone[AD_DESCRIPTION].getValues());
    // an attribute the object lacks is created
    schema.SetCramAttr(zone, "keywords", "login", "ann");
    EXPECT_EQ(std::vector<std::string>{"login:ann"}, zone["keywords"].getValues());
}

TEST(CramObjects, StringAttributeOfAnObject)
{
    vorn::ADObject o("CN=x,DC=example,DC=test");
    o["uid"] = "ann";
    // An attribute that is present but has no values reads as absent, just like loginShell, which
    // was never set.
    o["gecos"].clear();
    EXPECT_EQ(NssString(true, "ann"), GetStringAttr("uid", o));
    EXPECT_EQ(NssString(false, ""), GetStringAttr("gecos", o));
    EXPECT_EQ(NssString(false, ""), GetStringAttr("loginShell", o));
}

} // namespace
