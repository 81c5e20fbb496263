// A thin wrapper over SQLite: a database connection and prepared
// statements. Every failure throws vorn::SystemException naming the
// database and SQLite's message; a file refused as not the user's own, or
// kept in a directory another user may rename in, throws
// vorn::BadDataException naming the file or directory and why.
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
    // own: through the VFS of sqlite_own.h, which opens the database and
    // every file beside it only when the effective user alone could have
    // written them, and never creates the database itself; and only when
    // no directory on the way to path is one another user may rename in
    // (JudgeDirectoriesOf of tempdir.h).
    DB(const std::string& path, int flags, bool own = false);
    ~DB();
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    static std::shared_ptr<DB> Open(const std::string& path, int flags) {
        return std::make_shared<DB>(path, flags);
    }
    // The database at path, open for reading and writing, holding exactly
    // the tables and indexes of schema. A missing file is created with the
    // permission bits mode, never over one made meanwhile; a database
    // without any table (one another process is creating) gets the schema;
    // one of the schema keeps its rows with keepRows, else every table is
    // emptied in one transaction (the file stays, so other processes that
    // have it open keep a sound database). Anything else is refused and
    // left untouched. Files are the user's own, as for DB(path, flags, true).
    // settings (SQL such as PRAGMAs of the connection) run before the
    // database is read.
    static std::shared_ptr<DB> OpenWithSchema(const std::string& path, const std::string& schema, int mode,
                                              bool keepRows, const std::string& settings = "");
    // Whether the database at path holds exactly the tables and indexes that
    // schema creates (compared by name, type and SQL): false for a missing
    // file, one that is no database and one of another schema. A database
    // that could not be read (still locked after the busy time-out, refused
    // as not the user's own) throws.
    static bool HasSchema(const std::string& path, const std::string& schema);

    // How long a connection waits for another's lock before it reports
    // "database is locked"; for connections opened after the call.
    static void setBusyTimeout(int milliseconds);

    void execute(const std::string& sql);
    // Refuses the database as found damaged: "<path> is damaged (why);
    // not using it".
    [[noreturn]] void damaged(const std::string& why) const;
    std::shared_ptr<Statement> prepare(const std::string& sql);
    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }

private:
    friend class Statement;
    enum class Files { Any, Own, OwnInJudgedDirectories };
    DB(const std::string& path, int flags, Files files);
    [[noreturn]] void fail(const char* what) const;
    sqlite3* db_ = nullptr;
    std::string path_;
};

// A write transaction begun at once (waiting for another's writes like
// any statement), committed by commit and rolled back when left without.
class Transaction {
public:
    explicit Transaction(DB& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    DB& db_;
    bool open_ = true;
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
    // Ready for another run, with no value bound; a statement left between
    // rows keeps its read lock on the file until then.
    void rewind();
    bool nextRow();
    // Column numbered from 0, with its full length.
    std::string getText(int column);
    void execute();

private:
    [[noreturn]] void fail(const char* what);
    std::shared_ptr<DB> db_;
    sqlite3_stmt* st_;
};

} // namespace Sqlite
