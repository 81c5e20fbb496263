// The SQLite wrapper on files that several processes share and that other
// local users may try to write: locks, creation, a fresh start, the refusal
// of a database or of a file beside it that is not the user's own, and of
// a directory another user may rename in.
#include "zel/sqlite_db.h"

#include "directory/cache.h"
#include "zel/adobject.h"
#include "zel/guid.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

// A directory of this mode, made owner's.
void makeDir(const std::string& d, mode_t mode, uid_t owner) {
    ASSERT_EQ(0, mkdir(d.c_str(), 0700));
    ASSERT_EQ(0, chmod(d.c_str(), mode));
    if (owner != geteuid()) {
        ASSERT_EQ(0, chown(d.c_str(), owner, owner));
    }
}

// A path through a directory in which another user may add, remove or
// rename names is refused before anything there is read or made, the
// directory named; a sticky one, or a link to one of the user's own, is
// used.
TEST_F(SharedDir, DirectoriesAnotherUserMayRenameInAreRefused) {
    const uid_t me = geteuid();
    const std::string open = "is writable by other users without the sticky bit";
    const std::string theirs = "is owned by another user (uid 65534)";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string path;    // of the database
        std::string refused; // the directory named; "" when the path is used
        std::string why;
    };
    const std::vector<Case> cases = {
        {"writable by all, not sticky", [&] { makeDir(dir + "/d", 0777, me); }, dir + "/d/c.db", dir + "/d", open},
        {"writable by the group, not sticky", [&] { makeDir(dir + "/d", 0770, me); }, dir + "/d/c.db", dir + "/d",
         open},
        {"another user's", [&] { makeDir(dir + "/d", 0755, kOther); }, dir + "/d/c.db", dir + "/d", theirs},
        {"a symbolic link to another user's directory",
         [&] {
             makeDir(dir + "/theirs", 0755, kOther);
             ASSERT_EQ(0, symlink("theirs", (dir + "/d").c_str()));
         },
         dir + "/d/c.db", dir + "/theirs", theirs},
        {"the user's own, inside one writable by all",
         [&] {
             makeDir(dir + "/open", 0777, me);
             makeDir(dir + "/open/mine", 0700, me);
         },
         dir + "/open/mine/c.db", dir + "/open", open},
        {"sticky and writable by all", [&] { makeDir(dir + "/d", 01777, me); }, dir + "/d/c.db", "", ""},
        {"a symbolic link to the user's own directory",
         [&] {
             makeDir(dir + "/mine", 0700, me);
             ASSERT_EQ(0, symlink("mine", (dir + "/d").c_str()));
         },
         dir + "/d/c.db", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd = "rm -rf '" + dir + "'/*";
        ASSERT_EQ(0, system(cmd.c_str()));
        c.make();
        std::string refusal = c.refused.empty() ? "no error" : c.refused + " " + c.why + "; not using " + c.path;
        // A database there of the user's own.
        makeDb(c.path, "orig");
        EXPECT_EQ(refusal, errorOf([&] {
                      Sqlite::DB d(c.path, SQLITE_OPEN_READWRITE, true);
                      d.prepare("select x from t")->nextRow();
                  }));
        // None there yet: none is made.
        unlink(c.path.c_str());
        EXPECT_EQ(refusal, errorOf([&] { Sqlite::DB::OpenWithSchema(c.path, Cache::SCHEMA, 0600, true); }));
        EXPECT_EQ(c.refused.empty(), access(c.path.c_str(), F_OK) == 0);
    }
}

// The user's own 0600 database and a forged one of another user, swapped by
// name (renameat2 with RENAME_EXCHANGE) in a loop while the database is
// opened again and again.
struct Swapping : SharedDir {
    std::string own, forged;
    long forgedReads = 0, ownReads = 0;
    std::vector<std::string> errors; // each refusal's text

    // Both in a directory below dir, made with mode.
    void plant(const std::string& sub, mode_t mode) {
        std::string d = dir + "/" + sub;
        makeDir(d, mode, geteuid());
        own = d + "/c.db";
        forged = d + "/forged.db";
        makeDb(own, "orig");
        makeDb(forged, "forged");
        ASSERT_EQ(0, chown(forged.c_str(), kOther, kOther));
    }
    bool exchange() const { return renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, forged.c_str(), RENAME_EXCHANGE) == 0; }
    void openMany(int times) {
        for (int i = 0; i < times; ++i) {
            try {
                Sqlite::DB d(own, SQLITE_OPEN_READWRITE, true);
                auto st = d.prepare("select x from t");
                std::string x = st->nextRow() ? st->getText(0) : "(none)";
                ++(x == "forged" ? forgedReads : ownReads);
            } catch (const vorn::BadDataException& e) {
                errors.push_back(e.what());
            }
        }
    }
    // How many refusals were not this one.
    long besides(const std::string& refusal) const {
        long n = 0;
        for (const auto& e : errors)
            n += e != refusal;
        return n;
    }
};

