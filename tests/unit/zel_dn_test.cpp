// DN utilities: RDN escaping and its round trip through the LDAP DN parser,
// domain <-> DN conversions, DN parts, extended DNs and filter escaping.
#include "zel/dn.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace DN = vorn::DN;

// Each value is escaped on its own and then, unless empty, built into a DN with childDN and taken
// apart again. A missing escape would show up as a wrong value, parent or domain.
TEST(DN, EscapeRdnValues)
{
    struct Case {
        std::string raw;
        std::string escaped;
    };
    // Position matters for some characters: # is escaped only at the start, and a space only at
    // either end, so of three spaces the middle one stays plain. Null and newline become two hex
    // digits. The value with a null byte gives its length, 8, since a plain literal would end at
    // the null.
    const Case cases[] = {
        {"plain", "plain"},
        {"Smith, John", "Smith\\, John"},
        {"a+b", "a\\+b"},
        {"#hash", "\\#hash"},
        {"mid#hash", "mid#hash"},
        {"a=b", "a\\=b"},
        {"back\\slash", "back\\\\slash"},
        {"<tag>", "\\<tag\\>"},
        {"semi;colon", "semi\\;colon"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {" lead", "\\ lead"},
        {"trail ", "trail\\ "},
        {"   ", "\\  \\ "},
        {" ", "\\ "},
        {"in side", "in side"},
        {std::string("nul\0byte", 8), "nul\\00byte"},
        {"line\nfeed", "line\\0afeed"},
        {"M\xc3\xbcller", "M\xc3\xbcller"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(c.escaped, DN::escape(c.raw));
        // The empty value is left out of the round trip; only its escaped form is checked.
        if (c.raw.empty())
            continue;
        // what the escaping is for: the value comes back intact from a DN
        std::string dn = DN::childDN("OU=x,DC=example,DC=com", c.raw);
        EXPECT_TRUE(DN::isDN(dn)) << dn;
        EXPECT_EQ(c.raw, DN::cnFromDn(dn));
        EXPECT_EQ("OU=x,DC=example,DC=com", DN::parent(dn));
        EXPECT_EQ("example.com", DN::domainFromDN(dn));
        EXPECT_EQ(c.raw, DN::unescapeDNString(c.escaped));
    }
}

TEST(DN, EscapeOptions)
{
    // The last argument turns bytes above ASCII into hex: the two UTF-8 bytes c3 bc become \c3\bc.
    // In the table above, the same name passes unchanged.
    EXPECT_EQ("M\\c3\\bcller", DN::escape("M\xc3\xbcller", DN::RDN_SPECIALS, " ", true));
    // the mandatory set is escaped whatever the caller names
    EXPECT_EQ("\\ a\\,b\\=c\\ ", DN::escape(" a,b=c ", "", "", false));
    // extra characters: a backslash where the grammar allows it, else hex
    EXPECT_EQ("a\\#b\\2fc", DN::escape("a#b/c", "#/", "", false));
    // edge characters only at the ends; control bytes always as hex
    EXPECT_EQ("\\0dx\\0ay\\0a", DN::escape("\rx\ny\n", "", " \r\n", false));
    // The hyphen is named as an edge character only, so the inner one stays and the outer two
    // become \2d, its character code.
    EXPECT_EQ("\\2dx-y\\2d", DN::escape("-x-y-", "", "-", false));
    // Whatever extra sets are named, the DN parser must give back the original value.
    for (const char* v : {"a#b/c", "-x-y-", " a,b=c "}) {
        std::string dn = "CN=" + DN::escape(v, "#/", "-", false) + ",DC=x";
        EXPECT_EQ(v, DN::cnFromDn(dn)) << dn;
    }
    // The attribute is cn unless a third argument names another. An empty parent gives the RDN
    // alone, with no trailing comma.
    EXPECT_EQ("cn=x\\,y,OU=p", DN::childDN("OU=p", "x,y"));
    EXPECT_EQ("ou=top", DN::childDN("", "top", "ou"));
}

// The table is checked in both directions. Inputs that do not come back unchanged follow it
// singly.
TEST(DN, DomainConversions)
{
    struct Case {
        const char* domain;
        const char* dn;
    };
    const Case cases[] = {
        {"example.com", "DC=example,DC=com"},
        {"a.b.c.example.com", "DC=a,DC=b,DC=c,DC=example,DC=com"},
        {"single", "DC=single"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(c.dn, DN::dnFromDomain(c.domain));
        EXPECT_EQ(c.domain, DN::domainFromDN(c.dn));
    }
    // One trailing dot is dropped, so this input has no exact way back.
    EXPECT_EQ("DC=example,DC=com", DN::dnFromDomain("example.com."));
    // The attribute name matches in either case, but the case of the values is kept. Components
    // other than DC are skipped, and a DN with no DC gives an empty domain, not an error.
    EXPECT_EQ("Example.COM", DN::domainFromDN("CN=u,CN=Users,dc=Example,DC=COM"));
    EXPECT_EQ("", DN::domainFromDN("CN=u,O=org"));
    EXPECT_EQ("x.y", DN::domainFromDN("<GUID=ba7a96bfe60dd011a28500aa003049e2>;CN=u,DC=x,DC=y"));
    // An empty label between, before or after dots is refused, and the error must quote the
    // domain.
    for (const char* bad : {"a..b", ".a", ".."}) {
        try {
            DN::dnFromDomain(bad);
            ADD_FAILURE() << bad;
        } catch (const vorn::BadDataException& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(bad)) << e.what();
        }
    }
}

// RDN and parent return pieces of the text as written, with escapes and quotes kept, while
// cnFromDn returns the decoded value.
TEST(DN, PartsOfDns)
{
    struct Case {
        const char* dn;
        const char* rdn;
        const char* parent;
        const char* cn;
    };
    // The split falls at the first comma that is neither escaped nor quoted. CN=x\2Cy,DC=c gives
    // the RDN CN=x\2Cy and the value x,y. The value is that of the first attribute whatever its
    // name, so DC=com gives com and CN=a+UID=7 gives a. An empty DN has empty parts.
    const Case cases[] = {
        {"CN=a,OU=b,DC=c", "CN=a", "OU=b,DC=c", "a"},
        {"CN=Smith\\, John,OU=b,DC=c", "CN=Smith\\, John", "OU=b,DC=c", "Smith, John"},
        {"CN=x\\2Cy,DC=c", "CN=x\\2Cy", "DC=c", "x,y"},
        {"CN=\"quoted, value\",DC=c", "CN=\"quoted, value\"", "DC=c", "quoted, value"},
        {"CN=a, OU=b, DC=c", "CN=a", "OU=b, DC=c", "a"},
        {"CN=a+UID=7,DC=c", "CN=a+UID=7", "DC=c", "a"},
        {"DC=com", "DC=com", "", "com"},
        {"CN=trail\\ ,DC=c", "CN=trail\\ ", "DC=c", "trail "},
        {"CN=back\\\\,DC=c", "CN=back\\\\", "DC=c", "back\\"},
        {"<GUID=ba7a96bfe60dd011a28500aa003049e2>;<SID=0101>;CN=u,DC=c", "CN=u", "DC=c", "u"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dn);
        EXPECT_EQ(c.rdn, DN::RDN(c.dn));
        EXPECT_EQ(c.parent, DN::parent(c.dn));
        EXPECT_EQ(c.cn, DN::cnFromDn(c.dn));
    }
}

// The leading parts in angle brackets are removed. If nothing follows them the result is empty,
// and a plain DN passes unchanged. A bracket that is never closed is an error.
TEST(DN, ExtendedDns)
{
    EXPECT_EQ("CN=u,DC=x", DN::dnFromExtendedDN("<GUID=ba7a96bfe60dd011a28500aa003049e2>;<SID=01>;CN=u,DC=x"));
    EXPECT_EQ("", DN::dnFromExtendedDN("<GUID=ba7a96bfe60dd011a28500aa003049e2>"));
    EXPECT_EQ("CN=u,DC=x", DN::dnFromExtendedDN("CN=u,DC=x"));
    EXPECT_THROW(DN::dnFromExtendedDN("<GUID=abc;CN=u"), vorn::BadDataException);
}

// isDN answers false for malformed text, whereas the functions that take a DN apart throw and name
// the text.
TEST(DN, IsDnAndMalformedDns)
{
    for (const char* good : {"CN=a,DC=b", "dc=com", "CN=a\\,b,DC=c", "OU=x + CN=y,DC=z", "CN=M\xc3\xbcller,DC=x"})
        EXPECT_TRUE(DN::isDN(good)) << good;
    const char* bad[] = {"", "plain text", "CN=a,b", "=a", "CN=a,,DC=b", "CN=a\\", "CN=\"open,DC=x"};
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(DN::isDN(t));
        // Empty text is no DN, yet parent, cnFromDn and domainFromDN return empty for it instead
        // of throwing, so it skips the checks below.
        if (!*t)
            continue;
        try {
            DN::parent(t);
            ADD_FAILURE() << "accepted";
        } catch (const vorn::BadDataException& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(t)) << e.what();
        }
        EXPECT_THROW(DN::cnFromDn(t), vorn::BadDataException);
        EXPECT_THROW(DN::domainFromDN(t), vorn::BadDataException);
    }
    // The length of 10 covers the null byte and what follows. Code that stopped at the null would
    // see CN=a and accept it.
    EXPECT_FALSE(DN::isDN(std::string("CN=a\0,DC=b", 10)));
}

