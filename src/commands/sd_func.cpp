// The security descriptor commands: each parses SDDL text, applies one edit
// and gives the descriptor back as SDDL text. Nothing here reads or writes a
// directory object.
#include "obj_funcs.h"

#include "sddl/sd_object.h"
#include "sddl/sddl.h"
#include "zel/netbuf.h"
#include "zel/secdesc.h"

#include <cstdio>

void ExplainSecDesc(const std::string& sddl)
{
    auto sd = ParseSddl(sddl);
    // A descriptor that cannot be encoded could never be written; refuse it
    // before printing anything.
    vorn::NetBuf buf;
    sd->encode(buf);
    std::string text = ExplainSD(sd);
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

std::string AddAce(const std::string& sddl, const std::string& ace)
{
    auto sd = ParseSddl(sddl);
    AddAceToSD(sd, ace);
    return SDToString(sd);
}

std::string RemoveAce(const std::string& sddl, const std::string& ace)
{
    auto sd = ParseSddl(sddl);
    RemoveAceFromSD(sd, ace);
    return SDToString(sd);
}

std::string SetOwner(const std::string& sddl, const std::string& sid)
{
    auto sd = ParseSddl(sddl);
    SetOwnerInSD(sd, sid);
    return SDToString(sd);
}

std::string SetGroup(const std::string& sddl, const std::string& sid)
{
    auto sd = ParseSddl(sddl);
    SetGroupInSD(sd, sid);
    return SDToString(sd);
}

std::string SetDacl(const std::string& sddl, const std::string& dacl)
{
    auto sd = ParseSddl(sddl);
    SetDaclInSD(sd, dacl);
    return SDToString(sd);
}
