// Authorization stores on the test DC: a zone of the scratch OU with its
// store, and the reads the store tests check the directory with.
#pragma once

#include "authz/qm.h"
#include "dc_fixture.h"
#include "directory/binding_create.h"
#include "directory/ldap_lookup.h"
#include "sddl/sd_object.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/samparser.h"
#include "zel/vorn_exception.h"
#include "zone_fixtures.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QMDcTest : public DcTest {
public:
    // CN=<name> below the scratch OU, or below under.
    std::string dnOf(const std::string& name, const std::string& under = "") const
    {
        return "CN=" + name + "," + (under.empty() ? scratch : under);
    }
    // A zone of the kind below the scratch OU, read back.
    vorn::ADObject zone(const char* kind, const std::string& name = "z")
    {
        const std::string dn = dnOf(name);
        addZone(*binding, zoneKind(kind), dn);
        return read(dn);
    }
    // A zone with a new store of the generation (classic zones 1, tree
    // zones 2), delegated as a zone creation does.
    QMStorePtr store(int version, const std::string& name = "z")
    {
        return QMStore::Create(binding, zone(version == 1 ? "classic-dynamic" : "tree-rfc", name), version, false);
    }

    // The cns of the objects directly below dn.
    std::set<std::string> childNames(const std::string& dn)
    {
        std::set<std::string> out;
        for (const vorn::ADObject& o : binding->children(vorn::ADObject(dn), nullptr))
            out.insert(vorn::DN::cnFromDn(o.dn()));
        return out;
    }
    // Accounts of the scratch OU; a group is a security group.
    std::string addUser(const std::string& name)
    {
        vorn::ADObject o("CN=" + name + "," + scratch);
        o["objectClass"] = "user";
        o["sAMAccountName"] = name;
        binding->add(o);
        return o.dn();
    }
    std::string addGroup(const std::string& name)
    {
        vorn::ADObject o("CN=" + name + "," + scratch);
        o["objectClass"] = "group";
        o["sAMAccountName"] = name;
        o["groupType"] = "-2147483646";
        binding->add(o);
        return o.dn();
    }
    std::string sidOf(const std::string& dn) { return read(dn).sid().toMSString(); }
    std::string nameOf(const std::string& dn) { return vorn::DN::cnFromDn(dn) + "@" + domain; }

    // The descriptor as stored, owner and group included.
    vorn::SDPtr descriptor(const std::string& dn)
    {
        vorn::setSDFlag(binding->getBinding(), true);
        const char* attrs[] = {AD_NT_SECDESC, nullptr};
        vorn::ADObject o = binding->fetch(dn, attrs, AD_ALL_OBJECTS);
        return GetSD(o);
    }
    // Direct entries of the DACL whose trustee is sid.
    int entriesFor(const std::string& dn, const std::string& sid)
    {
        int n = 0;
        vorn::SDPtr sd = descriptor(dn);
        for (const vorn::ACEntry& e : sd->dacl()->getDirectAllowList())
            n += e.getSID().toMSString() == sid;
        return n;
    }
};

// A span of wall-clock seconds that a change time written meanwhile lies in.
struct TimeWindow {
    int64_t from = time(nullptr);
    int64_t to = 0;
    void close() { to = time(nullptr); }
    bool holds(int64_t t) const { return t >= from && t <= to; }
};
