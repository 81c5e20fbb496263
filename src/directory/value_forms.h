// The write check's model of the DC: the forms in which it keeps and
// matches the values of each syntax, what it rewrites or refuses, and the
// letters it folds, as measured on the test DC (scripts/measure_dc.py; its
// findings are the data of dc_measured.h).
#pragma once

#include <string>
#include <vector>

namespace vorn {

// An attribute description without its options: "userCertificate" of
// "userCertificate;binary".
std::string AttributeTypeName(const std::string& description);

// A value in the form the directory gives it. Two certain forms have equal
// keys exactly for the values the directory cannot tell apart. A doubtful
// form says no more than that an equal key is the same value: the
// directory may also take it for a value of another key (letters whose
// folding was not measured, spaces it may collapse, a number or time it
// reads its own way or refuses, an OID it keeps by a name, text that names
// no object where an object is named).
struct ValueForm {
    std::string key;
    bool doubtful = false;
};

// How the directory holds what was written.
enum class Keeping {
    AsWritten,   // the bytes sent: what is held tells by its bytes alone
    OwnSpelling, // the value in the directory's own spelling: compared by the kept forms
    OwnForm,     // a form only the directory knows (a security descriptor): only the same bytes tell
};

// One row per syntax. kept gives a value as the directory reads it back
// after a write of it, equality as its equality matching sees it (what a
// delete of it takes); a form the DC refuses is doubtful in both.
struct SyntaxForms {
    const char* name;
    Keeping keeping;
    ValueForm (*kept)(const std::string& v);
    ValueForm (*equality)(const std::string& v);
    bool references;   // a value may name its object by identity (<SID=...>, <GUID=...>)
    bool oidNames;     // a value given by OID is kept as the name of what it names
    bool superclasses; // the directory completes the values with their superclasses
};
// The row of a schema syntax (attributeSyntax of an attributeSchema
// object); octets and the syntaxes kept as written for the rest.
const SyntaxForms& FormsOfSyntax(const std::string& attributeSyntax);
// The row of DNs, and of objectClass.
const SyntaxForms& DnForms();
const SyntaxForms& ClassForms();

// A value of a DN attribute that names its object by identity, in a form
// the DC takes for one: "<SID=...>" (the SID as S-1-... or as the hex of
// its bytes), "<GUID=...>" (dashed, or the hex of its bytes), "<WKGUID=<32
// hex digits>,<DN>>", the word in any case. Refused: anything else that
// starts with '<', which the DC refuses (the forms with more than one
// component among them: "<GUID=...>;<SID=...>;<DN>").
struct Reference {
    enum Kind { None, Sid, Guid, WellKnown, Refused } kind = None;
    std::string bytes; // Sid and Guid: the objectSid or objectGUID value
};
Reference ParseReference(const std::string& v);

// What the DC does with value written to attribute on an object of the
// classes given (its objectClass values, most specific last), by the
// measured rows: kept in its syntax's form, rewritten (kept holds what it
// keeps instead, empty for the time of the write), refused (code holds the
// result code), or not measured for an attribute whose values the DC was
// seen to rewrite.
struct DcWrite {
    enum Outcome { AsItsSyntax, Rewritten, Refused, NotMeasured } outcome = AsItsSyntax;
    std::string kept;
    int code = 0;
};
DcWrite MeasuredWrite(const std::vector<std::string>& classes, const std::string& attribute, const std::string& value);
// Whether the DC was seen to rewrite some value of the attribute.
bool RewritesValues(const std::string& attribute);

// Text without case as the DC folds it: ASCII, and beyond ASCII the letters
// whose case partners and compatibility forms were measured on the test DC
// (each by the letter its class is known by). doubtful is set when the
// text holds another letter beyond ASCII (or is no valid UTF-8): the DC
// may fold it with one of these.
std::string FoldCase(const std::string& text, bool& doubtful);

// A dotted object identifier ("1.3.6.1.1.1.2.0"), as a class or an OID
// syntax value may be given instead of a name.
bool IsObjectIdentifier(const std::string& v);

} // namespace vorn
