// Writes whose answer came too late or was lost with its connection. The
// server may have performed such a write all the same, so it is never sent
// again and never taken for a refusal: what the directory holds, read on a
// new connection to the same server, tells whether it took effect.
#pragma once

#include "zel/adobject.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

#include <functional>
#include <string>
#include <vector>

enum class WriteVerdict { Applied, NotApplied, Unknown };

// The words an outcome-unknown error always ends with.
inline const std::string MAYBE_APPLIED = "; it may have been applied";

// Runs write. Answered, it returns false (the binding has applied the
// write's effects to the object handle). A late or lost answer
// (UnansweredWriteException) is judged: Applied returns true, and the caller
// applies the effects itself; NotApplied throws WriteNotSeenException with
// the time-out's (or the lost connection's) code and text; Unknown, or a
// judge that cannot read, throws OutcomeUnknownException, its text ending
// "; it may have been applied". Only a write that never went out (the
// binding's writesSent() unchanged) is sent once more, on a new connection;
// one that got an answer, whatever it was, never is.
bool CheckedWrite(ADBinding& b, const std::function<void()>& write, const std::function<WriteVerdict()>& judge);

// The outcome-unknown error of a write that e left unanswered: its code, its
// text (and then, when given, what became of a repeat: "(sent once more:
// <error>)", or "(tried once more: <error>)" when it never went out)
// followed by "; it may have been applied".
[[noreturn]] void ThrowMaybeApplied(const LDAPException& e, const std::string& repeat = "", bool repeatSent = true);

// The object at dn as the directory holds it now, past every cache; null
// when there is none. Like every read of a verdict, a read answered late or
// cut off is tried once more, on a new connection; a connection that cannot
// be opened again ends it at once (the server is not answering).
vorn::ADObject ReadHeld(ADBinding& b, const std::string& dn, const char** attrs);

// Whether the object at dn holds what an add or update (flags: 0 adds
// values, 1 deletes them, else replaces) sent: every value added is held,
// every value removed gone, each compared as the directory keeps it (text
// exactly, case included; its own spelling only where it has one, as
// measured on the DC). Unknown where what it holds cannot tell: a value it
// rewrites (pwdLastSet -1, userAccountControl bits it computes, as measured
// on the object's class), one it refuses in that spelling, one that may
// match another in letters or spaces the DC folds its own way, an attribute
// read back empty that the caller is not seen to be allowed to read
// (passwords, confidential attributes, a deny entry).
WriteVerdict AddVerdict(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent);
WriteVerdict UpdateVerdict(ADBinding& b, const std::string& dn, const std::vector<LDAPBinding::Sent>& sent,
                           int flags);
// Whether the object with objectGUID guid (null: not known) left oldDn for
// newDn; for a rename, its RDN value must be spelled newName exactly.
WriteVerdict RelocationVerdict(ADBinding& b, const std::string& oldDn, const std::string& newDn,
                               const vorn::Guid& guid, const std::string& newName);
WriteVerdict RemoveVerdict(ADBinding& b, const std::string& dn);
