// Directory objects, attributes and object lists: sharing, change tracking,
// reads with defaults, and the null-handle rules.
#include "zel/adobject.h"
#include "zel/adobjectlist.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn::ADAttribute;
using vorn::ADObject;
using vorn::ADObjectList;
using Values = std::vector<std::string>;

TEST(ADObject, DefaultObjectIsNullButUsable)
{
    // A default object owns storage with nothing in it, so isNull() follows the contents and not
    // the handle: the first attribute written through operator[] below makes the object non-null.
    ADObject o;
    EXPECT_TRUE(o.isNull());
    EXPECT_TRUE(!o);
    EXPECT_TRUE(o.guid().isNull()) << "guid of a default object is all zero, without an error";
    EXPECT_EQ(ADObject(), ADObject()) << "two zero GUIDs compare equal";
    o["cn"] = "x";
    EXPECT_FALSE(o.isNull());
}

TEST(ADObject, EmptyHandleFailsWithNullAdobject)
{
    // Unlike a default object, this handle has no implementation behind it. Reads that take a
    // default return that default and dn() gives empty text, while calls that need the object
    // itself throw. Callers may therefore read with defaults without testing isNull() first, but
    // must test before comparing, iterating or using operator[].
    ADObject e(static_cast<vorn::ADObjectImpl*>(nullptr));
    EXPECT_TRUE(e.isNull());
    EXPECT_EQ("", e.dn());
    EXPECT_EQ("d", e.getString("cn", "d"));
    EXPECT_EQ(-7, e.getInt("uid", -7));
    EXPECT_TRUE(e.getBool("flag", true));
    ADObject ok;
    // A missing throw is recorded with ADD_FAILURE, which does not end the test, so the calls
    // after it are still checked.
    auto expectNull = [](auto f) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const vorn::SystemException& ex) {
            EXPECT_STREQ("Null adobject", ex.what());
            EXPECT_STREQ("SystemException", ex.className());
            EXPECT_EQ(0, ex.rc());
        }
    };
    expectNull([&] { e.guid(); });
    // The null handle is tried on the left and then on the right, since a comparison needs the
    // GUID of both sides.
    expectNull([&] { (void)(e == ok); });
    expectNull([&] { (void)(ok != e); });
    expectNull([&] { e.begin(); });
    expectNull([&] { e.end(); });
    expectNull([&] { e.getAcquired(); });
    expectNull([&] { e.isIndexed(); });
    expectNull([&] { e["cn"]; });
}

TEST(ADObject, CopiesShareAssignmentRebinds)
{
    ADObject a("CN=a,DC=example,DC=com");
    ADObject b = a;
    b["description"] = "shared";
    EXPECT_EQ("shared", a.getString("description", ""));
    ADObject c("CN=c,DC=example,DC=com");
    // Assignment points b at the object of c. It does not copy c into the object b shared with a;
    // otherwise the DN of a would change too.
    b = c;
    EXPECT_EQ("CN=c,DC=example,DC=com", b.dn());
    EXPECT_EQ("CN=a,DC=example,DC=com", a.dn()) << "rebinding one handle leaves the other";
}

TEST(ADObject, CloneIsIndependent)
{
    ADObject a("CN=a,DC=x");
    // The second argument of addVal tells an edit (true) from a value as read (false), and the
    // third asks for duplicates to be skipped.
    a["member"].addVal("CN=m1,DC=x", false, false);
    ADObject copy = a.clone();
    // Independence is checked both ways: a value added to the copy must not reach the original,
    // and an attribute set on the original must not appear in the copy.
    copy["member"].addVal("CN=m2,DC=x", true, false);
    a["cn"] = "a";
    EXPECT_EQ(1u, a["member"].size());
    EXPECT_FALSE(copy.attributeExists("cn", false));
}

TEST(ADObject, NamesMatchWithoutCase)
{
    ADObject o;
    o["sAMAccountName"] = "bob";
    EXPECT_EQ("bob", o.getString("samaccountname", ""));
    EXPECT_TRUE(o.attributeExists("SAMACCOUNTNAME", true));
    o["SAMAccountName"] = "alice";
    std::vector<std::string> names;
    // The lookups above under other spellings must not have inserted entries of their own, or this
    // loop would collect more than one name.
    for (auto& [name, attr] : o)
        names.push_back(name);
    EXPECT_EQ(Values{"sAMAccountName"}, names) << "one attribute, first spelling kept";
    EXPECT_EQ("alice", o["samAccountName"].toString());
}

