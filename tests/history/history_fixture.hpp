/*
 * Gives each history test its own directory and log file, and afterwards puts the process back as
 * it was. The current directory belongs to the whole process, so these tests cannot run side by
 * side in one process. A derived fixture calls the base SetUp before its own work and the base
 * TearDown after it.
 */
#pragma once
// A throwaway working directory with json/, made the current directory for
// the test, and a sink that captures log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "runtime/log.hpp"

namespace historytest {

namespace fs = std::filesystem;

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("hostpulse-history-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_ / "json");
        fs::current_path(dir_);
        logFile_ = std::tmpfile();
        previousSink_ = hostpulse::log::setSink(logFile_);
    }
    void TearDown() override {
        // The old sink returns before the file is closed, so the logger is not left with a closed
        // stream.
        hostpulse::log::setSink(previousSink_);
        std::fclose(logFile_);
        fs::current_path(previous_);
        std::error_code ignored;
        // A test may have taken rights away from json/, which would stop remove_all; the directory
        // may also be gone, hence the ignored error.
        fs::permissions(dir_ / "json", fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }

    static void writeFile(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::optional<std::string> readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream all;
        // An empty file yields an empty string, distinct from the nullopt of one that cannot be
        // opened.
        all << in.rdbuf();
        return all.str();
    }
    // Everything logged so far.
    std::string logged() {
        std::fflush(logFile_);
        std::rewind(logFile_);
        std::string text;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, logFile_)) > 0;) text.append(buf, n);
        // Back to the end, so later log lines follow the earlier ones.
        std::fseek(logFile_, 0, SEEK_END);
        return text;
    }

    fs::path previous_, dir_;
    std::FILE* logFile_ = nullptr;
    std::FILE* previousSink_ = nullptr;
};

} // namespace historytest
