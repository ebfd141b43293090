// Shared by the project library's tests: a temporary folder, whole-file
// reads and writes, and a fixture that points the application folders and
// the user's configuration folder into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace orveltest {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvelTest.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates missing parent folders.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline std::string dataFile(const std::string& name) { return std::string(ORVEL_TEST_DATA_DIR) + "/" + name; }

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
