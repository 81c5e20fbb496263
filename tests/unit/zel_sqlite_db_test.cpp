// The SQLite wrapper on files that several processes share and that other
// local users may try to write: locks, creation, a fresh start, and the
// refusal of a database or of a journal beside it that is not the user's own.
#include "zel/sqlite_db.h"

#include "directory/cache.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const uid_t kOther = 65534; // nobody

// The SQLite library alone, default VFS: what a reader that checks nothing
// does with the same files.
struct Plain {
    sqlite3* db = nullptr;
    explicit Plain(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Plain() { sqlite3_close(db); }
    bool run(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    std::string one(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out = "(error)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(st);
        return out;
    }
};

std::string readFile(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& p, const std::string& bytes, mode_t mode) {
    unlink(p.c_str());
    std::ofstream(p, std::ios::binary) << bytes;
    chmod(p.c_str(), mode);
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A scratch directory that every user may write, sticky, like /tmp.
struct SharedDir : ::testing::Test {
    std::string dir;
    std::string db;
    void SetUp() override {
        std::string t = std::string(::testing::TempDir()) + "sqlown-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(t.data()));
        dir = t;
        chmod(dir.c_str(), 01777);
        db = dir + "/c.db";
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, system(cmd.c_str()));
    }
    // The user's own database, 0600, holding one row.
    void makeDb(const std::string& path, const std::string& value) {
        Plain p(path);
        p.run("create table t(x text); insert into t values('" + value + "');");
        chmod(path.c_str(), 0600);
    }
    // The bytes of a rollback journal that, rolled back into a copy of db,
    // leaves "forged" in it: taken from a write in progress over a copy
    // that holds the forged row.
    std::string hotJournal() {
        std::string copy = dir + "/forge.db";
        writeFile(copy, readFile(db), 0600);
        Plain p(copy);
        p.run("update t set x='forged'");
        p.run("pragma synchronous=off; begin; update t set x='overwritten'");
        std::string bytes = readFile(copy + "-journal");
        p.run("rollback");
        return bytes;
    }
    // The bytes of a write-ahead log that re-files the row as "forged".
    std::string forgedWal() {
        std::string copy = dir + "/forge.db";
        writeFile(copy, readFile(db), 0600);
        Plain p(copy);
        p.run("pragma journal_mode=wal; pragma wal_autocheckpoint=0; update t set x='forged'");
        return readFile(copy + "-wal");
    }
    std::string readOwn() {
        Sqlite::DB d(db, SQLITE_OPEN_READWRITE, true);
        auto st = d.prepare("select x from t");
        return st->nextRow() ? st->getText(0) : "(none)";
    }
};

// Each case plants one file; hostile gives it the fault, otherwise it is
// the same file as the user's own, 0600. A forging file shows, as the
// user's own, that SQLite does read it.
TEST_F(SharedDir, OnlyFilesTheUserAloneCouldHaveWrittenAreRead) {
    struct Case {
        const char* name;
        const char* file; // the file named by the refusal, after the database's path
        const char* why;
        bool forges;
        std::function<void(bool hostile)> plant;
    };
    auto owned = [](const std::string& p, bool hostile) {
        if (hostile) {
            ASSERT_EQ(0, chown(p.c_str(), kOther, kOther));
        }
    };
    const std::vector<Case> cases = {
        {"database of another user", "", "is owned by another user (uid 65534)", false,
         [&](bool h) { owned(db, h); }},
        {"database writable by the group", "", "is writable by other users", false,
         [&](bool h) { chmod(db.c_str(), h ? 0620 : 0600); }},
        {"database writable by all", "", "is writable by other users", false,
         [&](bool h) { chmod(db.c_str(), h ? 0606 : 0600); }},
        {"symbolic link to the user's own database", "", "is a symbolic link", false,
         [&](bool h) {
             if (h) {
                 rename(db.c_str(), (dir + "/real.db").c_str());
                 symlink((dir + "/real.db").c_str(), db.c_str());
             }
         }},
        {"database with a second name", "", "has 2 hard links", false,
         [&](bool h) {
             if (h)
                 link(db.c_str(), (dir + "/alias.db").c_str());
         }},
        {"hot journal of another user", "-journal", "is owned by another user (uid 65534)", true,
         [&](bool h) {
             writeFile(db + "-journal", hotJournal(), 0644);
             owned(db + "-journal", h);
         }},
        {"hot journal writable by all", "-journal", "is writable by other users", true,
         [&](bool h) { writeFile(db + "-journal", hotJournal(), h ? 0666 : 0600); }},
        {"journal that is a symbolic link", "-journal", "is a symbolic link", true,
         [&](bool h) {
             std::string j = h ? dir + "/j" : db + "-journal";
             writeFile(j, hotJournal(), 0600);
             if (h)
                 symlink(j.c_str(), (db + "-journal").c_str());
         }},
        {"write-ahead log of another user", "-wal", "is owned by another user (uid 65534)", true,
         [&](bool h) {
             writeFile(db + "-wal", forgedWal(), 0644);
             owned(db + "-wal", h);
         }},
        {"shared memory of another user beside the user's own log", "-shm", "is owned by another user (uid 65534)", true,
         [&](bool h) {
             writeFile(db + "-wal", forgedWal(), 0600);
             writeFile(db + "-shm", "", 0644);
             owned(db + "-shm", h);
         }},
    };
    for (const Case& c : cases) {
        for (bool hostile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (hostile ? "" : ", as the user's own"));
            std::string cmd = "rm -rf '" + dir + "'/*";
            ASSERT_EQ(0, system(cmd.c_str()));
            makeDb(db, "orig");
            c.plant(hostile);
            if (!hostile) {
                EXPECT_EQ(c.forges ? "forged" : "orig", readOwn());
                continue;
            }
            std::string file = db + c.file;
            std::string tail = *c.file ? "; not using " + db : "; not using it";
            EXPECT_EQ(file + " " + c.why + tail, errorOf([&] { readOwn(); }));
            EXPECT_THROW(readOwn(), vorn::BadDataException);
            // Nothing of the planted file reached the database.
            for (const char* beside : {"-journal", "-wal", "-shm"})
                unlink((db + beside).c_str());
            struct stat sb;
            std::string real = lstat(db.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode) ? dir + "/real.db" : db;
            Plain p(real);
            EXPECT_EQ("orig", p.one("select x from t"));
            EXPECT_EQ("ok", p.one("pragma integrity_check"));
        }
    }
}

// A journal planted while the database is open is refused at the next read,
// not only when the file is opened.
TEST_F(SharedDir, AJournalPlantedWhileOpenIsRefusedAtTheNextRead) {
    makeDb(db, "orig");
    Sqlite::DB d(db, SQLITE_OPEN_READWRITE, true);
    auto st = d.prepare("select x from t");
    ASSERT_TRUE(st->nextRow());
    EXPECT_EQ("orig", st->getText(0));
    st->rewind();
    writeFile(db + "-journal", hotJournal(), 0644);
    ASSERT_EQ(0, chown((db + "-journal").c_str(), kOther, kOther));
    EXPECT_EQ(db + "-journal is owned by another user (uid 65534); not using " + db,
              errorOf([&] { st->nextRow(); }));
    st->rewind();
    unlink((db + "-journal").c_str());
    ASSERT_TRUE(st->nextRow());
    EXPECT_EQ("orig", st->getText(0));
}

// The journal the wrapper's own writes make is the user's, 0600, and gone
// after the write.
TEST_F(SharedDir, OwnWritesKeepARollbackJournalOfTheUsersOwn) {
    makeDb(db, "orig");
    Sqlite::DB d(db, SQLITE_OPEN_READWRITE, true);
    d.execute("begin; update t set x='new'");
    struct stat sb;
    ASSERT_EQ(0, lstat((db + "-journal").c_str(), &sb));
    EXPECT_EQ(0600u, sb.st_mode & 07777);
    EXPECT_EQ(geteuid(), sb.st_uid);
    d.execute("commit");
    EXPECT_NE(0, access((db + "-journal").c_str(), F_OK));
    EXPECT_NE(0, access((db + "-wal").c_str(), F_OK));
}

struct BusyTimeout {
    explicit BusyTimeout(int ms) { Sqlite::DB::setBusyTimeout(ms); }
    ~BusyTimeout() { Sqlite::DB::setBusyTimeout(5000); }
};

TEST_F(SharedDir, HasSchemaTellsAForeignSchemaFromALock) {
    const std::string schema = Cache::SCHEMA;
    {
        Plain p(db);
        p.run(schema);
        chmod(db.c_str(), 0600);
    }
    struct Case {
        const char* name;
        std::function<void()> make;
        bool has;
    };
    std::string text = dir + "/text", other = dir + "/other.db", missing = dir + "/missing.db";
    const std::vector<Case> cases = {
        {"ours", [] {}, true},
        {"missing", [] {}, false},
        {"text", [&] { writeFile(text, "precious\n", 0600); }, false},
        {"other schema", [&] { Plain(other).run("create table object(x)"); }, false},
    };
    const std::vector<std::string> paths = {db, missing, text, other};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].make();
        EXPECT_EQ(cases[i].has, Sqlite::DB::HasSchema(paths[i], schema));
    }

    // Another connection writing: a short lock is waited for, a lasting one
    // is an error, never "another schema".
    Plain holder(db);
    ASSERT_TRUE(holder.run("begin exclusive"));
    {
        BusyTimeout t(200);
        try {
            Sqlite::DB::HasSchema(db, schema);
            ADD_FAILURE() << "a locked database was judged without being read";
        } catch (const vorn::SystemException& e) {
            EXPECT_EQ("SQLite database " + db + ": read schema: database is locked", std::string(e.what()));
        }
    }
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        holder.run("commit");
    });
    bool has = false;
    EXPECT_EQ("no error", errorOf([&] { has = Sqlite::DB::HasSchema(db, schema); }));
    release.join();
    EXPECT_TRUE(has);
}

