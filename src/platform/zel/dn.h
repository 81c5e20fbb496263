// Distinguished-name utilities. Every function that reads a DN also takes
// the extended form ("<GUID=...>;<SID=...>;CN=...") and refuses malformed
// text with vorn::BadDataException naming it.
#pragma once

#include <string>

namespace vorn {
namespace DN {

// Characters that must be escaped with a backslash anywhere in an RDN value.
extern const char* const RDN_SPECIALS;

// True for a DN with at least one attribute-type/value pair.
bool isDN(const std::string& text);

// The DN part of an extended DN; a plain DN is returned unchanged.
std::string dnFromExtendedDN(const std::string& text);
// The first RDN as written ("CN=a\,b"); "" for the empty DN.
std::string RDN(const std::string& dn);
// The DN without its first RDN; "" for a one-RDN or the empty DN.
std::string parent(const std::string& dn);
// The unescaped value of the first RDN ("a,b" for "CN=a\,b,DC=x").
std::string cnFromDn(const std::string& dn);
// The values of the DC components joined by "." ("Example.com").
std::string domainFromDN(const std::string& dn);
// "example.com" -> "DC=example,DC=com"; a final "." is ignored, empty labels
// are refused.
std::string dnFromDomain(const std::string& domain);

// An RDN value. Always escaped: the RFC 4514 specials (RDN_SPECIALS) with a
// backslash, a leading "#" and leading or trailing blanks with a backslash,
// NUL and control bytes as \hh. Beyond that: the characters of specials
// anywhere, those of edgeChars at either end (as \c where the DN grammar
// allows it, else \hh), and with hexNonAscii every byte above 0x7f as \hh.
std::string escape(const std::string& value, const std::string& specials = RDN_SPECIALS,
                   const std::string& edgeChars = " ", bool hexNonAscii = false);
// Undoes DN escaping ("\," and "\2C" both give ",").
std::string unescapeDNString(const std::string& text);
// An LDAP filter assertion value: "*", "(", ")", "\" and NUL as \hh.
std::string escapeLDAPFilter(const std::string& value);
// attr=<escaped name>,parentDn: the DN of a child named by a raw name.
std::string childDN(const std::string& parentDn, const std::string& name, const std::string& attr = "cn");

} // namespace DN
} // namespace vorn
