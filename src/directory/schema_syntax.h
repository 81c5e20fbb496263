// What the forest's schema says of attributes and classes: whether values
// are bytes or text (the binary syntaxes and attributes known without a
// schema are here too), how the directory keeps and matches them, which
// classes a class derives from, the names of OIDs.
#pragma once

#include "directory/mybinding.h"
#include "directory/value_forms.h"
#include "zel/guid.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorn {

// The syntaxes whose values are bytes: octet string (with replica link
// and the other object forms kept as octets), security descriptor, SID.
bool IsBinarySyntax(const std::string& attributeSyntax);
// The binary attributes known without reading a schema: SIDs, GUIDs,
// descriptors, photos and certificates, token groups and the like.
// Compared without case; options (";binary") are ignored.
bool IsWellKnownBinaryAttribute(const std::string& name);
// The filter that finds the attributeSchema objects of the binary syntaxes.
std::string BinarySyntaxFilter();

// The forms of an attribute known without reading a schema (objectClass,
// objectCategory, distinguishedName, nTSecurityDescriptor, the well-known
// binary ones); null for the rest.
const SyntaxForms* WellKnownForms(const std::string& name);

} // namespace vorn

// An attribute as the schema describes it; known is false for a name the
// schema lacks (it is then taken as kept as written).
struct AttributeFacts {
    const vorn::SyntaxForms* forms = &vorn::FormsOfSyntax("");
    bool known = false;
    bool confidential = false; // searchFlags: read only with the control-access right
    vorn::Guid id;             // schemaIDGUID
    vorn::Guid propertySet;    // attributeSecurityGUID, null when none
};

// The schema knowledge of one forest, read as it is needed and kept for the
// life of the process: shared by every binding of the forest, never by two
// forests, even when their schema naming contexts have the same DN. Every
// read goes through the binding given (a failed read throws and is tried
// again next time); what is kept is guarded for concurrent interpreters.
class ForestSchema {
public:
    // The schema's attributeSchema object of the name: once per name (a name
    // the schema lacks is asked again next time). A well-known name keeps
    // its forms, which forms() gives without a read.
    AttributeFacts attribute(ADBinding& b, const std::string& name);
    const vorn::SyntaxForms& forms(ADBinding& b, const std::string& name);
    // Every superclass of the classes named (lower case, transitively, top
    // included), from the classSchema objects, each read once. A class the
    // schema lacks gives none.
    std::set<std::string> superclasses(ADBinding& b, const std::vector<std::string>& classes);
    // The lDAPDisplayName of the class or attribute each OID names, by the
    // OID; an OID the schema lacks is left out (and asked again next time).
    // Classes found here also give their superclass.
    std::map<std::string, std::string> names(ADBinding& b, const std::vector<std::string>& oids);
    // Whether the attribute has a binary syntax: the forest's binary
    // attributes are read once, for the first name asked.
    bool isBinary(ADBinding& b, const std::string& name);

    struct Data;
    explicit ForestSchema(std::string schemaNC);

private:
    const std::string schemaNC_;
    std::shared_ptr<Data> d_;
};
using ForestSchemaPtr = std::shared_ptr<ForestSchema>;

// The schema of the forest behind b, known by the objectGUID of its schema
// naming context: one base read for each binding object, the first time it
// needs the schema, remembered while it lives (a binding no shared pointer
// holds is read each time). A failed read throws.
ForestSchemaPtr SchemaOf(const std::shared_ptr<ADBinding>& b);
ForestSchemaPtr SchemaOf(ADBinding& b);

// True for a well-known binary attribute, and for an attribute of a binary
// syntax (octet string, SID, security descriptor) in the schema of the
// binding's forest. Without a binding only the well-known names count.
// Options (";binary") are ignored.
bool IsBinaryAttribute(const MyBindingPtr& binding, const std::string& name);

// SchemaOf(b)->forms(b, name), SchemaOf(b)->superclasses(b, classes).
const vorn::SyntaxForms& FormsOf(ADBinding& b, const std::string& name);
std::set<std::string> SuperclassesOf(ADBinding& b, const std::vector<std::string>& classes);

// Forgets every forest's schema read so far, and which binding is of which
// forest.
void ForgetSchemaSyntaxes();
