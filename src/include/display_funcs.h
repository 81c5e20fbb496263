// One-line displays of the current objects, shared by the list commands and
// show. Each prints its own line, newline included, to standard output.
#pragma once

#include "selection_fwd.h"
#include "tcl/cpptcl.h"

#include <memory>
#include <string>

class Command;
class QMRight;

// The show command: every current selection, or the kind the word names.
void Show(const Tcl::object& args);

void DisplayZUser(std::shared_ptr<NssZoneUser> user, bool pending, bool upn);
void DisplayLocalUser(std::shared_ptr<NssLocalUser> user);
void DisplayAssignment(std::shared_ptr<Assignment>& assignment, bool upn);
void DisplayZGroup(std::shared_ptr<NssGroup>& group, bool pending);
void DisplayLocalGroup(std::shared_ptr<NssGroup>& group);
void DisplayPamApp(std::shared_ptr<PamApp>& app);
void DisplayCmd(std::shared_ptr<Command> cmd);
// " name(value)", nothing when the value is empty; no line end.
void DisplayCmdAttr(const std::string& name, const std::string& value);
// A command right through DisplayCmd, a PAM right through DisplayPamApp;
// nothing for a right of another kind.
void DisplayRight(std::shared_ptr<QMRight> right);
void DisplayRole(std::shared_ptr<QMRole>& role);
void DisplayComputer(std::shared_ptr<ZoneComputer>& computer);
// " key(value)" of one property, "-" when absent; no line end.
void DisplayComputerProperty(std::shared_ptr<ZoneComputer>& computer, const std::string& key);
