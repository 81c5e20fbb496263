// Descriptors on directory objects, schema names of GUIDs, and the
// explanation of a descriptor in words.
#pragma once

#include "zel/guid.h"
#include "zel/secdesc.h"

#include <string>

namespace vorn {
class ADObject;
}

// The descriptor decoded from the object's nTSecurityDescriptor value
// (vorn::NotFoundException "Security Descriptor not present" without one).
vorn::SDPtr GetSD(vorn::ADObject& obj);
// Moves placeholder-domain SIDs into the object's domain, encodes the
// descriptor and stores it as the object's nTSecurityDescriptor value, in
// memory only.
void SetSD(vorn::ADObject& obj, vorn::SDPtr sd);

// The GUID text of the schema object with that common name; a name without
// a schema object is an error.
std::string SchemaStringToGuid(const std::string& cn);
// The common name of the schema object with that GUID, or the GUID's text.
std::string SchemaGuidToName(const vorn::Guid& guid);
// The name of an ACE's object type: an extended right, else a schema
// object, else the GUID's text.
std::string ObjectTypeName(const vorn::Guid& guid);

std::string ExplainSD(vorn::SDPtr& sd);
std::string ExplainAces(const vorn::ACEList& list, const vorn::SID& domainSid = vorn::SID());
