// SQLite wrapper.
#include "zel/sqlite_db.h"

#include "zel/sqlite_own.h"
#include "zel/tempdir.h"
#include "zel/vorn_exception.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace Sqlite {

namespace {

// Long enough for another process's short writes, short enough that a
// process holding a lock for good is reported.
std::atomic<int> busyTimeoutMs{5000};

// Held while a database file is created and while a connection to one of
// the user's own files opens: the descriptor that creates the file is closed
// before any connection of this process can have taken a lock on it (a
// close drops every lock the process holds on the file).
std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}

[[noreturn]] void refused(const Refusal& r, const std::string& path) {
    if (r.database)
        THROW_BAD_DATA(0, "%s %s; not using it", path.c_str(), r.why.c_str());
    THROW_BAD_DATA(0, "%s %s; not using %s", r.file.c_str(), r.why.c_str(), path.c_str());
}

// A refusal of the VFS replaces the SQLite error it caused.
void throwRefusal(const std::string& path) {
    Refusal r = TakeRefusal();
    if (!r.empty())
        refused(r, path);
}

// type, name and SQL of each table and index, without SQLite's own.
typedef std::set<std::array<std::string, 3>> Objects;

// SQLITE_OK, or the code of the failed read.
int objectsOf(sqlite3* db, Objects& out) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "select type, name, sql from sqlite_master where name not like 'sqlite_%'", -1,
                                &st, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::array<std::string, 3> row;
        for (int i = 0; i < 3; ++i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            row[i] = t ? reinterpret_cast<const char*>(t) : "";
        }
        out.insert(row);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

Objects schemaObjects(const std::string& schema) {
    sqlite3* mem = nullptr;
    sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE, nullptr);
    Objects out;
    if (sqlite3_exec(mem, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK || objectsOf(mem, out) != SQLITE_OK) {
        std::string m = sqlite3_errmsg(mem);
        sqlite3_close(mem);
        THROW_SYSTEM(0, "Bad database schema: %s", m.c_str());
    }
    sqlite3_close(mem);
    return out;
}

// A file that is no database, or a damaged one: no database of ours.
bool notADatabase(int rc) {
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

[[noreturn]] void throwDamaged(const std::string& path, const std::string& why) {
    THROW_BAD_DATA(0, "%s is damaged (%s); not using it", path.c_str(), why.c_str());
}

[[noreturn]] void notOurs(const std::string& path, bool keepRows) {
    if (keepRows)
        THROW_BAD_DATA(0, "%s is not an object cache database; not using it", path.c_str());
    THROW_BAD_DATA(0, "%s exists and is not an object cache database; not replacing it", path.c_str());
}

// The file at path could not be read as a database: rc, of notADatabase.
[[noreturn]] void unreadable(const std::string& path, bool keepRows, int rc) {
    if ((rc & 0xff) == SQLITE_CORRUPT)
        throwDamaged(path, sqlite3_errstr(rc));
    notOurs(path, keepRows);
}

// Refuses path when another user may rename in a directory on its way.
void judgeDirectories(const std::string& path) {
    DirectoryRefusal r = JudgeDirectoriesOf(path);
    if (!r.dir.empty())
        THROW_BAD_DATA(0, "%s %s; not using %s", r.dir.c_str(), r.why.c_str(), path.c_str());
}

} // namespace

void DB::setBusyTimeout(int milliseconds) { busyTimeoutMs = milliseconds; }

DB::DB(const std::string& path, int flags, bool own) : DB(path, flags, own ? Files::Own : Files::Any) {}

DB::DB(const std::string& path, int flags, Files files) : path_(path) {
    if (files == Files::Own)
        judgeDirectories(path);
    TakeRefusal();
    int rc;
    if (files != Files::Any) {
        std::lock_guard<std::mutex> g(fileMutex());
        rc = sqlite3_open_v2(path.c_str(), &db_, flags, OwnVfsName());
    } else {
        rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    }
    if (rc != SQLITE_OK) {
        std::string m = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throwRefusal(path);
        THROW_SYSTEM(rc, "Cannot open SQLite database %s: %s", path.c_str(), m.c_str());
    }
    // Other processes may share the file: wait for their writes.
    sqlite3_busy_timeout(db_, busyTimeoutMs);
}

DB::~DB() {
    if (db_)
        sqlite3_close_v2(db_);
}

