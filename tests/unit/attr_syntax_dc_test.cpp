// Attribute syntaxes from the test DC's schema: read once for the forest and
// kept for every binding of it, each binding finding its forest once.
// Skipped without the DC.
#include "directory/schema_syntax.h"
#include "directory/registry.h"
#include "marlok.h"
#include "test_support.h"
#include "zel/ldapbinding.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

namespace {

using Interp = CheckedInterp;

TEST(DcAttributeSyntax, TheForestSchemaIsReadOnceForEveryBinding)
{
    if (env("MARLOK_DC_REALM").empty())
        GTEST_SKIP() << "no test DC (MARLOK_DC_REALM unset)";
    const std::string domain = env("MARLOK_DC_DOMAIN");
    Interp t;
    t.eval("bind " + domain);
    t.eval("bind -gc " + domain);
    MyBindingPtr b = GetBinding(domain);
    MyBindingPtr gc = GetGCBinding("");
    ForgetSchemaSyntaxes();

    unsigned long r0 = LDAPBinding::requestCount();
    EXPECT_TRUE(IsBinaryAttribute(b, "objectSid"));
    EXPECT_EQ(0u, LDAPBinding::requestCount() - r0) << "well-known names need no schema";

    struct Case {
        const char* name;
        bool binary;
    } cases[] = {
        {"userSMIMECertificate", true}, // octet string
        {"msDS-ByteArray", true},
        {"repsFrom", true},             // replica link
        {"mSMQUserSid", true},          // SID
        {"fRSRootSecurity", true},      // security descriptor
        {"userCert;binary", true},
        {"description", false},         // Unicode string
        {"member", false},              // DN
        {"uSNChanged", false},          // large integer
        {"noSuchAttributeAnywhere", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.binary, IsBinaryAttribute(b, c.name)) << c.name;
    EXPECT_GT(LDAPBinding::requestCount() - r0, 0u);

    // The global catalog and another interpreter's binding are of the same
    // forest: each reads which forest that is (its schema's GUID), once,
    // and nothing of the schema.
    Interp other;
    other.eval("bind " + domain);
    MyBindingPtr b2 = GetBinding(domain);
    unsigned long r1 = LDAPBinding::requestCount();
    for (const Case& c : cases) {
        EXPECT_EQ(c.binary, IsBinaryAttribute(gc, c.name)) << c.name << " (GC)";
        EXPECT_EQ(c.binary, IsBinaryAttribute(b2, c.name)) << c.name << " (second interpreter)";
    }
    EXPECT_EQ(2u, LDAPBinding::requestCount() - r1);
    EXPECT_EQ(SchemaOf(b->getBinding()), SchemaOf(gc->getBinding()));
}

} // namespace
