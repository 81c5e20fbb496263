// Whether an attribute's values are bytes or text, by the syntax the
// forest's schema gives it.
#pragma once

#include "directory/mybinding.h"
#include "zel/attrsyntax.h"

#include <set>
#include <string>
#include <vector>

// True for a well-known binary attribute, and for an attribute of a binary
// syntax (octet string, SID, security descriptor) in the schema of the
// binding's forest. A forest's binary attributes are read once, for the
// first name that is not well known, and kept for the life of the process;
// a failed read throws and is tried again next time. Without a binding
// only the well-known names count. Options (";binary") are ignored.
bool IsBinaryAttribute(const MyBindingPtr& binding, const std::string& name);

// How the directory behind b keeps and compares values of the attribute:
// known names at once, else by its attributeSyntax in the schema, read once
// per forest and name. An attribute the schema lacks compares exactly and is
// looked up again next time. A failed read throws.
vorn::ValueMatching MatchingOf(ADBinding& b, const std::string& name);

// Every superclass of the classes named (lower case, transitively, top
// included), from the classSchema objects of b's forest, each read once per
// forest. A class the schema lacks gives none. A failed read throws.
std::set<std::string> SuperclassesOf(ADBinding& b, const std::vector<std::string>& classes);

// Forgets every forest's schema read so far.
void ForgetSchemaSyntaxes();
