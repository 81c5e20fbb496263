// Helpers of the profile scenarios that run both on the in-memory directory
// and on the test DC: where a scenario runs, raw reads of what the
// directory holds, and names that stay unique while DC tests run side by
// side.
#pragma once

#include "dc_fixture.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "fake_directory.h"
#include "test_support.h"
#include "zel/constants.h"
#include "zone_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

using V = std::vector<std::string>;

// Where a scenario runs: a binding of a domain "example.test" and the DN
// below which it adds its zones and accounts.
struct Where {
    MyBindingPtr binding;
    std::string base;
};

// The object as the directory holds it; a null object when there is none.
inline vorn::ADObject Read(const Where& w, const std::string& dn)
{
    try {
        return w.binding->fetch(dn, nullptr, AD_ALL_OBJECTS);
    } catch (const std::exception& e) {
        if (!IsAbsence(e))
            throw;
    }
    return vorn::ADObject();
}

// The attribute's values, sorted; none when it is absent.
inline V Values(const vorn::ADObject& o, const std::string& attr)
{
    V v = o.attributeExists(attr, true) ? o[attr].getValues() : V();
    std::sort(v.begin(), v.end());
    return v;
}

inline V Sorted(V v)
{
    std::sort(v.begin(), v.end());
    return v;
}

inline bool Has(const V& values, const std::string& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Account names are unique in the whole domain, and DC tests run side by side.
inline std::string Unique(const std::string& prefix)
{
    static int n = 0;
    return prefix + std::to_string(getpid()) + "x" + std::to_string(++n);
}

// A zone of the kind below the scenario's base, opened; named name, else
// uniquely. A computer zone lies below a tree zone of its schema.
inline std::shared_ptr<TestZone> NewZone(const Where& w, const std::string& kind, ZoneLayout* layout = nullptr,
                                         const std::string& name = "")
{
    ZoneLayout l = addZoneBelow(*w.binding, zoneKind(kind), w.base, name.empty() ? Unique("z") : name);
    if (layout)
        *layout = l;
    return openTestZone(w.binding, l.dn);
}

// The two places a scenario runs: the in-memory directory, zones and
// accounts directly below its domain object, and the test DC, below the
// test's scratch OU with the object cache off.
class FakeScenario : public ::testing::Test, public FakeShell {
protected:
    void SetUp() override { w = {d.binding, d.dir->domainDN()}; }
    Where w;
};

class DcScenario : public DcTest {
protected:
    DcScenario() { uncached = true; }
    void SetUp() override
    {
        DcTest::SetUp();
        if (IsSkipped())
            return;
        w = {binding, scratch};
    }
    Where w;
};

// TEST_F(Fake, Scenario) and TEST_F(Dc, Scenario), each running
// Scenario(w); the fixtures derive from FakeScenario and DcScenario.
#define SCENARIO_ON_BOTH(Fake, Dc, Scenario)                                                                       \
    TEST_F(Fake, Scenario) { Scenario(w); }                                                                        \
    TEST_F(Dc, Scenario) { Scenario(w); }