void DB::fail(const char* what) const {
    throwRefusal(path_);
    if ((sqlite3_errcode(db_) & 0xff) == SQLITE_CORRUPT)
        damaged(sqlite3_errmsg(db_));
    THROW_SYSTEM(0, "SQLite database %s: %s: %s", path_.c_str(), what, sqlite3_errmsg(db_));
}

void DB::execute(const std::string& sql) {
    TakeRefusal();
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throwRefusal(path_);
        if ((sqlite3_errcode(db_) & 0xff) == SQLITE_CORRUPT)
            damaged(m);
        THROW_SYSTEM(0, "SQLite database %s: %s", path_.c_str(), m.c_str());
    }
}

void DB::damaged(const std::string& why) const { throwDamaged(path_, why); }

Transaction::Transaction(DB& db) : db_(db) { db_.execute("begin immediate"); }

Transaction::~Transaction() {
    if (open_)
        sqlite3_exec(db_.handle(), "rollback", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.execute("commit");
    open_ = false;
}

std::shared_ptr<Statement> DB::prepare(const std::string& sql) {
    TakeRefusal();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        fail("prepare");
    // The statement keeps no owning reference: the owner releases
    // statements before the database.
    return std::make_shared<Statement>(std::shared_ptr<DB>(std::shared_ptr<DB>(), this), st);
}

bool DB::HasSchema(const std::string& path, const std::string& schema) {
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0) {
        if (errno == ENOENT)
            return false;
        THROW_SYSTEM(errno, "Cannot open SQLite database %s: %s", path.c_str(), strerror(errno));
    }
    Objects want = schemaObjects(schema);
    DB db(path, SQLITE_OPEN_READONLY, true);
    Objects have;
    TakeRefusal();
    int rc = objectsOf(db.db_, have);
    if (notADatabase(rc))
        return false;
    if (rc != SQLITE_OK)
        db.fail("read schema");
    return have == want;
}

std::shared_ptr<DB> DB::OpenWithSchema(const std::string& path, const std::string& schema, int mode,
                                       bool keepRows, const std::string& settings) {
    Objects want = schemaObjects(schema);
    judgeDirectories(path);
    {
        std::lock_guard<std::mutex> g(fileMutex());
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fchmod(fd, static_cast<mode_t>(mode)); // whatever the umask
            close(fd);
        } else if (errno != EEXIST) {
            THROW_SYSTEM(errno, "Cannot create %s: %s", path.c_str(), strerror(errno));
        }
    }
    std::shared_ptr<DB> db(new DB(path, SQLITE_OPEN_READWRITE, Files::OwnInJudgedDirectories));
    sqlite3* h = db->db_;
    // Judged and made ready under the write lock, so that processes opening
    // the file at once agree on what it is.
    TakeRefusal();
    int rc = sqlite3_exec(h, (settings + ";begin immediate").c_str(), nullptr, nullptr, nullptr);
    if (notADatabase(rc))
        unreadable(path, keepRows, rc);
    if (rc != SQLITE_OK)
        db->fail("begin");
    try {
        Objects have;
        rc = objectsOf(h, have);
        if (notADatabase(rc))
            unreadable(path, keepRows, rc);
        if (rc != SQLITE_OK)
            db->fail("read schema");
        if (have.empty()) {
            db->execute(schema);
        } else if (have != want) {
            notOurs(path, keepRows);
        } else if (!keepRows) {
            for (const auto& o : want)
                if (o[0] == "table")
                    db->execute("delete from [" + o[1] + "]");
        }
        db->execute("commit");
    } catch (...) {
        sqlite3_exec(h, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    return db;
}

Statement::~Statement() {
    if (st_)
        sqlite3_finalize(st_);
}

void Statement::fail(const char* what) { db_->fail(what); }

void Statement::bind(int index, const std::string& text) {
    if (sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail("bind");
}

void Statement::bindBlob(int index, const std::string& bytes) {
    if (sqlite3_bind_blob(st_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail("bind");
}

void Statement::rewind() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

bool Statement::nextRow() {
    TakeRefusal();
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail("step");
}

std::string Statement::getText(int column) {
    const void* p = sqlite3_column_blob(st_, column);
    int n = sqlite3_column_bytes(st_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

void Statement::execute() {
    TakeRefusal();
    int rc;
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail("execute");
}

} // namespace Sqlite
