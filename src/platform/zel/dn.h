// Distinguished-name utilities. Every function that reads a DN also takes
// the extended form ("<GUID=...>;<SID=...>;CN=...") and refuses malformed
// text with vorn::BadDataException naming it.
#pragma once

#include <string>

namespace vorn {
namespace DN {

// Characters escaped with a backslash anywhere in an RDN value.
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

// An RDN value: NUL and control bytes as \hh, the specials with a
// backslash, a leading "#" and (with spaces) leading and trailing blanks
// escaped; bytes above 0x7f as \hh only with hexNonAscii.
std::string escape(const std::string& value, const std::string& specials = RDN_SPECIALS,
                   bool spaces = true, bool hexNonAscii = false);
// Undoes DN escaping ("\," and "\2C" both give ",").
std::string unescapeDNString(const std::string& text);
// An LDAP filter assertion value: "*", "(", ")", "\" and NUL as \hh.
std::string escapeLDAPFilter(const std::string& value);
// attr=<escaped name>,parentDn: the DN of a child named by a raw name.
std::string childDN(const std::string& parentDn, const std::string& name, const std::string& attr = "cn");

} // namespace DN
} // namespace vorn
