// A thin wrapper over SQLite: a database connection and prepared
// statements. Every failure throws vorn::SystemException naming the
// database and SQLite's message.
#pragma once

#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Sqlite {

class Statement;

class DB {
public:
    // Opens path with SQLite's open flags (2 read/write, 6 also create).
    DB(const std::string& path, int flags);
    ~DB();
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    static std::shared_ptr<DB> Open(const std::string& path, int flags) {
        return std::make_shared<DB>(path, flags);
    }
    // Leaves at path a fresh database holding schema, with the permission
    // bits mode. An existing file is replaced only when it is an SQLite
    // database whose tables are exactly those of schema; anything else is
    // refused and left untouched.
    static void Create(const std::string& path, const std::string& schema, int mode);
    // Whether the database at path holds exactly the tables and indexes that
    // schema creates (compared by name and type).
    static bool HasSchema(const std::string& path, const std::string& schema);

    void execute(const std::string& sql);
    std::shared_ptr<Statement> prepare(const std::string& sql);
    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

class Statement {
public:
    Statement(std::shared_ptr<DB> db, sqlite3_stmt* st) : db_(std::move(db)), st_(st) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1; the bytes are copied.
    void bind(int index, const std::string& text);
    void bindBlob(int index, const std::string& bytes);
    // Ready for another run, with no value bound.
    void rewind();
    bool nextRow();
    // Column numbered from 0, with its full length.
    std::string getText(int column);
    void execute();

private:
    [[noreturn]] void fail(int rc, const char* what);
    std::shared_ptr<DB> db_;
    sqlite3_stmt* st_;
};

} // namespace Sqlite
