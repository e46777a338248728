/*
 * Runs the update driver inside the test process against an installation's root. The constructor
 * first clears the old message file, then sets signature and queue name before it starts the
 * queue. The test fixture creates the driver on first demand, so a test can write its templates
 * beforehand.
 */
#include "support/treiber.h"

#include <cstdlib>

#include "platform/paths.h"

namespace fixture {

Treiber::Treiber(const Installation& inst, const std::string& signatur)
    : hier_(inst), queue_(inst.root() / "treiber_nachrichten.txt") {
    fs::remove(queue_);
    d_ = std::make_unique<dbupdate>();
    d_->_signaturbearbeitung = signatur + "\\";
    d_->_namequeue = "file:" + queue_.string();
    d_->startequeue();
}

Treiber::~Treiber() {
    // The template copy is deleted while the driver still exists; an exception must not leave the
    // destructor.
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