// Filters have their own rules: star, parentheses, backslash and null become a backslash with two
// hex digits, so a backslash turns into \5c and is not doubled as in a DN. The equals sign and
// UTF-8 bytes stay.
TEST(DN, FilterEscaping)
{
    struct Case {
        std::string raw;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"*", "\\2a"},
        {"a*)(uid=*", "a\\2a\\29\\28uid=\\2a"},
        {"back\\slash", "back\\5cslash"},
        {std::string("nul\0", 4), "nul\\00"},
        {"(objectClass=*)", "\\28objectClass=\\2a\\29"},
        {"M\xc3\xbcller", "M\xc3\xbcller"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.escaped, DN::escapeLDAPFilter(c.raw)) << c.raw;
}

// A backslash with two hex digits becomes that byte, and before another character it is simply
// dropped. A lone one at the end is kept here, though isDN refuses such text.
TEST(DN, Unescape)
{
    EXPECT_EQ("CN=Smith, John,OU=b", DN::unescapeDNString("CN=Smith\\, John,OU=b"));
    EXPECT_EQ("a,b", DN::unescapeDNString("a\\2cb"));
    EXPECT_EQ("a\\", DN::unescapeDNString("a\\"));
    EXPECT_EQ("\xc3\xbc", DN::unescapeDNString("\\c3\\bc"));
}

} // namespace
