// The authorization objects of a zone's store: roles, rights, restricted
// environments and role assignments.
#pragma once

#include <string>

class QMRole {
public:
    virtual ~QMRole() = default;
};

class QMRight {
public:
    virtual ~QMRight() = default;
};

class PamApp : public QMRight {
public:
    std::string getApp() const;
};

// The command rights: privileged QM commands and restricted-shell commands.
class Command : public QMRight {};
class QMCommand : public Command {};
class RestrictCommand : public Command {};

class RSEnv {
public:
    virtual ~RSEnv() = default;
    std::string getName() const;
};

class Assignment {
public:
    virtual ~Assignment() = default;
};
