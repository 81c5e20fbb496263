// Descriptors on objects and the delegation of tasks, over an in-memory
// directory.
#include "sddl/delegation.h"
#include "sddl/sd_object.h"
#include "sddl/sddl.h"
#include "sddl/sid_alias.h"
#include "sddl_fake_directory.h"
#include "zel/adobject.h"
#include "zel/constants.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// These tests drive the delegation of named tasks from the row table to the stored bytes. The
// fixture puts a descriptor on one object, DelegateRightBySDDL reads it, adds the task's entries
// and writes it back, and the tests decode the stored attribute afresh and compare it as SDDL text
// or entry by entry. Schema and principal look-ups go to the fake directory, which SetUp fills
// before a test body runs. Tests without the fixture check the table and the composing of ACE
// strings by themselves. The names below are the schema objects the fixture registers, and table
// rows may name no others.
const char* const kSchemaNames[] = {
    "Admin-Description", "Class-Store", "Common-Name", "Container", "Description", "Display-Name", "Gecos",
    "GidNumber", "Group", "Keywords", "LoginShell", "Managed-By", "Member", "PosixAccount", "PosixGroup", "RDN",
    "Service-Connection-Point", "Uid", "UidNumber", "UnixHomeDirectory", "WWW-Home-Page",
    "ms-DS-Az-Admin-Manager", "ms-DS-Az-Application", "ms-DS-Az-Application-Data", "ms-DS-Az-Operation",
    "ms-DS-Az-Role", "ms-DS-Az-Scope", "ms-DS-Az-Scope-Name", "ms-DS-Az-Task", "ms-DS-Members-For-Az-Role",
    "ms-DS-Operations-For-Az-Task", "ms-DS-Tasks-For-Az-Role"};

// A distinct GUID per schema name.
vorn::Guid guidFor(const std::string& name)
{
    // The result depends on the name alone, so the bytes stored by the fixture and the text
    // expected by a test agree. For "RDN" the seed b[0] is 3 * 7 = 21, and folding in 'R' (82)
    // gives 21 * 31 + 82 = 733, stored as 221; b[3] keeps its seed 24.
    unsigned char b[16];
    for (int i = 0; i < 16; ++i)
        b[i] = static_cast<unsigned char>(name.size() * 7 + i);
    // The index wraps at 16 so that the tail of a long name counts too: "ms-DS-Az-Application" and
    // "ms-DS-Az-Application-Data" share their first 16 characters.
    for (size_t i = 0; i < name.size(); ++i)
        b[i % 16] = static_cast<unsigned char>(b[i % 16] * 31 + name[i]);
    return vorn::Guid(b);
}

// The text form is what SDDL carries in its two GUID fields, while the fixture stores the binary
// form of the same GUID.
std::string G(const std::string& name) { return guidFor(name).toRealMSString(); }

const char* const kObjectDn = "CN=zone1,OU=Zones,DC=example,DC=test";
// Both accounts lie in S-1-5-21-1-2-3, the domain the fake reports, but 1105 and 1200 have no
// alias, so descriptors print these SIDs in full.
const char* const kAlice = "S-1-5-21-1-2-3-1105";
const char* const kAdmins = "S-1-5-21-1-2-3-1200";

// The scope is declared before the object, so the fake is installed before the object exists and
// is removed only after the object is gone.
struct DelegationTest : ::testing::Test {
    FakeDirectoryScope dir;
    vorn::ADObject obj{std::string(kObjectDn)};