// Another user swapping in a directory that both may write, as a second
// user could in a non-sticky shared directory: every open is refused for
// the directory, and none reads the forged row.
TEST_F(Swapping, AnotherUsersSwapsNeverServeTheForgedDatabase) {
    plant("open", 0777);
    auto* swaps = static_cast<std::atomic<long>*>(
        mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(swaps));
    new (swaps) std::atomic<long>(0);
    pid_t pid = fork();
    ASSERT_LE(0, pid);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
            setresuid(kOther, kOther, kOther) != 0)
            _exit(1);
        for (;;)
            if (exchange())
                ++*swaps;
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } stop{pid};
    while (*swaps < 100)
        std::this_thread::yield();
    openMany(3000);
    EXPECT_LT(100, swaps->load()) << "the other user could not swap the files";
    EXPECT_EQ(0, forgedReads);
    EXPECT_EQ(3000u, errors.size());
    EXPECT_EQ(0, besides(dir + "/open is writable by other users without the sticky bit; not using " + own));
}

// Where only the user may rename, a swap by name between the judgement of
// the name and SQLite's open is still caught, on the descriptor SQLite
// opened: here the user's own thread swaps, as no other user can in that
// directory.
TEST_F(Swapping, ADatabaseSwappedWhileOpenedIsJudgedOnSQLitesDescriptor) {
    plant("mine", 0700);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop)
            if (exchange())
                ++swaps;
    });
    openMany(3000);
    stop = true;
    swapper.join();
    EXPECT_LT(100, swaps.load());
    EXPECT_EQ(0, forgedReads);
    EXPECT_LT(0, ownReads);
    EXPECT_LT(0u, errors.size());
    EXPECT_EQ(0, besides(own + " is owned by another user (uid 65534); not using it"));
}

vorn::ADObject someObject(const std::string& dn) {
    vorn::ADObject o(dn);
    o["description"].load({"about " + dn}, false);
    vorn::Guid g;
    g.generate();
    o.setGuid(g);
    return o;
}

// The cache keeps its file in write-ahead mode: the log and its shared
// memory are the user's own, 0600, made once for the connection rather
// than for each write, and no rollback journal is left.
TEST_F(SharedDir, TheCacheWritesAheadInFilesOfTheUsersOwn) {
    Cache cache;
    cache.open(db, false);
    cache.enable(true);
    cache.cacheObject(someObject("CN=first,DC=fake"), nullptr, "");
    struct stat first[2];
    const char* beside[2] = {"-wal", "-shm"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(beside[i]);
        ASSERT_EQ(0, lstat((db + beside[i]).c_str(), &first[i]));
        EXPECT_EQ(0600u, first[i].st_mode & 07777);
        EXPECT_EQ(geteuid(), first[i].st_uid);
    }
    for (int i = 0; i < 50; ++i) {
        std::string dn = "CN=u" + std::to_string(i) + ",DC=fake";
        cache.cacheObject(someObject(dn), nullptr, "");
        EXPECT_EQ("about " + dn, cache.lookupDN(dn, nullptr, "").getString("description", ""));
    }
    for (int i = 0; i < 2; ++i) {
        struct stat now;
        ASSERT_EQ(0, lstat((db + beside[i]).c_str(), &now));
        EXPECT_EQ(first[i].st_ino, now.st_ino) << beside[i];
    }
    EXPECT_NE(0, access((db + "-journal").c_str(), F_OK));
    EXPECT_EQ("wal", Plain(db).one("pragma journal_mode"));
}

// The file is written without syncs, so a power cut may leave it damaged: a
// damaged file is refused with its name, never read as it is.
TEST_F(SharedDir, ADamagedCacheFileIsRefusedNeverRead) {
    const std::string dn = "CN=first,DC=fake";
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"an entry's bytes", [&] { Plain(db).run("update object set data = x'00000000'"); },
         "Corrupt serialised object: bad header"},
        {"the pages of the DN index",
         [&] {
             // The DN index is the third page of the file (after the schema and
             // the table), 4,096 bytes each.
             int fd = ::open(db.c_str(), O_WRONLY);
             ASSERT_LE(0, fd);
             std::string junk(4096, '\xff');
             ASSERT_EQ(4096, pwrite(fd, junk.data(), junk.size(), 2 * 4096));
             close(fd);
         },
         "database disk image is malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(db.c_str());
        {
            Cache cache;
            cache.open(db, false);
            cache.enable(true);
            cache.cacheObject(someObject(dn), nullptr, "");
        }
        // The last connection has moved the log into the file and removed it.
        ASSERT_NE(0, access((db + "-wal").c_str(), F_OK));
        c.damage();
        Cache cache;
        std::string refusal = db + " is damaged (" + c.why + "); not using it";
        EXPECT_EQ(refusal, errorOf([&] {
                      cache.open(db, true);
                      cache.enable(true);
                      cache.lookupDN(dn, nullptr, "");
                  }));
    }
}

} // namespace
