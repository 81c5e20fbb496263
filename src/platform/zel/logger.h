// Named loggers with inherited levels. Levels run from 1 (debug) to 4
// (error); a message is written when its level reaches the logger's level.
// Lines go to standard error, or to the file of the "log.file" setting, as
// "<level> <logger name>: <message>". Never log a secret.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vorn {

typedef int LogLevel;
enum : int { LL_DEBUG = 1, LL_INFO = 2, LL_WARN = 3, LL_ERROR = 4 };

class Logger {
public:
    // level and memoryLevel -1: take the parent's on first use.
    Logger(const std::string& name, std::shared_ptr<Logger> parent, int level = -1, int memoryLevel = -1);

    const std::string& getName() const { return name_; }
    const std::shared_ptr<Logger>& getParent() const { return parent_; }
    int getLevel() const { return level_; }
    int getMemoryLevel() const { return memoryLevel_; }
    void setLevel(int level) { level_ = level; }
    void setMemoryLevel(int level) { memoryLevel_ = level; }

    int getEffectiveLevel() const;
    int getEffectiveMemoryLevel() const;
    // An inheriting logger takes its parent's levels once, at its first test.
    bool isLevelEnabled(LogLevel level);

    // Writes one line when level reaches the logger's level, and keeps it in
    // the memory log when it reaches the memory level.
    void log(LogLevel level, const char* file, int line, const char* function, const char* format, ...)
        __attribute__((format(printf, 6, 7)));

    // The calling thread's logger of that name, made on first use together
    // with its dotted ancestors ("a.b.c" under "a.b" under "a" under the root).
    static std::shared_ptr<Logger> GetThreadPrivateLogger(const std::string& name);

    // The most recent lines kept in memory (process-wide, bounded).
    static std::vector<std::string> memoryLog();
    static void clearMemoryLog();
    // Forgets the calling thread's loggers, so that the next look-up reads
    // the settings again.
    static void resetThreadLoggers();

private:
    std::string name_;
    std::shared_ptr<Logger> parent_;
    int level_;
    int memoryLevel_;
};

// Level of a name ("debug", "info", "warn", "error") or digit; 0 when unknown.
int parseLogLevel(const std::string& text);
const char* logLevelName(int level);

} // namespace vorn

std::shared_ptr<vorn::Logger> getLogger(const std::string& name, bool diag = false);
std::shared_ptr<vorn::Logger> getLogger(const char* name, bool diag = false);
std::shared_ptr<vorn::Logger> getDiagLogger(const char* name);
std::shared_ptr<vorn::Logger> getLogger(const std::shared_ptr<vorn::Logger>& logger);