    void SetUp() override
    {
        for (const char* n : kSchemaNames)
            dir->addSchema(n, guidFor(n).toBinary());
        SdPrincipal alice;
        alice.category = "Person";
        alice.sid = vorn::SID(std::string(kAlice));
        dir->byName["alice@example.test"] = alice;
        SdPrincipal admins;
        admins.category = "Group";
        // As an unsigned 32-bit value this is 0x80000002: the top bit marks a security group and 2
        // is global scope.
        admins.groupType = -2147483646; // global security group
        admins.sid = vorn::SID(std::string(kAdmins));
        dir->byName["unixadmins@example.test"] = admins;
        SdPrincipal dist = admins;
        // Global scope without the security bit makes a distribution group, which may not receive
        // rights.
        dist.groupType = 2;
        dir->byName["mail@example.test"] = dist;
        SdPrincipal noSid = alice;
        // The name resolves but the SID is null, which must be refused with the same message as an
        // unknown name.
        noSid.sid = vorn::SID();
        dir->byName["nosid@example.test"] = noSid;
        SdPrincipal noType = admins;
        // A group with no groupType at all is a case of its own, distinct from one whose value
        // lacks the security bit.
        noType.groupType.reset();
        dir->byName["untyped@example.test"] = noType;
        // The owner is a full SID in the object's domain, while DU and DA parse into the
        // placeholder domain, so the stored bytes hold both kinds. The inherited AU entry shows
        // where new entries go: they must land in front of it.
        setStored("O:S-1-5-21-1-2-3-512G:DUD:AI(A;;RPWPCCDCLCSWRCWDWOGA;;;DA)(A;ID;RP;;;AU)");
    }
    // The descriptor as read from the directory (not a change).
    void setStored(const std::string& sddl)
    {
        vorn::NetBuf nb;
        ParseSddl(sddl)->encode(nb);
        // Loading as unchanged lets a later isChanged() report only what the code under test did.
        obj[AD_NT_SECDESC].load({nb.toString()}, false);
    }
    std::string stored() { return obj[AD_NT_SECDESC].toString(); }
    std::string storedSddl()
    {
        // A fresh descriptor is decoded from the attribute, so the text shows what was really
        // written and not an object still held in memory.
        vorn::SDPtr sd = std::make_shared<vorn::SecurityDescriptor>();
        sd->decode(stored());
        // Without the domain, S-1-5-21-1-2-3-512 would print in full instead of as DA.
        sd->setDomainSid(dir->domain);
        return SDToString(sd);
    }
};

