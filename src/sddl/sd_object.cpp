// Descriptors stored on directory objects.
#include "sddl/sd_directory.h"
#include "sddl/sd_object.h"
#include "sddl/sid_alias.h"
#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <exception>

namespace {
// Read under the library name, written under the attribute name (the same text).
const char* const kReadAttr = AD_NT_SECDESC;
const char* const kSecDescAttr = "nTSecurityDescriptor";
}

vorn::SDPtr GetSD(vorn::ADObject& obj)
{
    auto dir = GetSdDirectory();
    vorn::SDPtr sd = std::make_shared<vorn::SecurityDescriptor>();
    dir->loadAttributeValues(obj, kReadAttr);
    if (!obj.attributeExists(kReadAttr, true))
        THROW_NOT_FOUND(0, "Security Descriptor not present");
    const std::string value = obj[kReadAttr].getValues().front();
    sd->decode(value);
    sd->setDacl(sd->dacl());
    // The object's domain decides which SIDs may be written as
    // domain-relative aliases; without a binding for it none are.
    try {
        sd->setDomainSid(dir->domainSidForDN(obj.dn()));
    } catch (const std::exception&) {
    }
    return sd;
}

void SetSD(vorn::ADObject& obj, vorn::SDPtr sd)
{
    const vorn::SID domainSid = GetSdDirectory()->domainSidForDN(obj.dn());
    FixSD(sd, domainSid);
    sd->setDomainSid(domainSid);
    vorn::NetBuf buf;
    sd->encode(buf);
    obj[kSecDescAttr] = buf.toString();
}
