// An in-memory directory for the descriptor code: schema objects, extended
// rights and principals, with a record of what was asked.
#pragma once

#include "sddl/sd_directory.h"
#include "zel/vorn_exception.h"

#include <map>
#include <string>
#include <vector>

class FakeSdDirectory : public SdDirectory {
public:
    std::string forest = "DC=example,DC=test";
    bool noBinding = false;
    // dn -> attribute -> first value
    std::map<std::string, std::map<std::string, std::string>> objects;
    // (base, filter) -> cn of the first match
    std::map<std::pair<std::string, std::string>, std::string> searches;
    std::map<std::string, SdPrincipal> bySid;  // S-1-... text
    std::map<std::string, SdPrincipal> byName; // principal name
    vorn::SID domain{std::string("S-1-5-21-1-2-3")};

    std::vector<std::string> fetched;
    std::vector<std::string> filters;
    std::vector<std::string> loaded;

    std::string schemaForestDN() override
    {
        if (noBinding)
            THROW_BAD_DATA(0, "Need at least one binding to perform schema lookup");
        return forest;
    }
    std::string fetchValue(const std::string& dn, const std::string& attr) override
    {
        schemaForestDN();
        fetched.push_back(dn);
        auto o = objects.find(dn);
        if (o == objects.end())
            throw LDAPException(32, "No such object", __FILE__, __LINE__);
        auto a = o->second.find(attr);
        return a == o->second.end() ? std::string() : a->second;
    }
    std::optional<std::string> searchFirstValue(const std::string& base, const std::string& filter,
                                                const std::string&) override
    {
        schemaForestDN();
        filters.push_back(filter);
        auto s = searches.find({base, filter});
        if (s == searches.end())
            return std::nullopt;
        return s->second;
    }
    SdPrincipal principalBySid(const vorn::SID& sid) override
    {
        auto p = bySid.find(sid.toMSString());
        if (p == bySid.end())
            THROW_NOT_FOUND(0, "Principal not found: %s", sid.toMSString().c_str());
        return p->second;
    }
    SdPrincipal principalByName(const std::string& name) override
    {
        auto p = byName.find(name);
        if (p == byName.end())
            THROW_NOT_FOUND(0, "Principal not found: %s", name.c_str());
        return p->second;
    }
    vorn::SID domainSidForDN(const std::string&) override { return domain; }
    void loadAttributeValues(vorn::ADObject&, const std::string& attr) override { loaded.push_back(attr); }

    // A schema object named cn whose schemaIDGUID holds these 16 bytes.
    void addSchema(const std::string& cn, const std::string& guidBytes)
    {
        objects["cn=" + cn + ",cn=schema,cn=configuration," + forest]["schemaIDGUID"] = guidBytes;
    }
};

// Installs a fake for the life of a test and puts the live directory back.
struct FakeDirectoryScope {
    std::shared_ptr<FakeSdDirectory> dir = std::make_shared<FakeSdDirectory>();
    FakeDirectoryScope() { SetSdDirectory(dir); }
    ~FakeDirectoryScope() { SetSdDirectory(nullptr); }
    FakeSdDirectory* operator->() { return dir.get(); }
};
