// The update driver run in the test process: the installation root as the
// current directory and the installation's temporary folder as the system
// one for the driver's lifetime, messages to a file queue, one data
// directory daten\<signature>\ to work on.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "klassen/updatedb/dbupdate.h"
#include "support/installation.h"

namespace fixture {

namespace fs = std::filesystem;

// The driver, created in an installation root, working on the data
// directory daten\<signatur>\; its template copy is deleted at the end.
class Treiber {
public:
    explicit Treiber(const Installation& inst, const std::string& signatur = kKlinik);
    ~Treiber();
    Treiber(const Treiber&) = delete;
    Treiber& operator=(const Treiber&) = delete;
    dbupdate& operator*() { return *d_; }
    dbupdate* operator->() { return d_.get(); }
    // Messages sent so far (file queue in the root).
    std::vector<Nachricht> nachrichten() const;

private:
    ImVerzeichnis hier_;
    fs::path queue_;
    std::unique_ptr<dbupdate> d_;
};

// A test of driver steps called one by one: an installation without release
// templates (the test writes the ones it needs), the data directory
// daten\KLINIK\ with its system\ folder, and the driver created on first use
// (it copies Update\ then) with the import folders determined.
class Treiberfall : public ::testing::Test {
protected:
    Treiberfall();
    ~Treiberfall() override;

    fs::path root() const { return inst.root(); }
    fs::path vorlage(const std::string& rel) const { return root() / "Update" / "daten" / rel; }
    fs::path sysextra(const std::string& rel) const { return root() / "Update" / "sysextra" / rel; }
    fs::path daten(const std::string& rel) const { return root() / "daten" / "KLINIK" / rel; }
    // The file of a template in the driver's template copy.
    fs::path vorlagenkopie(const std::string& rel);
    dbupdate& treiber();

    Installation inst{ohneVorlagen};

private:
    ImVerzeichnis hier_{inst};
    std::unique_ptr<Treiber> treiber_;
};

}  // namespace fixture
