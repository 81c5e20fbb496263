// Schema names of GUIDs and the explanation of descriptors, over an
// in-memory directory.
#include "sddl/sd_object.h"
#include "sddl/sddl.h"
#include "sddl_fake_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// objectGUID byte order of the GUID texts below.
std::string guidBytes(const std::string& text)
{
    // The first three fields of the text are stored with their low byte first: 850fcc8f-9c6b-47e1
    // becomes 8f cc 0f 85 6b 9c e1 47.
    vorn::Guid g;
    g.fromRealMSString(text);
    return g.toBinary();
}

const std::string kUidNumber = "850fcc8f-9c6b-47e1-b671-7c654be4d5b3";
const std::string kScp = "28630ec1-41d5-11d1-a9c1-0000f80367c1";
const std::string kResetPassword = "00299570-246d-11d0-a768-00aa006e0529";
// No object, search or right in the fixture carries this GUID, so it exercises the fall-back to
// plain text.
const std::string kUnknown = "01234567-89ab-cdef-0123-456789abcdef";

// The two directions use separate data: name to GUID reads a schema object by DN, GUID to name
// runs a search. SetUp must therefore register both for a GUID that is used both ways.
struct ExplainTest : ::testing::Test {
    FakeDirectoryScope dir;
    void SetUp() override
    {
        dir->addSchema("UidNumber", guidBytes(kUidNumber));
        dir->addSchema("Service-Connection-Point", guidBytes(kScp));
        const std::string schema = "cn=schema,cn=configuration,DC=example,DC=test";
        const std::string rights = "cn=extended-rights,cn=configuration,DC=example,DC=test";
        vorn::Guid g;
        g.fromRealMSString(kUidNumber);
        // schemaIDGUID is binary, so its filter takes the escaped bytes, while rightsGuid below is
        // matched as text. The result is spelled differently from the schema object's name, which
        // shows where an answer came from.
        dir->searches[{schema, "(schemaIDGUID=" + g.toEscapedString() + ")"}] = "uidNumber";
        g.fromRealMSString(kScp);
        dir->searches[{schema, "(schemaIDGUID=" + g.toEscapedString() + ")"}] = "Service-Connection-Point";
        dir->searches[{rights, "(rightsGuid=" + kResetPassword + ")"}] = "User-Force-Change-Password";
        SdPrincipal alice;
        alice.category = "Person";
        alice.userPrincipalName = "alice@example.test";
        dir->bySid["S-1-5-21-1-2-3-1105"] = alice;
    }
};

TEST_F(ExplainTest, SchemaNameToGuidAndBack)
{
    EXPECT_EQ(kUidNumber, SchemaStringToGuid("UidNumber"));
    EXPECT_EQ("cn=UidNumber,cn=schema,cn=configuration,DC=example,DC=test", dir->fetched.back());
    vorn::Guid g;
    g.fromRealMSString(kUidNumber);
    EXPECT_EQ("uidNumber", SchemaGuidToName(g));
    g.fromRealMSString(kUnknown);
    // A GUID the search does not find comes back as its own text instead of raising an error.
    EXPECT_EQ(kUnknown, SchemaGuidToName(g));
    EXPECT_EQ("(schemaIDGUID=" + g.toEscapedString() + ")", dir->filters.back());
}

TEST_F(ExplainTest, SchemaValueInHexFormIsRead)
{
    vorn::Guid g;
    g.fromRealMSString(kUidNumber);
    // This stores the hex text form in place of the 16 raw bytes; both must give the same GUID.
    dir->addSchema("Gecos", g.toString());
    EXPECT_EQ(kUidNumber, SchemaStringToGuid("Gecos"));
}

