// Messages through a real POSIX message queue, read by a receiver the way
// the installer reads them while the run goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "platform/queue.h"
#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using fixture::Nachricht;

// Owns a message queue and a thread that empties it while the program under test sends. liste_ has
// no lock: the thread alone fills it, and nachrichten() joins the thread before reading.
class Empfaenger {
public:
    Empfaenger() : name_("/noxtest-" + std::to_string(::getpid())) {
        mq_attr attr{};
        // A run sends more than these ten messages can hold, so reading has to go on during the
        // run. Ten is also the usual Linux limit for unprivileged processes.
        attr.mq_maxmsg = 10;
        attr.mq_msgsize = platform::kQueueMessageSize;
        // A queue outlives its process, and O_EXCL would refuse a leftover whose name has the same
        // process number.
        mq_unlink(name_.c_str());
        q_ = mq_open(name_.c_str(), O_CREAT | O_EXCL | O_RDONLY, 0600, &attr);
        // Started in the body and not in the initialiser list, because ende_ and liste_ are
        // declared after leser_ and must exist before lies() uses them.
        if (q_ != (mqd_t)-1) leser_ = std::thread([this] { lies(); });
    }
    ~Empfaenger() {
        // The thread uses q_ until it is joined, so the queue may be closed only afterwards. After
        // nachrichten() the thread is no longer joinable and the join is skipped.
        ende_ = true;
        if (leser_.joinable()) leser_.join();
        if (q_ != (mqd_t)-1) mq_close(q_);
        mq_unlink(name_.c_str());
    }
    bool offen() const { return q_ != (mqd_t)-1; }
    const std::string& name() const { return name_; }
    // Everything received; call after the sender has ended.
    std::vector<Nachricht> nachrichten() {
        ende_ = true;
        if (leser_.joinable()) leser_.join();
        return liste_;
    }

private:
    void lies() {
        // mq_timedreceive fails with EMSGSIZE if the buffer is smaller than the queue's message
        // size, so both use the same constant.
        std::string puffer(platform::kQueueMessageSize, '\0');
        for (;;) {
            timespec bis{};
            clock_gettime(CLOCK_REALTIME, &bis);
            // The deadline is absolute, 50 ms from now, and tv_nsec must stay below one second:
            // 980,000,000 becomes 1,030,000,000, which is carried to one more second and
            // 30,000,000.
            bis.tv_nsec += 50'000'000;
            if (bis.tv_nsec >= 1'000'000'000) { bis.tv_sec += 1; bis.tv_nsec -= 1'000'000'000; }
            ssize_t n = mq_timedreceive(q_, puffer.data(), puffer.size(), nullptr, &bis);
            // ende_ is looked at only when nothing was received, so messages still queued when the
            // sender ends are collected first.
            if (n >= 0) {
                std::string m(puffer.data(), static_cast<size_t>(n));
                const auto tab = m.find('\t');
                liste_.push_back({m.substr(0, tab), tab == std::string::npos ? "" : m.substr(tab + 1)});
            } else if (ende_) {
                return;   // timed out after the sender ended: the queue is empty
            }
        }
    }

    std::string name_;
    mqd_t q_ = (mqd_t)-1;
    std::thread leser_;
    std::atomic<bool> ende_{false};
    std::vector<Nachricht> liste_;
};

TEST(Schlange, RunSendsItsMessagesToThePosixQueue) {
    Empfaenger empfaenger;
    if (!empfaenger.offen()) GTEST_SKIP() << "POSIX message queues are not available here";
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // Exists only in the templates, so the run has to copy it, and the copy gives a message to
    // look for.
    testsupport::write_file(inst / "Update/daten/system/neu.txt", "new\n");
    auto r = inst.starte({"update", empfaenger.name(), "de-DE"});
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const auto liste = empfaenger.nachrichten();
    // More messages than the queue holds at once went through, in order.
    ASSERT_GE(liste.size(), 4u);
    // Gives the position of the first match, or liste.size() if there is none.
    auto stelle = [&](const Nachricht& n) { return std::find(liste.begin(), liste.end(), n) - liste.begin(); };
    // The source path in the middle of the body is not compared; only the command and the target
    // are.
    const auto kopie = std::find_if(liste.begin(), liste.end(), [](const Nachricht& n) {
        return n.body.starts_with("wbKopiereNach#") && n.body.ends_with("#daten\\KLINIK\\SYSTEM\\neu.txt");
    });
    ASSERT_NE(kopie, liste.end());
    EXPECT_EQ(kopie->label, "nachrichtparameter");
    const auto start = stelle({"nachricht", "wbInstUpdateDatenbankStart"});
    const auto journal = stelle({"nachrichtparameter", "wbInstUpdateDatenbankAktualisiereDatei#daten\\KLINIK\\system\\update_schritte"});
    const auto version = stelle({"nachrichtparameter", "wbInstUpdateDatenbankBearbeiteDatei#daten\\KLINIK\\version.dbf"});
    EXPECT_LT(kopie - liste.begin(), start);
    EXPECT_LT(start, journal);
    EXPECT_LT(journal, version);
    // Completes the chain: a message not found would have the position liste.size(), so this check
    // proves that all of them were sent.
    EXPECT_LT(version, static_cast<long>(liste.size()));
}

TEST(Schlange, FailureIsSentUnderTheLabelFehler) {
    Empfaenger empfaenger;
    if (!empfaenger.offen()) GTEST_SKIP() << "POSIX message queues are not available here";
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // A folder where the release refresh must write a file.
    fs::remove(inst / "daten/KLINIK/system/hilfe.txt");
    // Writing below hilfe.txt turns that name into a folder, which is why the file of that name
    // had to be removed first.
    testsupport::write_file(inst / "daten/KLINIK/system/hilfe.txt/inhalt.txt", "x\n");
    auto r = inst.starte({"update", empfaenger.name(), "de-DE"});
    EXPECT_EQ(r.exit_code, 1);
    const auto liste = empfaenger.nachrichten();
    ASSERT_FALSE(liste.empty());
    std::string zeile = inst.fehlertext();
    ASSERT_TRUE(zeile.ends_with("\n\r")) << zeile;
    // The line in fehler.txt ends with LF CR, two characters that the message does not carry.
    zeile.resize(zeile.size() - 2);
    // Comparing with the last element also shows that nothing was sent after the failure.
    EXPECT_EQ(liste.back(), (Nachricht{"fehler", zeile}));
}

}  // namespace
