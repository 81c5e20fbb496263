// The one-line form of a zone computer, shared by list_zone_computers and
// show.
#include "display_funcs.h"

#include "commands/field_rules.h"
#include "mlk_user.h"

#include <cstdio>
#include <string>

namespace {

// " key(value)", "-" for a property the computer does not have.
std::string ComputerProperty(const ZoneComputer& computer, const std::string& key)
{
    auto it = computer.keywords.find(key);
    return " " + key + "(" + (it == computer.keywords.end() ? std::string(UNSET_VALUE) : it->second) + ")";
}

} // namespace

void DisplayComputerProperty(std::shared_ptr<ZoneComputer>& computer, const std::string& key)
{
    const std::string text = ComputerProperty(*computer, key);
    fwrite(text.data(), 1, text.size(), stdout);
}

void DisplayComputer(std::shared_ptr<ZoneComputer>& computer)
{
    const std::string line = computer->name + ":" + ComputerProperty(*computer, "cpus") +
                             ComputerProperty(*computer, "agentVersion") + ": " + computer->dnsName + "\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}