TEST(DelegationTable, TasksAndRowCounts)
{
    // The first number is the row count for schema types 0, 1 and 3, the second the count for type
    // 2. For change_user that is 5 and 11, so type 2 brings six further rows.
    const std::map<std::string, std::pair<size_t, size_t>> counts = {
        {"join", {3, 3}}, {"change_computer", {4, 4}}, {"delete_computer", {3, 3}}, {"add_user", {3, 3}},
        {"delete_user", {3, 3}}, {"change_user", {5, 11}}, {"add_group", {3, 3}}, {"delete_group", {3, 3}},
        {"change_group", {5, 6}}, {"delete_zone", {3, 3}}, {"delete_qmscope_of_current_computer_zone", {2, 2}},
        {"change_zone", {5, 5}}, {"enable_qm", {3, 3}}, {"nisservers", {2, 2}},
        {"add_remove_nismap_entry", {7, 7}}, {"modify_nismap_entry", {4, 4}}, {"remove_nismap", {2, 2}},
        {"add_nismap", {3, 3}}, {"import", {7, 7}}, {"manage_roles", {7, 7}}, {"manage_rights", {6, 6}},
        {"manage_qmstore", {2, 2}}, {"manage_role_assignments_in_czone_crole", {4, 4}},
        {"manage_role_assignments", {7, 7}}, {"modify_computer_role", {4, 4}}, {"zone_creator", {15, 15}},
        {"add_user_group_to_computer_zone", {4, 4}}, {"delete_user_group_from_computer_zone", {3, 3}},
        {"modify_user_group_in_computer_zone", {12, 12}}, {"add_czone_crole_in_computer_cont", {6, 6}},
        {"add_czone_crole_in_qmstore", {1, 1}}, {"add_czone_crole_in_qmapp", {4, 4}},
        {"del_czone_crole_in_computer_cont", {1, 1}}, {"del_czone_crole_in_qmapp", {1, 1}},
        {"deleg_perm_czone_in_computer_cont", {1, 1}}, {"deleg_perm_czone_in_qmstore", {1, 1}},
        {"deleg_perm_czone_in_qmapplication", {2, 2}},
    };
    // Equal task counts here and in the table, with rows found for each name below, mean that both
    // hold the same tasks. A task added to the table alone fails the check.
    EXPECT_EQ(37u, counts.size());
    std::set<std::string> tasks;
    for (size_t i = 0; i < gDelegationRowsCount; ++i)
        tasks.insert(gDelegationRows[i].task);
    EXPECT_EQ(37u, tasks.size());
    // The second numbers of the map also add up to 158, so schema type 2 selects the whole table.
    // The other types leave out seven rows: six of change_user and one of change_group.
    EXPECT_EQ(158u, gDelegationRowsCount);
    for (const auto& [task, n] : counts) {
        SCOPED_TRACE(task);
        for (int schema : {0, 1, 3})
            EXPECT_EQ(n.first, DelegationRowsFor(task, schema).size());
        EXPECT_EQ(n.second, DelegationRowsFor(task, 2).size());
    }
    // Task names match by exact case, and an unknown or empty name yields an empty list, not an
    // exception.
    EXPECT_TRUE(DelegationRowsFor("JOIN", 0).empty());
    EXPECT_TRUE(DelegationRowsFor("", 0).empty());

    // schema-type-2 rows come after the others, in table order
    auto cu = DelegationRowsFor("change_user", 2);
    // The five shared rows fill cu[0] to cu[4], so these six are expected at cu[5] to cu[10].
    const char* tail[] = {"Uid", "UidNumber", "LoginShell", "Gecos", "UnixHomeDirectory", "GidNumber"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(tail[i], cu[5 + i]->objectType);
}

TEST(DelegationTable, EveryRowComposesToAnAcceptedAce)
{
    std::set<std::string> ownerRightsTasks;
    std::set<std::string> names(std::begin(kSchemaNames), std::end(kSchemaNames));
    for (size_t i = 0; i < gDelegationRowsCount; ++i) {
        const DelegationRow& r = gDelegationRows[i];
        SCOPED_TRACE(std::string(r.task) + " row " + std::to_string(i));
        // An empty string stands for "no GUID in this field"; a name that is present must be one
        // the fixture can resolve.
        for (const char* n : {r.objectType, r.inheritedObjectType}) {
            if (*n) {
                EXPECT_TRUE(names.count(n)) << n;
            }
        }
        // an allow entry that names an object type must be an object ACE
        if (*r.objectType || *r.inheritedObjectType) {
            EXPECT_STREQ("OA", r.type);
        }
        std::string obj = *r.objectType ? G(r.objectType) : "";
        std::string inh = *r.inheritedObjectType ? G(r.inheritedObjectType) : "";
        // The first piece brings three separators and the two ";" pieces bring the rest, which
        // makes the six fields type;flags;rights;object;inherited object;SID. An empty GUID leaves
        // its field blank but keeps its separator.
        std::string text = ComposeACEStr(std::string(r.type) + ";" + r.flags + ";" + r.rights + ";", obj, ";", inh,
                                         ";", kAlice, "");
        EXPECT_NO_THROW(ParseAce(text)) << text;
        if (r.ownerRights) {
            ownerRightsTasks.insert(r.task);
            EXPECT_STREQ("CIIO", r.flags);
            EXPECT_STREQ("GRWP", r.rights);
            // The bounds test comes first so that the last row never reads past the table. Turning
            // one side into std::string compares the text and not the pointers.
            EXPECT_TRUE(i + 1 == gDelegationRowsCount || std::string(gDelegationRows[i + 1].task) != r.task)
                << "Owner Rights row is not the task's last";
        }
    }
    EXPECT_EQ((std::set<std::string>{"add_nismap", "add_czone_crole_in_computer_cont",
                                     "add_user_group_to_computer_zone", "add_czone_crole_in_qmapp"}),
              ownerRightsTasks);
}

TEST(ComposeAce, CountsSeparators)
{
    // The pieces are joined as they are, with no separator added between them; this first piece
    // already holds the five that an ACE needs.
    EXPECT_EQ("A;;RCLCRPLO;;;S-1-1-0", ComposeACEStr("A;;RCLCRPLO;;;", "S-1-1-0", "", "", "", "", ""));
    // A try block is used where the message matters as well as the type; ADD_FAILURE catches the
    // case where nothing is thrown.
    try {
        ComposeACEStr("A;;RP;;", "WD", "", "", "", "", "");
        ADD_FAILURE() << "accepted";
    } catch (const vorn::BadDataException& e) {
        EXPECT_STREQ("Bad ACE format: (A;;RP;;WD)", e.what());
    }
    // With the text passed as the last argument, two separators are accepted, although four were
    // refused above.
    EXPECT_EQ("A;;x", ComposeACEStr("A;;", "", "", "", "", "", "x"));
}

TEST_F(DelegationTest, GetAndSetDescriptorOnAnObject)
{
    vorn::SDPtr sd = GetSD(obj);
    // the object's own domain: its admins read as DA again
    EXPECT_EQ("O:DAG:DUD:AI(A;;RCWDWOGACCDCLCSWRPWP;;;DA)(A;ID;RP;;;AU)", SDToString(sd));
    // EA parses to relative id 519 in the placeholder domain and must have moved to the object's
    // domain by the time it is stored.
    SetOwnerInSD(sd, "EA");
    SetSD(obj, sd);
    EXPECT_TRUE(obj[AD_NT_SECDESC].isChanged());
    // No domain is set on this copy and the SIDs are read as numbers, because DA or DU would look
    // alike for placeholder and real domain.
    vorn::SDPtr back = std::make_shared<vorn::SecurityDescriptor>();
    back->decode(stored());
    EXPECT_EQ("S-1-5-21-1-2-3-519", back->owner().toMSString());
    // SetUp stored the group in the placeholder domain, so a read and a write also move SIDs the
    // caller did not touch.
    EXPECT_EQ("S-1-5-21-1-2-3-513", back->group().toMSString());
    EXPECT_EQ("S-1-5-21-1-2-3-512", back->dacl()->getDirectAllowList().begin()->getSID().toMSString());

    // No descriptor was loaded into this object, and that is reported as an error instead of
    // giving an empty descriptor.
    vorn::ADObject bare{std::string(kObjectDn)};
    try {
        GetSD(bare);
        ADD_FAILURE() << "read";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("Security Descriptor not present", e.what());
    }
}

TEST_F(DelegationTest, DelegatesToAUser)
{
    DelegateRightBySDDL(obj, "join", "alice@example.test", 0);
    // the two class look-ups come first, whatever the task
    ASSERT_GE(dir->fetched.size(), 2u);
    EXPECT_EQ("cn=Service-Connection-Point,cn=schema,cn=configuration,DC=example,DC=test", dir->fetched[0]);
    // Container is looked up although no entry of "join" names it.
    EXPECT_EQ("cn=Container,cn=schema,cn=configuration,DC=example,DC=test", dir->fetched[1]);
    const std::string a = kAlice;
    // The three entries of "join" follow the existing direct allow entry in table order and
    // precede the inherited one. In the GR entry the GUID fills the inherited-object field, in the
    // CC entry the object field.
    EXPECT_EQ("O:DAG:DUD:AI(A;;RCWDWOGACCDCLCSWRPWP;;;DA)(A;;RCLCRPLO;;;" + a + ")(OA;CIIO;GR;;" +
                  G("Service-Connection-Point") + ";" + a + ")(OA;OI;CC;" + G("Service-Connection-Point") + ";;" + a +
                  ")(A;ID;RP;;;AU)",
              storedSddl());
    EXPECT_TRUE(obj[AD_NT_SECDESC].isChanged());
}

TEST_F(DelegationTest, DelegatesToASecurityGroupAndRefusesOtherGroups)
{
    DelegateRightBySDDL(obj, "nisservers", "unixadmins@example.test", 0);
    const std::string g = kAdmins;
    EXPECT_NE(std::string::npos, storedSddl().find("(A;;GR;;;" + g + ")(OA;;WP;" + G("Member") + ";;" + g + ")"));

    // Loading afresh also clears the changed mark left by the delegation above, which the
    // isChanged() check below relies on.
    setStored("O:DAD:(A;;RP;;;AU)");
    const std::string before = stored();
    for (const char* name : {"mail@example.test", "untyped@example.test"}) {
        SCOPED_TRACE(name);
        try {
            DelegateRightBySDDL(obj, "join", name, 0);
            ADD_FAILURE() << "delegated";
        } catch (const vorn::BadDataException& e) {
            EXPECT_EQ(std::string("Error: ") + name + " is a distribution group.", e.what());
        }
        // The refusal must come before any write, so the bytes are compared as well as the changed
        // mark.
        EXPECT_EQ(before, stored());
        EXPECT_FALSE(obj[AD_NT_SECDESC].isChanged());
    }
}

TEST_F(DelegationTest, EmptyPrincipalMeansTheOwner)
{
    DelegateRightBySDDL(obj, "deleg_perm_czone_in_qmstore", "", 0);
    vorn::SDPtr sd = std::make_shared<vorn::SecurityDescriptor>();
    sd->decode(stored());
    bool found = false;
    // The new entry is picked out by flags 0x1 (OI) and mask 0x80040000, which is GR (0x80000000)
    // plus WD (0x00040000). Its SID is compared in full because the text form prints DA for the
    // placeholder domain too.
    for (const vorn::ACEntry& e : sd->dacl()->getDirectAllowList())
        if (e.getFlags() == 0x1 && e.getMask() == 0x80040000u) {
            EXPECT_EQ("S-1-5-21-1-2-3-512", e.getSID().toMSString());
            found = true;
        }
    // Without this flag the loop would pass when no entry matched.
    EXPECT_TRUE(found);

    // an owner of another domain stays that domain's SID
    setStored("O:S-1-5-21-7-8-9-519D:(A;;RP;;;AU)");
    DelegateRightBySDDL(obj, "deleg_perm_czone_in_qmstore", "", 0);
    EXPECT_EQ("O:S-1-5-21-7-8-9-519D:(A;;RP;;;AU)(A;OI;WDGR;;;S-1-5-21-7-8-9-519)", storedSddl());

    // With no owner in the descriptor, an empty principal has nothing to stand for.
    setStored("D:(A;;RP;;;AU)");
    try {
        DelegateRightBySDDL(obj, "join", "", 0);
        ADD_FAILURE() << "delegated";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("Security Descriptor owner not found", e.what());
    }
}

TEST_F(DelegationTest, RefusalsInTheirOrder)
{
    const std::string before = stored();
    struct Case {
        const char* right;
        const char* principal;
        std::string message;
    };
    // The third case is wrong in both right and principal and must report the principal, which
    // shows that the principal is resolved before the right is checked.
    const std::vector<Case> cases = {
        {"JOIN", "alice@example.test", "Unknown right: JOIN"},
        {"", "alice@example.test", "Unknown right: "},
        {"no_such_task", "nobody@example.test", "Principal not found: nobody@example.test"},
        {"join", "nosid@example.test", "Principal not found: nosid@example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        // Clearing the record makes the count below belong to this case alone.
        dir->fetched.clear();
        try {
            DelegateRightBySDDL(obj, c.right, c.principal, 0);
            ADD_FAILURE() << "delegated";
        } catch (const vorn::Base_Exception& e) {
            // The base class is caught because only the message is compared here.
            EXPECT_EQ(c.message, e.what());
        }
        // the schema look-ups happened before the refusal
        EXPECT_EQ(2u, dir->fetched.size());
        EXPECT_EQ(before, stored());
    }

    // a schema object that cannot be read ends the delegation, nothing written
    dir->objects.erase("cn=Keywords,cn=schema,cn=configuration,DC=example,DC=test");
    // The fake throws for the missing Keywords object, and none of the task's four entries may
    // remain in the stored descriptor.
    EXPECT_THROW(DelegateRightBySDDL(obj, "change_computer", "alice@example.test", 0), LDAPException);
    EXPECT_EQ(before, stored());
    // The fake checks the binding before it looks at its objects, so even registered schema names
    // fail now.
    dir->noBinding = true;
    EXPECT_THROW(DelegateRightBySDDL(obj, "join", "alice@example.test", 0), vorn::BadDataException);
    EXPECT_EQ(before, stored());
}

TEST_F(DelegationTest, SchemaTypeDecidesTheRfcRows)
{
    struct Case {
        const char* task;
        int schema;
        size_t added;
    };
    // The last number is the size of the whole DACL afterwards, which equals the entries added
    // because each case starts from an empty one.
    const Case cases[] = {
        {"change_user", 2, 11}, {"change_user", 1, 5}, {"change_user", 3, 5},
        {"change_group", 2, 6}, {"change_group", 0, 5}, {"modify_user_group_in_computer_zone", 2, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.task) + " " + std::to_string(c.schema));
        // Resetting per case keeps the entries of one delegation out of the next count.
        setStored("O:DAD:");
        DelegateRightBySDDL(obj, c.task, "alice@example.test", c.schema);
        vorn::SDPtr sd = std::make_shared<vorn::SecurityDescriptor>();
        sd->decode(stored());
        EXPECT_EQ(c.added, sd->dacl()->count());
    }
}

TEST_F(DelegationTest, AttributeRightsAreObjectAcesAndRepeatsAreKept)
{
    setStored("O:DAD:");
    DelegateRightBySDDL(obj, "modify_computer_role", "alice@example.test", 0);
    DelegateRightBySDDL(obj, "modify_computer_role", "alice@example.test", 0);
    vorn::SDPtr sd = std::make_shared<vorn::SecurityDescriptor>();
    sd->decode(stored());
    // Four rows delegated twice give eight entries: equal entries are not merged.
    ASSERT_EQ(8u, sd->dacl()->count());
    std::vector<std::string> attrs;
    for (const vorn::ACEntry& e : sd->dacl()->getDirectAllowList()) {
        // 0x20 is write property; the task's remaining row has another mask and is passed over.
        if (e.getMask() != 0x20)
            continue;
        // written to the directory as object allow entries naming the attribute
        EXPECT_EQ(vorn::ACE_OBJECT_ALLOW, e.getType());
        // Object flag 1 means that the object type GUID is present and the inherited one is not.
        EXPECT_EQ(1u, e.getObjFlags());
        attrs.push_back(e.getObjGuid().toRealMSString());
    }
    // A vector keeps order and repeats, so this also shows that the second delegation is appended
    // after the first.
    EXPECT_EQ((std::vector<std::string>{G("ms-DS-Az-Application-Data"), G("ms-DS-Az-Scope-Name"),
                                        G("Description"), G("ms-DS-Az-Application-Data"), G("ms-DS-Az-Scope-Name"),
                                        G("Description")}),
              attrs);
}

TEST_F(DelegationTest, OwnerRightsRowNamesTheOwnerRightsSid)
{
    setStored("O:DAD:");
    // The first two rows go to the named principal, while the last goes to S-1-3-4, the Owner
    // Rights SID, which is printed without an alias.
    DelegateRightBySDDL(obj, "add_nismap", "alice@example.test", 0);
    EXPECT_EQ("O:DAD:(A;OI;GR;;;" + std::string(kAlice) + ")(OA;OI;CC;" + G("Container") + ";;" + kAlice +
                  ")(A;CIIO;GRWP;;;S-1-3-4)",
              storedSddl());
}

} // namespace
