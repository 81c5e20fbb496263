// Which directory attributes hold bytes rather than text, by their schema
// syntax (attributeSyntax of the attribute's attributeSchema object).
#pragma once

#include <string>

namespace vorn {

// The syntaxes whose values are bytes: octet string (with replica link
// and the other object forms kept as octets), security descriptor, SID.
bool IsBinarySyntax(const std::string& attributeSyntax);
// The binary attributes known without reading a schema: SIDs, GUIDs,
// descriptors, photos and certificates, token groups and the like.
// Compared without case; options (";binary") are ignored.
bool IsWellKnownBinaryAttribute(const std::string& name);
// An attribute description without its options: "userCertificate" of
// "userCertificate;binary".
std::string AttributeTypeName(const std::string& description);
// The filter that finds the attributeSchema objects of the binary syntaxes.
std::string BinarySyntaxFilter();

// How the directory keeps and compares the values of an attribute, by its
// syntax. A directory keeps text as written, letter case included; only some
// syntaxes are spelled its own way when read back.
enum class ValueMatching {
    Exact,       // bytes as written, compared byte for byte: octets, SIDs, case-exact, IA5 and numeric text
    CaseIgnore,  // text kept as written but matched without case (a delete of "alice" takes "Alice")
    OwnSpelling, // spelled the directory's way, matched without case: OIDs, booleans
    Classes,     // objectClass: the directory's spelling, superclasses completed
    DN,          // DNs (also "B:..:..:DN" and "S:..:..:DN"): the target's DN as stored, RDN by RDN
    Integer,     // as numbers
    Time,        // generalized and UTC times: the directory writes its own fraction
    Descriptor,  // a security descriptor: the directory keeps a form of its own
};
ValueMatching MatchingOfSyntax(const std::string& attributeSyntax);
// The matching of attributes known without reading a schema (objectClass,
// objectCategory, distinguishedName, nTSecurityDescriptor, the well-known
// binary ones); false for the rest.
bool WellKnownMatching(const std::string& name, ValueMatching& out);

// A value as the directory would read it back after a write of v: equal
// forms for exactly the values that cannot be told apart once stored.
// A DN form is a DN with RDN types and values without case and escapes.
std::string KeptForm(ValueMatching m, const std::string& v);
// A value as the directory's equality matching sees it (what a delete of v
// takes): KeptForm, but case-ignore text without case.
std::string EqualityForm(ValueMatching m, const std::string& v);

} // namespace vorn
