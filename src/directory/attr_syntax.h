// Whether an attribute's values are bytes or text, by the syntax the
// forest's schema gives it.
#pragma once

#include "directory/mybinding.h"
#include "zel/attrsyntax.h"

#include <string>

// True for a well-known binary attribute, and for an attribute of a binary
// syntax (octet string, SID, security descriptor) in the schema of the
// binding's forest. A forest's binary attributes are read once, for the
// first name that is not well known, and kept for the life of the process;
// a failed read throws and is tried again next time. Without a binding
// only the well-known names count. Options (";binary") are ignored.
bool IsBinaryAttribute(const MyBindingPtr& binding, const std::string& name);

// How the directory behind b compares values of the attribute: known
// names at once, else its attributeSyntax in the schema, read once per
// forest and name (an attribute the schema lacks compares exactly). A failed
// read throws.
vorn::ValueMatching MatchingOf(ADBinding& b, const std::string& name);

// Forgets every forest's schema read so far.
void ForgetSchemaSyntaxes();
