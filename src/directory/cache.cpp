// The object cache in its two forms: an in-memory map of private copies, or
// an SQLite file of serialised objects.
#include "directory/cache.h"

#include "zel/dn.h"
#include "zel/serialize.h"
#include "zel/sqlite_db.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

const char* const Cache::SCHEMA =
    "create table [object] ([id] integer not null primary key,[data] blob not null,[dn] text not null,[sid] "
    "text,[name] text,[guid] text not null);create index idx1 on [object]([dn] asc);create index idx2 on "
    "[object]([sid] asc);create index idx3 on [object]([guid] asc);create index idx4 on [object]([name] asc);";

namespace {

// Files the object unless a row is filed under its DN key already: one
// write, with no look-up of its own before it, and nothing filed by another
// process in between.
const char* const SQL_INSERT = "insert into [object](data,dn,guid,sid,name) select ?1, ?2, ?3, ?4, ?5 where not "
                               "exists (select 1 from [object] where [dn]=?2);";
// Each look-up also reads the key the row is filed under: after a power cut
// (the file is written without syncs) an index may lead to another row. And
// in the same read, the file's removal count, found or not: an object read
// from the directory after a miss is stamped with the count from before that
// read, at no read of its own.
#define CACHE_LOOKUP(column)                                                                                     \
    "select u.user_version,o.[data],o.[" column "] from pragma_user_version u left join [object] o on o.[" column \
    "]=?1;"
const char* const SQL_BY_DN = CACHE_LOOKUP("dn");
const char* const SQL_BY_SID = CACHE_LOOKUP("sid");
const char* const SQL_BY_NAME = CACHE_LOOKUP("name");
#undef CACHE_LOOKUP
const char* const SQL_REMOVE = "delete from [object] where [dn] like ? escape '\\';";
const char* const SQL_REMOVE_TREE = "delete from [object] where [dn] like ? escape '\\' or [dn] like ? escape '\\';";
// How many removals the file has seen, in the database header: an entry read
// before another process's removal is never written after it.
const char* const SQL_REMOVALS = "PRAGMA user_version;";

const char* const GC_MARK = "|gc";

// Entries written in one transaction, at most: far cheaper than one each,
// and never long enough that another process's write waits out its busy
// time-out. Entries wait no longer than AGE to be shared with other
// processes.
const size_t BATCH = 256;
const std::chrono::seconds AGE(1);

// Whether a DN key is one of dn's (lower case), or with subtree one of an
// object below it: the DN part of a key ends at the hash, ":" and digits.
bool dnKeyOf(const std::string& key, const std::string& dn, bool subtree) {
    if (key.compare(0, dn.size() + 1, dn + ":") == 0)
        return true;
    return subtree && key.find("," + dn + ":") != std::string::npos;
}

// The caches of the file form with entries waiting, written when the
// process exits: the interpreters of a tclsh that ends are not deleted.
std::mutex& liveMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::set<Cache*>& live() {
    static std::set<Cache*>* s = new std::set<Cache*>;
    return *s;
}
void closeAtExit() {
    std::lock_guard<std::mutex> g(liveMutex());
    for (Cache* c : live())
        c->closeForExit();
    live().clear();
}

// A LIKE pattern that matches the text literally.
std::string likeEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

unsigned adler32(const unsigned char* bytes, size_t length) {
    unsigned a = 1, b = 0;
    for (size_t i = 0; i < length; ++i) {
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::string ComputeAttrHash(const char** attrs) {
    if (!attrs)
        return ":0";
    std::string joined;
    for (const char** a = attrs; *a; ++a) {
        if (a != attrs)
            joined += ',';
        joined += *a;
    }
    return ":" + std::to_string(adler32(reinterpret_cast<const unsigned char*>(joined.data()), joined.size()));
}

Cache::Cache() = default;

Cache::~Cache() {
    flushQuietly();
    {
        std::lock_guard<std::mutex> g(liveMutex());
        live().erase(this);
    }
    enabledFlag = false;
    openedFlag = false;
    for (auto& s : statements)
        s.reset();
    objects.clear();
    db.reset();
}

void Cache::tracef(const char* fmt, const std::string& arg) const {
    if (!traceFlag)
        return;
    printf(fmt, arg.c_str());
    fflush(stdout);
}

void Cache::enable(bool on) {
    enabledFlag = on;
    if (!on)
        flush();
}

void Cache::memory() {
    memoryFlag = true;
    openedFlag = true;
}

void Cache::open(const std::string& path, bool keep) {
    // Other processes may have the file open: a fresh start empties it in a
    // transaction instead of replacing it. The write-ahead log keeps the
    // file whole when a process dies in a write, and costs no journal made
    // and removed per write; like the file, the log and its shared memory
    // are used only when they are the user's own. No write waits for the
    // disk: a power cut may lose the last entries or leave the file damaged,
    // and a damaged file is refused.
    std::shared_ptr<Sqlite::DB> d =
        Sqlite::DB::OpenWithSchema(path, SCHEMA, 0600, keep, "PRAGMA temp_store=MEMORY; PRAGMA synchronous=OFF");
    d->execute("PRAGMA journal_mode=WAL");
    for (auto& s : statements)
        s.reset();
    db = d;
    memoryFlag = false;
    openedFlag = true;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(closeAtExit); });
    std::lock_guard<std::mutex> g(liveMutex());
    live().insert(this);
}

std::shared_ptr<Sqlite::Statement> Cache::getStatement(int slot, const char* sql) {
    if (!statements[slot])
        statements[slot] = db->prepare(sql);
    else
        statements[slot]->rewind();
    return statements[slot];
}

void Cache::clear() {
    if (openedFlag && !memoryFlag) {
        pending.clear();
        pendingKeys.clear();
        missedKey.clear();
        Sqlite::Transaction t(*db);
        long long n = removalCount();
        db->execute("delete from object; PRAGMA user_version=" + std::to_string(n + 1));
        t.commit();
    } else {
        objects.clear();
        dnKeys.clear();
    }
}

vorn::ADObjectList Cache::search(const std::string& filter, const std::string& base, const char**) {
    if (traceFlag) {
        printf("search %s %s\n", filter.c_str(), base.c_str());
        fflush(stdout);
    }
    return vorn::ADObjectList();
}

Cache::Keys Cache::keysOf(const vorn::ADObject& obj, const std::string& hash, const std::string& suffix,
                          bool gc) const {
    Keys k;
    std::string dn;
    try {
        dn = obj.dn();
    } catch (const std::exception&) {
        dn.clear();
    }
    std::string mark = gc ? GC_MARK : "";
    k.dn = lower(dn) + hash + lower(suffix) + mark;
    k.guid = lower(obj.guid().toString()) + hash + mark;
    vorn::SID sid = obj.sid();
    if (!sid.isNull()) {
        k.sid = lower(sid.toMSString()) + hash + mark;
        if (obj.category() == "Person") {
            std::string domain;
            try {
                domain = vorn::DN::domainFromDN(dn);
            } catch (const std::exception&) {
            }
            k.name = lower(obj.getString("sAMAccountName", "?") + "@" + domain) + hash + mark;
        }
    }
    return k;
}

// The object of an entry's bytes, as the file gives them.
vorn::ADObject Cache::fromBytes(const std::string& bytes) const {
    vorn::ADObject o(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false);
    try {
        o.deSerialize(false);
    } catch (const vorn::BadDataException& e) {
        db->damaged(e.what());
    }
    return o;
}

vorn::ADObject Cache::lookup(const std::string& key, int slot, const char* sql, const std::string& what) {
    if (!memoryFlag) {
        missedKey.clear();
        auto waiting = pendingKeys.find(key);
        if (waiting != pendingKeys.end()) {
            tracef("cache hit %s\n", what);
            return fromBytes(pending[waiting->second].bytes);
        }
        auto st = getStatement(slot, sql);
        st->bind(1, key);
        if (!st->nextRow())
            return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
        const long long removals = std::atoll(st->getText(0).c_str());
        std::string filedKey = st->getText(2);
        std::string bytes = filedKey.empty() ? std::string() : st->getText(1);
        // Done with the row: a statement left on it holds its read lock,
        // and other processes could not write until this one's next look-up.
        st->rewind();
        if (filedKey.empty()) {
            missedKey = key;
            missedRemovals = removals;
            return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
        }
        tracef("cache hit %s\n", what);
        bool filed = filedKey == key;
        if (!filed)
            db->damaged("the entry found for " + what + " is filed under another key");
        return fromBytes(bytes);
    }
    auto it = objects.find(key);
    if (it == objects.end())
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    tracef("cache hit %s\n", what);
    // A copy: edits of the caller never reach the cache.
    return it->second.clone();
}

vorn::ADObject Cache::lookupDN(const std::string& dn, const char** attrs, const std::string& suffix, bool gc) {
    if (!enabledFlag || !openedFlag)
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    std::string key = lower(dn + ComputeAttrHash(attrs) + suffix) + (gc ? GC_MARK : "");
    return lookup(key, 1, SQL_BY_DN, dn);
}

vorn::ADObject Cache::lookupSid(const vorn::SID& sid, const char** attrs, bool gc) {
    if (!enabledFlag || !openedFlag)
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    std::string key = lower(sid.toMSString() + ComputeAttrHash(attrs)) + (gc ? GC_MARK : "");
    return lookup(key, 2, SQL_BY_SID, sid.toMSString());
}

vorn::ADObject Cache::lookupUser(const std::string& name, const char** attrs, bool gc) {
    if (!enabledFlag || !openedFlag)
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    std::string key = lower(name + ComputeAttrHash(attrs)) + (gc ? GC_MARK : "");
    return lookup(key, 3, SQL_BY_NAME, name);
}

void Cache::cacheObject(const vorn::ADObject& obj, const char** attrs, const std::string& suffix, bool gc) {
    if (!enabledFlag || !openedFlag || obj.isNull())
        return;
    std::string hash = ComputeAttrHash(attrs);
    Keys k = keysOf(obj, hash, suffix, gc);
    std::string dn;
    try {
        dn = obj.dn();
    } catch (const std::exception&) {
    }
    // Just missed in the file (a look-up by this DN key was the last): not
    // filed then, and the removal count of that look-up, read before the
    // directory was, is the entry's. Otherwise the look-up here reads both.
    const bool justMissed = !memoryFlag && missedKey == k.dn && !pendingKeys.count(k.dn);
    if (!justMissed && !lookupDN(dn, attrs, suffix, gc).isNull())
        return;
    tracef("cache store %s\n", dn);
    if (!memoryFlag) {
        const long long removals = missedKey == k.dn ? missedRemovals : removalCount();
        missedKey.clear();
        if (pending.empty())
            pendingSince = std::chrono::steady_clock::now();
        for (const std::string* key : {&k.dn, &k.sid, &k.name})
            if (!key->empty())
                pendingKeys[*key] = pending.size();
        pending.push_back(Pending{obj.getSerialized().bytes(), k, removals});
        if (pending.size() >= BATCH || std::chrono::steady_clock::now() - pendingSince >= AGE)
            flush();
        return;
    }
    vorn::ADObject copy = obj.clone();
    objects[k.dn] = copy;
    objects[k.guid] = copy;
    if (!k.sid.empty()) {
        objects[k.sid] = copy;
        if (!k.name.empty())
            objects[k.name] = copy;
    }
    dnKeys[k.dn] = k;
}

void Cache::cacheList(const vorn::ADObjectList& list, const char** attrs, bool gc) {
    if (!enabledFlag || list.isNull())
        return;
    for (const auto& o : list)
        cacheObject(o, attrs, "", gc);
}

long long Cache::removalCount() {
    auto st = getStatement(6, SQL_REMOVALS);
    long long n = st->nextRow() ? std::atoll(st->getText(0).c_str()) : 0;
    st->rewind();
    return n;
}

void Cache::flush() {
    if (pending.empty())
        return;
    // Taken first: a batch that fails is lost, as entries may be.
    std::vector<Pending> batch;
    batch.swap(pending);
    pendingKeys.clear();
    Sqlite::Transaction t(*db);
    const long long removals = removalCount();
    for (const Pending& p : batch) {
        // Read before a removal: what it removed may have changed since.
        if (p.removals != removals)
            continue;
        auto st = getStatement(0, SQL_INSERT);
        st->bindBlob(1, p.bytes);
        st->bind(2, p.keys.dn);
        st->bind(3, p.keys.guid);
        if (!p.keys.sid.empty()) {
            st->bind(4, p.keys.sid);
            if (!p.keys.name.empty())
                st->bind(5, p.keys.name);
        }
        st->execute();
    }
    t.commit();
}

void Cache::closeForExit() noexcept {
    flushQuietly();
    // The last connection to close moves the log into the file and removes
    // it, so that the next process has no log to read first.
    enabledFlag = false;
    openedFlag = false;
    for (auto& s : statements)
        s.reset();
    db.reset();
}

void Cache::flushQuietly() noexcept {
    try {
        flush();
    } catch (const std::exception&) {
        // A cache may lose its last entries.
    }
}

void Cache::forgetPending(const std::string& dn, bool subtree) {
    auto gone = [&](const Pending& p) { return dnKeyOf(p.keys.dn, dn, subtree); };
    if (std::none_of(pending.begin(), pending.end(), gone))
        return;
    pending.erase(std::remove_if(pending.begin(), pending.end(), gone), pending.end());
    pendingKeys.clear();
    for (size_t i = 0; i < pending.size(); ++i)
        for (const std::string* key : {&pending[i].keys.dn, &pending[i].keys.sid, &pending[i].keys.name})
            if (!key->empty())
                pendingKeys[*key] = i;
}

void Cache::eraseSecondary(const std::string& key) {
    auto it = objects.find(key);
    if (it == objects.end())
        return;
    tracef("cache erase %s\n", key);
    objects.erase(it);
}

void Cache::eraseDNEntry(const std::string& key) {
    auto k = dnKeys.find(key);
    if (k != dnKeys.end()) {
        if (!k->second.sid.empty())
            eraseSecondary(k->second.sid);
        if (!k->second.name.empty())
            eraseSecondary(k->second.name);
        eraseSecondary(k->second.guid);
        dnKeys.erase(k);
    }
    eraseSecondary(key);
}

void Cache::removeWhere(const std::string& dnIn, bool subtree) {
    if (!openedFlag)
        return;
    tracef("cache remove %s\n", dnIn);
    std::string dn = lower(dnIn);
    if (!memoryFlag) {
        forgetPending(dn, subtree);
        missedKey.clear();
        Sqlite::Transaction t(*db);
        const long long removals = removalCount();
        if (subtree) {
            auto st = getStatement(5, SQL_REMOVE_TREE);
            st->bind(1, likeEscape(dn) + ":%");
            st->bind(2, "%," + likeEscape(dn) + ":%");
            st->execute();
        } else {
            auto st = getStatement(4, SQL_REMOVE);
            st->bind(1, likeEscape(dn) + ":%");
            st->execute();
        }
        db->execute("PRAGMA user_version=" + std::to_string(removals + 1));
        t.commit();
        // Entries stored since the last removal stay good: this one took
        // theirs already.
        for (Pending& p : pending)
            if (p.removals == removals)
                p.removals = removals + 1;
        return;
    }
    std::vector<std::string> doomed;
    for (auto& [key, keys] : dnKeys)
        if (dnKeyOf(key, dn, subtree))
            doomed.push_back(key);
    for (auto& key : doomed)
        eraseDNEntry(key);
}

void Cache::remove(const std::string& dn) { removeWhere(dn, false); }

void Cache::removeSubtree(const std::string& dn) { removeWhere(dn, true); }

size_t Cache::memoryEntries() const { return dnKeys.size(); }
