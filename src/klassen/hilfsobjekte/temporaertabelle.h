// A work table under a temporary name: its .dbf, .fpt and .cdx are removed
// when the object goes out of scope, whatever happened; a failure to remove
// them is of no concern.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

class Temporaertabelle {
public:
    explicit Temporaertabelle(std::filesystem::path dbf) : _dbf(std::move(dbf)) {}
    ~Temporaertabelle() {
        std::error_code ec;
        for (const char* endung : {".dbf", ".fpt", ".cdx"})
            std::filesystem::remove(std::filesystem::path(_dbf).replace_extension(endung), ec);
    }
    Temporaertabelle(const Temporaertabelle&) = delete;
    Temporaertabelle& operator=(const Temporaertabelle&) = delete;

    const std::filesystem::path& pfad() const { return _dbf; }

private:
    std::filesystem::path _dbf;
};
