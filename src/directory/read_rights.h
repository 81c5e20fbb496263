// Whether the caller can read an attribute of an object, as far as the
// object's DACL shows it. The DC answers a read of an attribute the caller
// may not read (a deny entry, a confidential attribute, a password) exactly
// as it answers one of an attribute without values, in filters too ("(!(a=*))"
// matches both on the test DC): only the descriptor tells them apart.
#pragma once

#include "directory/schema_syntax.h"
#include "zel/ldapbinding.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// Attributes the directory never returns to any reader: passwords and
// the like, whatever the rights.
bool IsWriteOnlyAttribute(const std::string& name);

// The rights of the binding's caller on the object at dn, read once (the
// caller's groups from the root DSE, the object's DACL, read with the DACL
// flag alone) when first asked, and again when asked after a failed read.
// canRead is true only when surely readable: an entry allows the caller to
// read every property, the attribute or its property set (and, for a
// confidential attribute, to use the control-access right on it), and no
// deny entry of anyone touches reading it. Anything else, a descriptor the
// caller may not read among it, is false. A failed read throws.
class ReadRights {
public:
    ReadRights(ADBinding& b, std::string dn) : b_(b), dn_(std::move(dn)) {}
    bool canRead(const std::string& name, const AttributeFacts& facts);

private:
    void load();

    ADBinding& b_;
    const std::string dn_;
    bool loaded_ = false;
    std::set<std::string> token_; // the caller's SIDs, as bytes
    struct Entry {
        bool deny;
        unsigned mask;
        std::string trustee; // SID bytes
        bool typed;          // names an object type
        vorn::Guid type;
    };
    std::vector<Entry> entries_; // those that take part in access checks
    bool haveDacl_ = false;
};
