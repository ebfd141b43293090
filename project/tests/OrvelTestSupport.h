// Shared by the project library's tests: the engine tests' temporary folder
// and whole-file helpers, exception texts, and a fixture that points the
// application folders and the user's configuration folder into a temporary
// folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "zodBase.h"
#include "zodTestFiles.h"

namespace orveltest {

using zodtest::readFile;
using zodtest::TempFolder;
using zodtest::writeFile;

// "Class: message" of the exception f raises, or "no error".
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const zod::Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message().toUtf8();
    }
    return "no error";
}

struct TRun {
    int ExitCode = -1;
    std::string Output;
};

// Runs a command line (arguments already quoted) and collects its output,
// standard error included.
inline TRun run(const std::string& command) {
    TRun r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.Output.append(buf.data(), n);
    int status = ::pclose(pipe);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

inline std::string dataFile(const std::string& name) { return std::string(ORVEL_TEST_DATA_DIR) + "/" + name; }

// A saved document without what changes from run to run: the time of
// writing (the first "Modified") and the program's minor version.
inline std::string masked(std::string text) {
    auto replaceBetween = [&](const std::string& open, const std::string& close, const std::string& with, bool all) {
        for (std::size_t p = 0; (p = text.find(open, p)) != std::string::npos; p += open.size()) {
            std::size_t e = text.find(close, p + open.size());
            if (e == std::string::npos) break;
            text.replace(p + open.size(), e - p - open.size(), with);
            if (!all) break;
        }
    };
    replaceBetween("<Modified>", "</Modified>", "(time of writing)", false);
    replaceBetween("subversion=\"", "\"", "n", true);
    return text;
}

// Sets environment variables for the life of the object.
class EnvironmentGuard {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = ::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvironmentGuard() {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Data folder, projects folder and the user's configuration folder, all in
// a fresh temporary folder.
class AppFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ORVEL_DATA_DIR", tmp / "data");
        env.set("ORVEL_PROJECTS_DIR", tmp / "projects");
        env.set("XDG_CONFIG_HOME", tmp / "config");
        std::filesystem::create_directories(tmp / "data");
    }
    std::string data(const std::string& name) const { return tmp / ("data/" + name); }

    TempFolder tmp;
    EnvironmentGuard env;
};

} // namespace orveltest
