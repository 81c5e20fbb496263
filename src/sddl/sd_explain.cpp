// Schema names and the explanation of descriptors in words.
#include "sddl/sd_directory.h"
#include "sddl/sd_object.h"
#include "sddl/sid_alias.h"
#include "zel/dn.h"
#include "zel/vorn_exception.h"

namespace {

std::string schemaBase(const std::string& forestDN)
{
    return "cn=schema,cn=configuration," + forestDN;
}

// schemaIDGUID arrives as its 16 bytes; a hex rendering is read as well.
vorn::Guid guidFromValue(const std::string& v)
{
    // Length alone decides the form: exactly 16 characters are taken as binary, anything else goes
    // to the hex parser.
    if (v.size() == 16)
        return vorn::Guid(reinterpret_cast<const unsigned char*>(v.data()));
    vorn::Guid g;
    g.fromHexValue(v);
    return g;
}

// Appends the text of each table row that shares a bit with the value, in table order and not in
// bit order. Every text brings its own comma, so rows X = 1 and Y = 2 with bits 3 give "X,Y,".
// Bits without a row leave no trace in the output.
void appendCodes(std::string& out, uint32_t bits, const AceCodeRow* table, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (bits & table[i].value) {
            out += table[i].text;
            out += ",";
        }
}

} // namespace

std::string SchemaStringToGuid(const std::string& cn)
{
    auto dir = GetSdDirectory();
    // "Container" becomes cn=Container,cn=schema,cn=configuration, followed by the forest DN.
    // Escaping keeps a comma within the name from starting a new DN component.
    const std::string dn = "cn=" + vorn::DN::escape(cn) + "," + schemaBase(dir->schemaForestDN());
    const std::string value = dir->fetchValue(dn, "schemaIDGUID");
    vorn::Guid g;
    // An empty value leaves the GUID null, so a missing attribute ends in the same error as a null
    // GUID.
    if (!value.empty())
        g = guidFromValue(value);
    // Never hand out the zero GUID: an ACE with it would name nothing.
    if (g.isNull())
        THROW_NOT_FOUND(0, "Schema object not found: %s", cn.c_str());
    return g.toRealMSString();
}

// Falls back to the GUID's own text when the search matches nothing, so an unknown GUID still
// shows up in an explanation. The filter uses the escaped form because schemaIDGUID is stored as
// bytes.
std::string SchemaGuidToName(const vorn::Guid& guid)
{
    std::string result = guid.toRealMSString();
    auto dir = GetSdDirectory();
    const std::string forest = dir->schemaForestDN();
    auto cn = dir->searchFirstValue(schemaBase(forest), "(schemaIDGUID=" + guid.toEscapedString() + ")", "cn");
    if (cn)
        result = *cn;
    return result;
}

std::string ObjectTypeName(const vorn::Guid& guid)
{
    const std::string text = guid.toRealMSString();
    auto dir = GetSdDirectory();
    const std::string forest = dir->schemaForestDN();
    // An object GUID in an ACE may name an extended right as well as a schema class or attribute,
    // so the rights container is tried first and the schema second. Here the GUID is compared as
    // plain text, since rightsGuid is a string attribute.
    auto cn = dir->searchFirstValue("cn=extended-rights,cn=configuration," + forest, "(rightsGuid=" + text + ")",
                                    "cn");
    if (cn)
        return *cn;
    return SchemaGuidToName(guid);
}

// Writes one line for each entry with six columns: type, flags, rights, object type, inherited
// object type and trustee. The separators are written even around empty columns, so positions stay
// fixed.
std::string ExplainAces(const vorn::ACEList& list, const vorn::SID& domainSid)
{
    std::string out;
    for (const vorn::ACEntry& e : list) {
        out += " ";
        // The type is one whole value, so it is matched by equality and the first row wins, while
        // flags and rights are tested bit by bit. A type without a row leaves the column empty.
        for (uint32_t i = 0; i < gAceTypesCount; ++i)
            if (gAceTypes[i].value == e.getType()) {
                out += gAceTypes[i].text;
                break;
            }
        out += " | ";
        appendCodes(out, e.getFlags(), gAceFlags, gAceFlagsCount);
        out += " | ";
        appendCodes(out, e.getMask(), gAceRights, gAceRightsCount);
        out += " | ";
        // A null GUID means the entry is not limited to an object type; the column stays empty and
        // no directory search is made.
        if (!e.getObjGuid().isNull())
            out += ObjectTypeName(e.getObjGuid());
        out += " | ";
        if (!e.getInhObjGuid().isNull())
            out += SchemaGuidToName(e.getInhObjGuid());
        out += " | ";
        out += SidToString(e.getSID(), true, domainSid);
        out += "\n";
    }
    return out;
}

std::string ExplainSD(vorn::SDPtr& sd)
{
    const vorn::SID& dom = sd->domainSid();
    std::string out;
    if (!sd->owner().isNull())
        out += "Owner: " + SidToString(sd->owner(), true, dom) + "\n";
    if (!sd->group().isNull())
        out += "Group: " + SidToString(sd->group(), true, dom) + "\n";
    vorn::ACList* d = sd->dacl();
    // A DACL without entries prints nothing, not even its heading or its control bits.
    if (d->count() != 0) {
        const unsigned short control = sd->getType();
        out += "Dacl: ";
        if (control & vorn::SD_DACL_PROTECTED)
            out += "protected (no inheritance),";
        if (control & vorn::SD_DACL_AUTO_INHERITED)
            out += "inherit supported,";
        if (control & vorn::SD_DACL_AUTO_INHERIT_REQ)
            out += "AR";
        out += "\n";
        // The lists follow the canonical order of a DACL: direct entries before inherited ones,
        // and denials before grants within each group.
        out += ExplainAces(d->getDirectDenyList(), dom);
        out += ExplainAces(d->getDirectAllowList(), dom);
        out += ExplainAces(d->getInheritedDenyList(), dom);
        out += ExplainAces(d->getInheritedAllowList(), dom);
    }
    return out;
}
