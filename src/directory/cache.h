// The per-interpreter object cache: directory objects read before, by DN,
// SID or user name, each under the attribute list it was read with. Off until
// the cache command chooses a form (memory or an SQLite file) and enables it.
#pragma once

#include "zel/adobject.h"
#include "zel/adobjectlist.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

    // Switched off, entries still waiting are written to the file.
    void enable(bool on);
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

    // The file form writes what it stores a batch at a time: entries wait
    // in the process (its own look-ups find them) until a batch is full, a
    // second has passed, the cache is switched off, cleared or destroyed,
    // or the process exits. A batch leaves out what was read before
    // another process removed entries (a write of the directory), so that
    // no object that process changed is filed as it was before. flush
    // writes the waiting entries now.
    void flush();
    // At the process's exit: the waiting entries written, the file closed.
    void closeForExit() noexcept;

private:
    struct Keys {
        std::string dn, guid, sid, name;
    };
    // An entry of the file form not written yet, with the file's removal
    // count when it was stored.
    struct Pending {
        std::string bytes;
        Keys keys;
        long long removals;
    };
    Keys keysOf(const vorn::ADObject& obj, const std::string& hash, const std::string& suffix, bool gc) const;
    vorn::ADObject lookup(const std::string& key, int slot, const char* sql, const std::string& what);
    vorn::ADObject fromBytes(const std::string& bytes) const;
    void eraseSecondary(const std::string& key);
    void eraseDNEntry(const std::string& key);
    void removeWhere(const std::string& dn, bool subtree);
    long long removalCount();
    void forgetPending(const std::string& dn, bool subtree);
    void flushQuietly() noexcept;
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
    std::shared_ptr<Sqlite::Statement> statements[7];
    std::vector<Pending> pending;
    // The DN, SID and name keys of the waiting entries, to their place.
    std::map<std::string, size_t> pendingKeys;
    std::chrono::steady_clock::time_point pendingSince;
    // The DN, SID or name key the file's last look-up missed, and the
    // removal count that look-up read; empty after anything else.
    std::string missedKey;
    long long missedRemovals = 0;
};