TEST(ADObject, ExtendedDnIsStoredPlain)
{
    ADObject o;
    o.dn("<GUID=ba7a96bfe60dd011a28500aa003049e2>;<SID=010100000000000512000000>;CN=u,DC=x,DC=y");
    EXPECT_EQ("CN=u,DC=x,DC=y", o.dn());
    EXPECT_EQ("CN=u,DC=x,DC=y", o.getString(AD_DN, ""));
}

TEST(ADObject, ReadsWithDefaults)
{
    ADObject o;
    o["uidNumber"] = 1001;
    // Clearing through operator[] leaves an attribute that is present without values, a different
    // state from "missing" below, yet both must yield the caller's default.
    o["empty"].clear();
    o["flag"] = true;
    o["neg"] = "-5";
    // The switch is global and the same reads must give the same answers under both settings.
    for (int fast : {0, 1}) {
        SCOPED_TRACE(fast);
        vorn::GOFAST1 = fast;
        EXPECT_EQ(1001, o.getInt("uidNumber", -1));
        EXPECT_EQ("1001", o.getString("uidNumber", "d"));
        EXPECT_EQ(-5, o.getInt("neg", 0));
        EXPECT_EQ(-42, o.getInt("missing", -42));
        EXPECT_EQ("d", o.getString("empty", "d")) << "no values counts as absent";
        EXPECT_EQ(-3, o.getInt("empty", -3));
        EXPECT_TRUE(o.getBool("flag", false));
        EXPECT_FALSE(o.getBool("missing", false));
        EXPECT_TRUE(o.getBool("empty", true));
    }
    // Set back to 0 because the global outlives this test and would change how later tests in the
    // process read.
    vorn::GOFAST1 = 0;
}

TEST(ADObject, GuidSidAndCategoryFromAttributes)
{
    ADObject o("CN=u,DC=x");
    // The first three fields of a binary GUID are little-endian: ba 7a 96 bf reads as bf967aba, e6
    // 0d as 0de6 and d0 11 as 11d0, while the last eight bytes keep their order.
    const unsigned char g[16] = {0xba, 0x7a, 0x96, 0xbf, 0xe6, 0x0d, 0xd0, 0x11, 0xa2, 0x85, 0, 0xaa, 0, 0x30, 0x49, 0xe2};
    // The length is passed explicitly because the GUID contains zero bytes, at which a C string
    // would end.
    o[AD_OBJECT_GUID].addVal(std::string(reinterpret_cast<const char*>(g), 16), false, false);
    o[AD_OBJECT_SID].addVal(vorn::SID(std::string("S-1-5-21-1-2-3-1105")).value(), false, false);
    o[AD_OBJECT_CATEGORY].addVal("CN=Person,CN=Schema,CN=Configuration,DC=x", false, false);
    EXPECT_EQ("bf967aba-0de6-11d0-a285-00aa003049e2", o.guid().toRealMSString());
    EXPECT_EQ("S-1-5-21-1-2-3-1105", o.sid().toMSString());
    // The category is the value of the first component of the objectCategory DN, here Person out
    // of CN=Person,CN=Schema and so on.
    EXPECT_EQ("Person", o.category());
    EXPECT_EQ("", o.getString(VORN_OBJECT_CATEGORY, "")) << "not derived before the read is finished";
    o.derivePseudoAttributes();
    EXPECT_EQ("Person", o.getString(VORN_OBJECT_CATEGORY, ""));
    EXPECT_FALSE(o[VORN_OBJECT_CATEGORY].isChanged()) << "derived values are as read, never sent";
    // Both were asked for above, so emptying their source attributes shows that the answers now
    // come from what the object kept.
    o[AD_OBJECT_GUID].clear();
    o[AD_OBJECT_SID].clear();
    EXPECT_EQ("bf967aba-0de6-11d0-a285-00aa003049e2", o.guid().toRealMSString()) << "kept once derived";
    EXPECT_EQ("S-1-5-21-1-2-3-1105", o.sid().toMSString());

    // With no objectSid or objectCategory, sid() and category() fall back on the
    // pseudo-attributes, which hold plain text.
    ADObject placeholder;
    placeholder[VORN_SID] = "S-1-5-21-0-0-0-512";
    EXPECT_EQ("S-1-5-21-0-0-0-512", placeholder.sid().toMSString());
    placeholder[VORN_OBJECT_CATEGORY] = "Group";
    EXPECT_EQ("Group", placeholder.category());
    // A SID taken from the pseudo-attribute is parsed again on the next call, so the valid one
    // returned above does not hide the bad text.
    placeholder[VORN_SID] = "S-1-bad";
    EXPECT_THROW(placeholder.sid(), vorn::BadDataException);
}

