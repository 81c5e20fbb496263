// The one-line form of a zone computer, shared by list_zone_computers and
// show.
#include "display_funcs.h"

#include "commands/field_rules.h"
#include "mlk_user.h"

#include <cstdio>
#include <string>

namespace {

void Print(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

} // namespace

void DisplayComputerProperty(std::shared_ptr<ZoneComputer>& computer, const std::string& key)
{
    // find is used because operator[] would add the missing key to the computer's keywords. A
    // missing key shows as "-", a key with an empty value as "()".
    auto it = computer->keywords.find(key);
    Print(" " + key + "(" + (it == computer->keywords.end() ? std::string(UNSET_VALUE) : it->second) + ")");
}

// With cpus 4 and no agentVersion the line reads "name: cpus(4) agentVersion(-): dnsName". The
// pieces stay buffered until the one flush at the end.
void DisplayComputer(std::shared_ptr<ZoneComputer>& computer)
{
    Print(computer->name + ":");
    DisplayComputerProperty(computer, "cpus");
    DisplayComputerProperty(computer, "agentVersion");
    Print(": " + computer->dnsName + "\n");
    fflush(stdout);
}
