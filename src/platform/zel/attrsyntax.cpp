#include "zel/attrsyntax.h"

#include "zel/text.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace vorn {

namespace {

const char* const kBinarySyntaxes[] = {"2.5.5.10", "2.5.5.15", "2.5.5.17"};

const char* const kWellKnownBinary[] = {
    "objectSid", "objectGUID", "sIDHistory", "nTSecurityDescriptor", "tokenGroups", "tokenGroupsGlobalAndUniversal",
    "tokenGroupsNoGCAcceptable", "securityIdentifier", "msDS-AllowedToActOnBehalfOfOtherIdentity", "schemaIDGUID",
    "attributeSecurityGUID", "parentGUID", "invocationId", "mS-DS-ConsistencyGuid", "msDS-GenerationId",
    "thumbnailPhoto", "thumbnailLogo", "jpegPhoto", "userCertificate", "cACertificate", "logonHours", "repsFrom",
    "repsTo",
};

} // namespace

bool IsBinarySyntax(const std::string& attributeSyntax)
{
    return std::find(std::begin(kBinarySyntaxes), std::end(kBinarySyntaxes), attributeSyntax) !=
           std::end(kBinarySyntaxes);
}

std::string AttributeTypeName(const std::string& description)
{
    return description.substr(0, description.find(';'));
}

bool IsWellKnownBinaryAttribute(const std::string& name)
{
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (const char* n : kWellKnownBinary)
            s.insert(lower(n));
        return s;
    }();
    return names.count(lower(AttributeTypeName(name))) != 0;
}

std::string BinarySyntaxFilter()
{
    std::string f = "(&(objectClass=attributeSchema)(|";
    for (const char* s : kBinarySyntaxes)
        f += std::string("(attributeSyntax=") + s + ")";
    return f + "))";
}

} // namespace vorn
