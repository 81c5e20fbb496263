/*
 * Shared helpers that read directory objects, take DNs apart and protect objects in memory. Exists
 * fetches the whole object and turns only an IsAbsence failure into false. ObjectRestore brackets
 * a write: construct it before changing the object and call keep() once the write has succeeded,
 * or its destructor puts the old contents back.
 */
#include "authz/qm_internal.h"

#include "directory/ldap_lookup.h"
#include "zel/dn.h"
#include "zel/text.h"

#include <iostream>

namespace qm {

uint32_t RightType(const vorn::ADObject& obj)
{
    return static_cast<uint32_t>(obj.getInt(AZ_OPERATION_ID, 0)) & OP_TYPE_MASK;
}

std::vector<std::string> AllValues(MyBinding& binding, vorn::ADObject& obj, const char* attr)
{
    if (obj[attr].truncated())
        binding.getAttributeValues(obj, attr);
    return obj[attr].getValues();
}

vorn::ADObject ReadAll(MyBinding& binding, const std::string& dn) { return binding.fetch(dn, nullptr, AD_ALL_OBJECTS); }

void ReadBack(MyBinding& binding, vorn::ADObject& obj) { ReadBackInto(binding, obj.dn(), obj); }

bool Exists(MyBinding& binding, const std::string& dn)
{
    try {
        ReadAll(binding, dn);
        return true;
    } catch (const std::exception& e) {
        if (!IsAbsence(e))
            throw;
        return false;
    }
}

bool Absent(const std::exception& e) { return IsAbsence(e); }

void WarnUnreadable(const std::string& what, const std::string& dn, const std::string& owner,
                    const std::exception& e)
{
    std::cerr << "Warning: cannot read " << what << " " << dn << " of " << owner << ": " << e.what() << std::endl;
}

// obj_ is another handle on the caller's contents while saved_ is a clone, so assigning through
// obj_ later changes what the caller sees.
ObjectRestore::ObjectRestore(vorn::ADObject& obj) : obj_(obj), saved_(obj.clone()) {}

ObjectRestore::~ObjectRestore()
{
    if (kept_)
        return;
    try {
        *obj_.isValid() = *saved_.isValid();
    } catch (const std::exception&) {
        // an empty handle has nothing to put back
    }
}

std::string ChildDN(const std::string& parentDn, const std::string& cn) { return vorn::DN::childDN(parentDn, cn, "CN"); }

bool SameDN(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// With levels 2, CN=a,CN=b,CN=c,DC=x becomes CN=c,DC=x and yields c; an empty DN yields "".
std::string CnAbove(const std::string& dn, int levels)
{
    std::string d = dn;
    for (int i = 0; i < levels; ++i)
        d = vorn::DN::parent(d);
    return d.empty() ? std::string() : vorn::DN::cnFromDn(d);
}

std::string DropPrefix(const std::string& text, size_t n) { return text.size() > n ? text.substr(n) : std::string(); }

} // namespace qm
