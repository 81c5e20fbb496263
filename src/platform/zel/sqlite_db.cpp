// SQLite wrapper.
#include "zel/sqlite_db.h"

#include "zel/vorn_exception.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace Sqlite {

namespace {

[[noreturn]] void dbFail(sqlite3* db, const std::string& path, const char* what) {
    std::string m = db ? sqlite3_errmsg(db) : "out of memory";
    THROW_SYSTEM(0, "SQLite database %s: %s: %s", path.c_str(), what, m.c_str());
}

typedef std::set<std::string> Objects;

// Tables and indexes with their defining SQL, without SQLite's own.
Objects objectsOf(sqlite3* db) {
    Objects out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select type, name, sql from sqlite_master where name not like 'sqlite_%'", -1, &st,
                           nullptr) != SQLITE_OK)
        return {"error"};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < 3; ++i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            row += t ? reinterpret_cast<const char*>(t) : "";
            row += '\n';
        }
        out.insert(row);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return {"error"};
    return out;
}

} // namespace

DB::DB(const std::string& path, int flags) : path_(path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string m = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        THROW_SYSTEM(rc, "Cannot open SQLite database %s: %s", path.c_str(), m.c_str());
    }
}

DB::~DB() {
    if (db_)
        sqlite3_close_v2(db_);
}

void DB::execute(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        THROW_SYSTEM(0, "SQLite database %s: %s", path_.c_str(), m.c_str());
    }
}

std::shared_ptr<Statement> DB::prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        dbFail(db_, path_, "prepare");
    // The statement keeps no owning reference: the owner releases
    // statements before the database.
    return std::make_shared<Statement>(std::shared_ptr<DB>(std::shared_ptr<DB>(), this), st);
}

bool DB::HasSchema(const std::string& path, const std::string& schema) {
    sqlite3* mem = nullptr;
    sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE, nullptr);
    char* err = nullptr;
    bool ok = sqlite3_exec(mem, schema.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
    sqlite3_free(err);
    Objects want = ok ? objectsOf(mem) : Objects{"error"};
    sqlite3_close(mem);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    Objects have = objectsOf(db);
    sqlite3_close(db);
    return have == want;
}

void DB::Create(const std::string& path, const std::string& schema, int mode) {
    struct stat sb;
    if (lstat(path.c_str(), &sb) == 0) {
        // Only a database of our own may be replaced; anything else stays.
        if (!S_ISREG(sb.st_mode) || !HasSchema(path, schema))
            THROW_BAD_DATA(0, "%s exists and is not an object cache database; not replacing it", path.c_str());
    }
    // Build the fresh database beside the target, then move it over, so
    // that a failure leaves the old file as it was.
    std::string tmp = path + ".new-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        THROW_SYSTEM(errno, "Cannot create %s: %s", path.c_str(), strerror(errno));
    fchmod(fd, static_cast<mode_t>(mode));
    close(fd);
    try {
        DB db(tmp, SQLITE_OPEN_READWRITE);
        db.execute(schema);
    } catch (...) {
        unlink(tmp.c_str());
        throw;
    }
    // The old database's journal must not be replayed into the new one.
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    unlink((path + "-journal").c_str());
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        unlink(tmp.c_str());
        THROW_SYSTEM(e, "Cannot create %s: %s", path.c_str(), strerror(e));
    }
}

Statement::~Statement() {
    if (st_)
        sqlite3_finalize(st_);
}

void Statement::fail(int, const char* what) { dbFail(sqlite3_db_handle(st_), db_ ? db_->path() : "", what); }

void Statement::bind(int index, const std::string& text) {
    int rc = sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc, "bind");
}

void Statement::bindBlob(int index, const std::string& bytes) {
    int rc = sqlite3_bind_blob(st_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc, "bind");
}

void Statement::rewind() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

bool Statement::nextRow() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(rc, "step");
}

std::string Statement::getText(int column) {
    const void* p = sqlite3_column_blob(st_, column);
    int n = sqlite3_column_bytes(st_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

void Statement::execute() {
    int rc;
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(rc, "execute");
}

} // namespace Sqlite
