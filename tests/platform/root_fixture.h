// A fresh installation root: a temporary folder made the current directory
// for the time of a test, since relative paths are relative to it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;

class InRoot : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    const fs::path& root() const { return dir_.path(); }

    // Creates a file (and its folders) below the root.
    static void put(const std::string& rel, const std::string& content = "x") {
        testsupport::write_file(rel, content);
    }
    static std::string get(const std::string& rel) { return testsupport::read_file(rel); }
    static mode_t mode_of(const std::string& rel) {
        struct stat st{};
        ::stat(rel.c_str(), &st);
        return st.st_mode & 07777;
    }

private:
    testsupport::TempDir dir_;
    fs::path previous_;
};
