// Which directory attributes hold bytes rather than text, by their schema
// syntax (attributeSyntax of the attribute's attributeSchema object), and
// the forms in which the directory keeps and matches values.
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
    Exact,        // bytes as written, compared byte for byte: octets, SIDs, case-exact, IA5 and numeric text
    CaseIgnore,   // text kept as written but matched without case (a delete of "alice" takes "Alice")
    Oid,          // object identifiers: kept as the schema object's name when given by OID, matched without case
    Boolean,      // "TRUE" or "FALSE"
    Classes,      // objectClass: the directory's spelling, a class given by OID by its name, superclasses completed
    DN,           // DNs (also "B:..:..:DN" and "S:..:..:DN"): the target's DN as stored, RDN by RDN
    Integer,      // 32-bit integers: kept wrapped to signed (2147483650 as -2147483646)
    LargeInteger, // 64-bit integers
    Time,         // generalized and UTC times: kept in whole seconds, a fraction dropped
    Descriptor,   // a security descriptor: the directory keeps a form of its own
};
ValueMatching MatchingOfSyntax(const std::string& attributeSyntax);
// The matching of attributes known without reading a schema (objectClass,
// objectCategory, distinguishedName, nTSecurityDescriptor, the well-known
// binary ones); false for the rest.
bool WellKnownMatching(const std::string& name, ValueMatching& out);

// A value in the form the directory gives it. Two certain forms have equal
// keys exactly for the values the directory cannot tell apart. A doubtful
// form says no more than that an equal key is the same value: the
// directory may also take it for a value of another key (letters beyond
// those whose folding was measured on the DC, spaces it may collapse, a
// number or time it reads its own way, an OID it keeps by a name).
struct ValueForm {
    std::string key;
    bool doubtful = false;
};

// A value as the directory would read it back after a write of v.
// A DN's key has RDN types and values without case and escapes.
ValueForm KeptForm(ValueMatching m, const std::string& v);
// A value as the directory's equality matching sees it (what a delete of v
// takes): KeptForm, but case-ignore text without case.
ValueForm EqualityForm(ValueMatching m, const std::string& v);

// Text without case as the DC folds it: ASCII, and beyond ASCII the
// letters whose case pairs the test DC was measured to match (Latin-1 and
// Latin Extended-A, Greek, Cyrillic, Armenian, Latin Extended Additional).
// doubtful is set when the text holds anything else beyond ASCII (or is no
// valid UTF-8): another letter the DC may fold with one of these.
std::string FoldCase(const std::string& text, bool& doubtful);

// A dotted object identifier ("1.3.6.1.1.1.2.0"), as a class or an OID
// syntax value may be given instead of a name.
bool IsObjectIdentifier(const std::string& v);

} // namespace vorn