TEST(ADObject, EqualityIsByGuid)
{
    ADObject a, b;
    vorn::Guid g;
    g.generate();
    a.setGuid(g);
    b.setGuid(g);
    a["cn"] = "one";
    b["cn"] = "two";
    EXPECT_TRUE(a == b);
    vorn::Guid h;
    h.generate();
    b.setGuid(h);
    EXPECT_TRUE(a != b);
}

TEST(ADAttribute, AssignmentAddAndClearTrackChanges)
{
    struct Case {
        const char* what;
        void (*edit)(ADAttribute&);
        Values values;
        bool changed;
    };
    // Rows start from the loaded values a and b: assignment replaces them, addVal appends.
    // 4000000000 is above the signed 32-bit maximum of 2147483647, and 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, so a conversion through either type would show.
    const Case cases[] = {
        {"text", [](ADAttribute& a) { a = std::string("v"); }, {"v"}, true},
        {"empty text gives no values", [](ADAttribute& a) { a = ""; }, {}, true},
        {"unsigned", [](ADAttribute& a) { a = 4000000000u; }, {"4000000000"}, true},
        {"negative int", [](ADAttribute& a) { a = -12; }, {"-12"}, true},
        {"64-bit", [](ADAttribute& a) { a = 9007199254740993LL; }, {"9007199254740993"}, true},
        {"flag", [](ADAttribute& a) { a = false; }, {"FALSE"}, true},
        {"edit appended", [](ADAttribute& a) { a.addVal("c", true, false); }, {"a", "b", "c"}, true},
        {"read appended", [](ADAttribute& a) { a.addVal("c", false, false); }, {"a", "b", "c"}, false},
        {"duplicate skipped", [](ADAttribute& a) { a.addVal("b", true, true); }, {"a", "b"}, false},
        {"C string", [](ADAttribute& a) { a.addVal(static_cast<const char*>("x y"), true, false); }, {"a", "b", "x y"}, true},
        {"clear", [](ADAttribute& a) { a.clear(); }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ADAttribute a;
        a.load({"a", "b"}, false);
        ASSERT_FALSE(a.isChanged());
        c.edit(a);
        EXPECT_EQ(c.values, a.getValues());
        EXPECT_EQ(c.changed, a.isChanged());
        EXPECT_EQ(c.values.size(), a.size());
        EXPECT_EQ(c.values.empty(), a.isEmpty());
    }
}

TEST(ADAttribute, TruncatedValuesAreNeverCompleteUntilReplaced)
{
    ADAttribute a;
    // The second argument of load says that the values are a part of what the directory holds.
    a.load({"m1", "m2"}, true);
    EXPECT_TRUE(a.truncated());
    EXPECT_FALSE(a.isComplete());
    a.addVal("m3", true, false);
    EXPECT_FALSE(a.isComplete()) << "appending to a part of the values must not make it writable";
    // Clearing makes the content fully known, namely empty, so isComplete() turns true though
    // truncated() stays true; one is not the negation of the other.
    a.clear();
    EXPECT_TRUE(a.truncated()) << "clear keeps the flag";
    EXPECT_TRUE(a.isComplete());
    EXPECT_TRUE(a.isEmpty());

    ADAttribute b;
    b.load({"m1"}, true);
    b = "only";
    EXPECT_TRUE(b.isComplete());
    // Loading over the pending edit replaces its value and resets the changed flag as well.
    b.load({"m1", "m2", "m3"}, false);
    EXPECT_FALSE(b.isChanged()) << "a re-read is not a change";
    EXPECT_TRUE(b.isComplete());
}

TEST(ADAttribute, CopyKeepsFlagsAssignmentCountsAsChange)
{
    ADAttribute src;
    src.load({"x"}, true);
    src.setType({"member", "2.5.5.1"});
    ADAttribute copy(src);
    EXPECT_EQ(src.getValues(), copy.getValues());
    EXPECT_TRUE(copy.truncated());
    EXPECT_FALSE(copy.isChanged());
    EXPECT_EQ("2.5.5.1", copy.type().syntax);

    ADAttribute target;
    target.load({"old"}, false);
    // Copy construction above takes over the flags and type, while assigning to an existing
    // attribute is an edit judged by its values: old against x is a change, x against x below is
    // not.
    target = src;
    EXPECT_TRUE(target.isChanged());
    EXPECT_EQ(Values{"x"}, target.getValues());
    ADAttribute same;
    same.load({"x"}, false);
    same = src;
    EXPECT_FALSE(same.isChanged()) << "equal values are no change";
}

TEST(ADAttribute, Conversions)
{
    ADAttribute a;
    EXPECT_EQ("", a.toString());
    EXPECT_EQ(0, a.toInt());
    EXPECT_FALSE(a.toBool());
    for (const char* t : {"TRUE", "true", "1"}) {
        a = t;
        EXPECT_TRUE(a.toBool()) << t;
    }
    a = "FALSE";
    EXPECT_FALSE(a.toBool());
    // With several values the conversions use the first, so 7 plays no part.
    a.load({"42", "7"}, false);
    EXPECT_EQ(42, a.toInt());
    EXPECT_EQ("42", std::string(a));
}

TEST(ADObject, ClearChangedAfterWrite)
{
    ADObject o;
    // One attribute is changed by assignment and one by addVal, so clearChanged() is checked
    // against both kinds of edit.
    o["a"] = "1";
    o["b"].addVal("2", true, false);
    o.clearChanged();
    for (auto& [name, attr] : o)
        EXPECT_FALSE(attr.isChanged()) << name;
}

TEST(ADObject, PseudoAttributesAreKnownByName)
{
    for (const char* n : {AD_DN, "DISTINGUISHEDNAME", VORN_SID, "_sid", VORN_OBJECT_CATEGORY, VORN_GROUPS})
        EXPECT_TRUE(vorn::isPseudoAttribute(n)) << n;
    // Near misses must stay ordinary attributes: objectSid and objectCategory are real directory
    // attributes that the pseudo ones derive from, and SID lacks the underscore.
    for (const char* n : {"cn", "objectCategory", "objectSid", "SID", "", "member"})
        EXPECT_FALSE(vorn::isPseudoAttribute(n)) << n;
}

TEST(ADObjectList, NullAndSharedLists)
{
    // A list handle without an implementation reads as empty, but insert throws, as there is
    // nowhere to put the object.
    ADObjectList nul(static_cast<vorn::ADObjectListImpl*>(nullptr));
    EXPECT_TRUE(nul.isNull());
    EXPECT_TRUE(nul.empty());
    EXPECT_EQ(0u, nul.size());
    EXPECT_THROW(nul.insert(ADObject()), vorn::SystemException);

    ADObjectList l;
    EXPECT_FALSE(l.isNull());
    EXPECT_TRUE(l.empty());
    // Taken before the inserts, this copy sees both objects because list handles share their
    // storage, and it yields them in insertion order.
    ADObjectList shared = l;
    l.insert(ADObject("CN=1,DC=x"));
    l.insert(ADObject("CN=2,DC=x"));
    ASSERT_EQ(2u, shared.size());
    std::vector<std::string> dns;
    for (const ADObject& o : shared)
        dns.push_back(o.dn());
    EXPECT_EQ((Values{"CN=1,DC=x", "CN=2,DC=x"}), dns);
}

} // namespace