TEST_F(ExplainTest, SchemaNameIsEscapedAndAMissingObjectIsAnError)
{
    // a name cannot reach another part of the DN
    EXPECT_THROW(SchemaStringToGuid("x,cn=UidNumber"), LDAPException);
    // The fake records the DN before it fails, so the escaping of the comma and the equals sign
    // can be checked even though the look-up throws.
    EXPECT_EQ("cn=x\\,cn\\=UidNumber,cn=schema,cn=configuration,DC=example,DC=test", dir->fetched.back());
    // an object without a schema GUID is no schema object: never the zero GUID
    dir->objects["cn=Odd,cn=schema,cn=configuration,DC=example,DC=test"]["cn"] = "Odd";
    try {
        SchemaStringToGuid("Odd");
        ADD_FAILURE() << "accepted";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("Schema object not found: Odd", e.what());
    }
    dir->addSchema("Zero", std::string(16, '\0'));
    EXPECT_THROW(SchemaStringToGuid("Zero"), vorn::NotFoundException);
}

TEST_F(ExplainTest, ExplainsADescriptor)
{
    // The entries cover a deny, an object entry with both GUIDs, an extended right, an unknown
    // GUID and an inherited entry whose mask 0x200 has no name.
    vorn::SDPtr sd = ParseSddl("O:BAG:DUD:PAI(D;;WP;;;WD)(OA;CIIO;RPWP;" + kUidNumber + ";" + kScp +
                               ";S-1-5-21-1-2-3-1105)(OA;;CR;" + kResetPassword + ";;AU)(OA;;WP;" + kUnknown +
                               ";;AU)(A;ID;0x200;;;S-1-5-21-1-2-3-1106)");
    // The columns are type, flags, rights, object, inherited object and trustee, and each flag or
    // right is followed by a comma. The last entry has an empty rights column, and its SID,
    // unknown to the directory, stays as text.
    EXPECT_EQ("Owner: Administrators\n"
              "Group: Domain Users\n"
              "Dacl: protected (no inheritance),inherit supported,\n"
              " Deny |  | write property, |  |  | Everyone\n"
              " Allow | inherit,inherit only, | read property,write property, | uidNumber | Service-Connection-Point | "
              "alice@example.test\n"
              " Allow |  | control access, | User-Force-Change-Password |  | Authenticated users\n"
              " Allow |  | write property, | " +
                  kUnknown +
                  " |  | Authenticated users\n"
                  " Allow | inherited, |  |  |  | S-1-5-21-1-2-3-1106\n",
              ExplainSD(sd));
}

TEST_F(ExplainTest, ExplanationEdges)
{
    // "D:" without flags or entries yields no Dacl line at all.
    vorn::SDPtr twoLines = ParseSddl("O:SYG:BAD:");
    EXPECT_EQ("Owner: System\nGroup: Administrators\n", ExplainSD(twoLines));
    // Owner and group lines are left out when the descriptor has neither, and AR is printed as it
    // stands.
    vorn::SDPtr ar = ParseSddl("D:AR(A;;RP;;;WD)");
    EXPECT_EQ("Dacl: AR\n Allow |  | read property, |  |  | Everyone\n", ExplainSD(ar));
}

TEST(ExplainNoBinding, OnlyGuidsNeedABinding)
{
    FakeDirectoryScope dir;
    dir->noBinding = true;
    // No principal is registered, so the SID falls back to text. A descriptor without GUIDs must
    // be explained without touching the schema.
    vorn::SDPtr plain = ParseSddl("O:S-1-5-21-1-2-3-1105D:(A;;RP;;;S-1-5-21-1-2-3-1105)");
    EXPECT_EQ("Owner: S-1-5-21-1-2-3-1105\nDacl: \n Allow |  | read property, |  |  | S-1-5-21-1-2-3-1105\n",
              ExplainSD(plain));
    // A GUID in the inherited-object field alone is enough to need the schema, and the error must
    // reach the caller.
    vorn::SDPtr withGuid = ParseSddl("D:(OA;;RP;;" + kScp + ";WD)");
    try {
        ExplainSD(withGuid);
        ADD_FAILURE() << "explained";
    } catch (const vorn::BadDataException& e) {
        EXPECT_STREQ("Need at least one binding to perform schema lookup", e.what());
    }
    EXPECT_THROW(SchemaStringToGuid("Container"), vorn::BadDataException);
}

} // namespace
