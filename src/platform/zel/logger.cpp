/*
 * Keeps a tree of named loggers for each thread and writes their lines to one process-wide output
 * and a bounded memory log. A look-up builds missing ancestors up to the root, which alone reads
 * the configured level; the others start at -1 and copy a level from their parent when tested.
 * log() tests the level, formats the text outside the lock and then writes under gOutMutex.
 */
#include "zel/logger.h"

#include "zel/lock.h"
#include "zel/settings.h"
#include "zel/text.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>

namespace vorn {

namespace {

const int kDefaultLevel = LL_WARN;
// Above every level: nothing is kept in memory unless a logger asks for it.
const int kMemoryOff = LL_ERROR + 1;
const size_t kMemoryLines = 256;

// Guards gMemory, gFile and gFilePath. output() does not lock, so its callers must hold this
// mutex.
Mutex gOutMutex;
std::deque<std::string> gMemory;
FILE* gFile = nullptr;
std::string gFilePath;

// The back end; the file of the "log.file" setting, else standard error.
FILE* output()
{
    std::string path;
    try {
        path = GetSetting(PN::LOG_FILE, "");
    } catch (...) {
        path.clear();
    }
    // The setting is read for every line, so a changed path takes effect at the next one.
    // gFilePath is stored before fopen(), so a file that cannot be opened is reported once and not
    // tried again until the path changes.
    if (path != gFilePath) {
        if (gFile)
            fclose(gFile);
        gFile = nullptr;
        gFilePath = path;
        if (!path.empty()) {
            gFile = fopen(path.c_str(), "a");
            if (!gFile)
                fprintf(stderr, "warn base.log: cannot open log file %s, logging to standard error\n", path.c_str());
        }
    }
    return gFile ? gFile : stderr;
}

int configuredLevel()
{
    std::string v;
    try {
        v = GetSetting(PN::LOG_LEVEL, "");
    } catch (...) {
        return kDefaultLevel;
    }
    if (v.empty())
        return kDefaultLevel;
    // An unknown word such as "verbose" parses to 0 and gives a warning and level 3; an empty
    // setting gives 3 silently.
    const int l = parseLogLevel(v);
    if (l == 0) {
        Lock lk(gOutMutex);
        fprintf(output(), "warn base.log: invalid log.level \"%s\", using %d\n", v.c_str(), kDefaultLevel);
        return kDefaultLevel;
    }
    return l;
}

typedef std::map<std::string, std::shared_ptr<Logger>> LoggerMap;

LoggerMap& threadLoggers()
{
    static thread_local LoggerMap loggers;
    return loggers;
}

} // namespace

int parseLogLevel(const std::string& text)
{
    const std::string t = lower(trimWhiteSpace(text));
    if (t == "1" || t == "debug")
        return LL_DEBUG;
    if (t == "2" || t == "info")
        return LL_INFO;
    if (t == "3" || t == "warn" || t == "warning")
        return LL_WARN;
    if (t == "4" || t == "error")
        return LL_ERROR;
    return 0;
}

const char* logLevelName(int level)
{
    switch (level) {
    case LL_DEBUG: return "debug";
    case LL_INFO: return "info";
    case LL_WARN: return "warn";
    case LL_ERROR: return "error";
    default: return level < LL_DEBUG ? "debug" : "error";
    }
}

Logger::Logger(const std::string& name, std::shared_ptr<Logger> parent, int level, int memoryLevel)
    : name_(name), parent_(std::move(parent)), level_(level), memoryLevel_(memoryLevel)
{
}

int Logger::getEffectiveLevel() const
{
    // Walks up to the nearest logger with its own level and stores nothing on the way; -1 comes
    // back if no ancestor has one.
    if (level_ != -1 || !parent_)
        return level_;
    return parent_->getEffectiveLevel();
}

int Logger::getEffectiveMemoryLevel() const
{
    if (memoryLevel_ != -1 || !parent_)
        return memoryLevel_;
    return parent_->getEffectiveMemoryLevel();
}

bool Logger::isLevelEnabled(LogLevel level)
{
    // The copy stays in level_, so a later setLevel() on the parent no longer reaches this logger.
    if (level_ == -1 && parent_)
        level_ = parent_->getEffectiveLevel();
    if (level_ != -1 && level >= level_)
        return true;
    if (memoryLevel_ == -1 && parent_)
        memoryLevel_ = parent_->getEffectiveMemoryLevel();
    return memoryLevel_ != -1 && level >= memoryLevel_;
}

void Logger::log(LogLevel level, const char* /*file*/, int /*line*/, const char* /*function*/, const char* format, ...)
{
    if (!isLevelEnabled(level))
        return;
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    // Text beyond 2047 bytes is cut off; the level and name are added afterwards and do not count.
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string line = std::string(logLevelName(level)) + " " + name_ + ": " + buf;
    Lock l(gOutMutex);
    if (level_ != -1 && level >= level_) {
        FILE* out = output();
        fprintf(out, "%s\n", line.c_str());
        // Flushed line by line, so that what was logged is not lost in the stdio buffer if the
        // process dies.
        fflush(out);
    }
    if (memoryLevel_ != -1 && level >= memoryLevel_) {
        gMemory.push_back(std::move(line));
        if (gMemory.size() > kMemoryLines)
            gMemory.pop_front();
    }
}

std::shared_ptr<Logger> Logger::GetThreadPrivateLogger(const std::string& name)
{
    LoggerMap& loggers = threadLoggers();
    auto it = loggers.find(name);
    if (it != loggers.end())
        return it->second;
    std::shared_ptr<Logger> logger;
    if (name.empty()) {
        logger = std::make_shared<Logger>("", nullptr, configuredLevel(), kMemoryOff);
    } else {
        const size_t dot = name.rfind('.');
        // For "a.b" the parent is "a", and for "a" it is the empty name, the root, where the
        // recursion ends.
        auto parent = GetThreadPrivateLogger(dot == std::string::npos ? std::string() : name.substr(0, dot));
        logger = std::make_shared<Logger>(name, parent);
    }
    loggers[name] = logger;
    return logger;
}

std::vector<std::string> Logger::memoryLog()
{
    Lock l(gOutMutex);
    return std::vector<std::string>(gMemory.begin(), gMemory.end());
}

void Logger::clearMemoryLog()
{
    Lock l(gOutMutex);
    gMemory.clear();
}

void Logger::resetThreadLoggers()
{
    // A logger still held through a shared_ptr lives on with its old levels; only new look-ups
    // build fresh ones.
    threadLoggers().clear();
}

} // namespace vorn

std::shared_ptr<vorn::Logger> getLogger(const std::string& name, bool diag)
{
    return vorn::Logger::GetThreadPrivateLogger(diag ? "diag." + name : name);
}

std::shared_ptr<vorn::Logger> getLogger(const char* name, bool diag)
{
    // The explicit std::string selects the other overload; passing the pointer on would make this
    // function call itself forever. A null name gives the root logger.
    return getLogger(std::string(name ? name : ""), diag);
}

std::shared_ptr<vorn::Logger> getDiagLogger(const char* name)
{
    return getLogger(name, true);
}

std::shared_ptr<vorn::Logger> getLogger(const std::shared_ptr<vorn::Logger>& logger)
{
    return logger;
}