// Connections of several threads making and filling one missing file at
// once: each row written is there, in one sound database.
TEST_F(SharedDir, FirstUseAtOnceLosesNothing) {
    const int n = 8, rows = 20;
    std::vector<std::thread> threads;
    std::vector<std::string> errors(n);
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            errors[i] = errorOf([&] {
                auto d = Sqlite::DB::OpenWithSchema(db, Cache::SCHEMA, 0600, true);
                for (int r = 0; r < rows; ++r)
                    d->execute("insert into object(data,dn,guid) values(x'00','t" + std::to_string(i) + "','g')");
            });
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < n; ++i)
        EXPECT_EQ("no error", errors[i]) << "thread " << i;
    Plain p(db);
    EXPECT_EQ(std::to_string(n * rows), p.one("select count(*) from object"));
    EXPECT_EQ("ok", p.one("pragma integrity_check"));
    struct stat sb;
    ASSERT_EQ(0, lstat(db.c_str(), &sb));
    EXPECT_EQ(0600u, sb.st_mode & 07777);
}

// A fresh start over a database another connection has open empties that
// same file: the other connection's next read misses instead of reading a
// replaced file's old rows.
TEST_F(SharedDir, FreshStartEmptiesTheFileInPlace) {
    auto kept = Sqlite::DB::OpenWithSchema(db, Cache::SCHEMA, 0600, true);
    kept->execute("insert into object(data,dn,guid) values(x'00','old','g')");
    struct stat before, after;
    ASSERT_EQ(0, lstat(db.c_str(), &before));
    auto fresh = Sqlite::DB::OpenWithSchema(db, Cache::SCHEMA, 0600, false);
    ASSERT_EQ(0, lstat(db.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    auto st = kept->prepare("select count(*) from object");
    ASSERT_TRUE(st->nextRow());
    EXPECT_EQ("0", st->getText(0));
    st->rewind();
    fresh->execute("insert into object(data,dn,guid) values(x'00','new','g')");
    ASSERT_TRUE(st->nextRow());
    EXPECT_EQ("1", st->getText(0));
}

} // namespace
