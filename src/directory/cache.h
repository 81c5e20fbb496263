// The per-interpreter object cache: directory objects read before, by DN,
// SID or user name, each under the attribute list it was read with. Off until
// the cache command chooses a form (memory or an SQLite file) and enables it.
#pragma once

#include "zel/adobject.h"
#include "zel/adobjectlist.h"

#include <map>
#include <memory>
#include <string>

namespace Sqlite {
class DB;
class Statement;
}

// ":" and the Adler-32 of the names, joined by "," (so {cn sn} and {c nsn}
// differ); ":0" for a null list (all attributes).
std::string ComputeAttrHash(const char** attrs);
unsigned adler32(const unsigned char* bytes, size_t length);

class Cache {
public:
    // The schema of the file form.
    static const char* const SCHEMA;

    Cache();
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    void enable(bool on) { enabledFlag = on; }
    bool enabled() const { return enabledFlag; }
    void memory();
    bool opened() const { return openedFlag; }
    bool isMemory() const { return memoryFlag; }
    void trace(bool on) { traceFlag = on; }
    // The file form at path; keep reuses the rows of an existing cache file.
    // A path that holds anything but a cache database, or a file (the
    // database, its journal) that another local user could have written,
    // is refused, untouched.
    void open(const std::string& path, bool keep);
    void clear();

    vorn::ADObjectList search(const std::string& filter, const std::string& base, const char** attrs);

    // gc: the entry of a global-catalog read, kept apart from domain reads.
    vorn::ADObject lookupDN(const std::string& dn, const char** attrs, const std::string& suffix, bool gc = false);
    vorn::ADObject lookupSid(const vorn::SID& sid, const char** attrs, bool gc = false);
    vorn::ADObject lookupUser(const std::string& name, const char** attrs, bool gc = false);

    void cacheObject(const vorn::ADObject& obj, const char** attrs, const std::string& suffix, bool gc = false);
    void cacheList(const vorn::ADObjectList& list, const char** attrs, bool gc = false);

    // Forgets every entry of one DN.
    void remove(const std::string& dn);
    // Forgets every entry of a DN and of everything below it.
    void removeSubtree(const std::string& dn);

    // Number of objects held in memory (DN entries), for tests.
    size_t memoryEntries() const;

private:
    struct Keys {
        std::string dn, guid, sid, name;
    };
    Keys keysOf(const vorn::ADObject& obj, const std::string& hash, const std::string& suffix, bool gc) const;
    vorn::ADObject lookup(const std::string& key, int slot, const char* sql, const std::string& what);
    void eraseSecondary(const std::string& key);
    void eraseDNEntry(const std::string& key);
    void removeWhere(const std::string& dn, bool subtree);
    std::shared_ptr<Sqlite::Statement> getStatement(int slot, const char* sql);
    void tracef(const char* fmt, const std::string& arg) const;

    std::shared_ptr<Sqlite::DB> db;
    bool enabledFlag = false;
    bool memoryFlag = false;
    bool openedFlag = false;
    bool traceFlag = false;
    std::map<std::string, vorn::ADObject> objects;
    // The secondary keys filed with each DN key, to drop them together.
    std::map<std::string, Keys> dnKeys;
    std::shared_ptr<Sqlite::Statement> statements[6];
};
