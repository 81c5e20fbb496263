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

ValueMatching MatchingOfSyntax(const std::string& syntax)
{
    if (syntax == "2.5.5.15")
        return ValueMatching::Descriptor;
    if (syntax == "2.5.5.9" || syntax == "2.5.5.16")
        return ValueMatching::Integer;
    // OID, DN, case-ignore, boolean, Unicode, presentation address, DN with
    // string or binary: the server's own matching ignores case.
    static const char* const folded[] = {"2.5.5.1", "2.5.5.2", "2.5.5.4", "2.5.5.7",
                                         "2.5.5.8", "2.5.5.12", "2.5.5.13", "2.5.5.14"};
    if (std::find(std::begin(folded), std::end(folded), syntax) != std::end(folded))
        return ValueMatching::CaseIgnore;
    return ValueMatching::Exact;
}

bool WellKnownMatching(const std::string& name, ValueMatching& out)
{
    const std::string n = lower(AttributeTypeName(name));
    if (n == "ntsecuritydescriptor")
        out = ValueMatching::Descriptor;
    else if (n == "objectclass" || n == "objectcategory" || n == "distinguishedname")
        out = ValueMatching::CaseIgnore;
    else if (IsWellKnownBinaryAttribute(n))
        out = ValueMatching::Exact;
    else
        return false;
    return true;
}

std::string BinarySyntaxFilter()
{
    std::string f = "(&(objectClass=attributeSchema)(|";
    for (const char* s : kBinarySyntaxes)
        f += std::string("(attributeSyntax=") + s + ")";
    return f + "))";
}

} // namespace vorn
