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

// How the directory compares two values of an attribute, by its syntax.
enum class ValueMatching {
    Exact,      // byte for byte: octet strings, SIDs, case-exact and IA5 text, times
    CaseIgnore, // without regard to case: OIDs, DNs, case-ignore and Unicode text, booleans
    Integer,    // as numbers
    Descriptor, // a security descriptor: the server keeps a form of its own
};
ValueMatching MatchingOfSyntax(const std::string& attributeSyntax);
// The matching of attributes known without reading a schema (objectClass,
// nTSecurityDescriptor, the well-known binary ones); false for the rest.
bool WellKnownMatching(const std::string& name, ValueMatching& out);

} // namespace vorn
