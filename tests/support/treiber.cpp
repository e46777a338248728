#include "support/treiber.h"

#include <cstdlib>

#include "platform/paths.h"

namespace fixture {

ImVerzeichnis::ImVerzeichnis(const fs::path& verzeichnis, const std::optional<fs::path>& temp)
    : vorher_(fs::current_path()) {
    if (temp) {
        if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
        ::setenv("TMPDIR", temp->c_str(), 1);
        temp_gewechselt_ = true;
    }
    fs::current_path(verzeichnis);
}

ImVerzeichnis::~ImVerzeichnis() {
    std::error_code ec;
    fs::current_path(vorher_, ec);
    if (!temp_gewechselt_) return;
    if (tmpdir_) ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
}

Treiber::Treiber(const Installation& inst, const std::string& signatur)
    : hier_(inst), queue_(inst.root() / "treiber_nachrichten.txt") {
    fs::remove(queue_);
    d_ = std::make_unique<dbupdate>();
    d_->_signaturbearbeitung = signatur + "\\";
    d_->_namequeue = "file:" + queue_.string();
    d_->startequeue();
}

Treiber::~Treiber() {
    try {
        d_->loescheBlankoTabellen();
    } catch (...) {
    }
    d_.reset();
}

std::vector<Nachricht> Treiber::nachrichten() const { return nachrichtenAus(queue_); }

Treiberfall::Treiberfall() {
    fs::create_directories(daten("system"));
}

Treiberfall::~Treiberfall() = default;

dbupdate& Treiberfall::treiber() {
    if (!treiber_) {
        treiber_ = std::make_unique<Treiber>(inst, "KLINIK");
        (*treiber_)->importverzeichnisseermitteln(true);
    }
    return **treiber_;
}

fs::path Treiberfall::vorlagenkopie(const std::string& rel) {
    return platform::resolve(dbupdate::dateisystempfad(treiber().pfadVorlage(rel)));
}

}  // namespace fixture
