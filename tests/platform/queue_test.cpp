/*
 * Checks the message channel that reports the progress of an update, first the sending side alone
 * and then together with the listener program noxqueue. MessageQueue::open picks a POSIX queue or
 * a text file by the form of the name, and send writes a label, a tab and a body. The queue tests
 * read back the raw bytes; the listener tests start the real program, wait for its ready file,
 * send to its queue and compare output and exit code. The ready file sets the order: a sender can
 * open the queue only after the listener has created it.
 */
#include "platform/queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mqueue.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "platform/charset.h"
#include "platform/files.h"
#include "root_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A POSIX queue created by the test, as the installer would, and removed after it.
class TestQueue {
public:
    // Ten messages is the usual Linux limit for processes without privileges, so a larger default
    // could make mq_open fail.
    explicit TestQueue(long message_size = platform::kQueueMessageSize, long max_messages = 10)
        : name_("/noxtest" + platform::unique_name()) {
        mq_attr attr{};
        attr.mq_maxmsg = max_messages;
        attr.mq_msgsize = message_size;
        // O_EXCL makes creation fail if the name exists, so the test cannot pick up messages from
        // another queue.
        q_ = ::mq_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, &attr);
        // A constructor cannot use the ASSERT macros, which return from the function; the
        // exception makes the test fail instead.
        if (q_ == mqd_t(-1)) throw std::runtime_error("cannot create test queue");
        // Receiving fails with a buffer smaller than the queue's message size, even when the
        // waiting message is short.
        buffer_.resize(static_cast<size_t>(message_size));
    }
    ~TestQueue() {
        ::mq_close(q_);
        ::mq_unlink(name_.c_str());
    }
    const std::string& name() const { return name_; }
    std::string receive() {
        timespec deadline{};
        ::clock_gettime(CLOCK_REALTIME, &deadline);
        // mq_timedreceive takes a point in time on the realtime clock, not a duration, hence the
        // current time plus five seconds.
        deadline.tv_sec += 5;
        ssize_t n = ::mq_timedreceive(q_, buffer_.data(), buffer_.size(), nullptr, &deadline);
        // Timeout or error becomes a text that no test expects, so a lost message shows as a
        // failed comparison and not as a hang.
        return n < 0 ? std::string("<nothing>") : buffer_.substr(0, static_cast<size_t>(n));
    }

private:
    std::string name_;
    mqd_t q_;
    std::string buffer_;
};

TEST(PosixQueue, MessagesArriveAsLabelTabBody) {
    TestQueue tq;
    auto q = platform::MessageQueue::open(tq.name());
    q->send("nachricht", "wbInstUpdateDatenbankStart");
    q->send("nachrichtparameter", "wbKopiereNach#daten\\DEMO\\\xC3\xA4rzte.dbf#x");
    // An empty body still leaves the tab, so a reader can split every message at the first tab.
    q->send("fehler", "");
    EXPECT_EQ(tq.receive(), "nachricht\twbInstUpdateDatenbankStart");
    EXPECT_EQ(tq.receive(), "nachrichtparameter\twbKopiereNach#daten\\DEMO\\\xC3\xA4rzte.dbf#x");
    EXPECT_EQ(tq.receive(), "fehler\t");
}

TEST(PosixQueue, OversizedMessagesAreCutAtACharacterBoundary) {
    TestQueue tq(16);
    auto q = platform::MessageQueue::open(tq.name());
    q->send("fehler", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4");   // "fehler\t" + 12 bytes
    std::string got = tq.receive();
    EXPECT_EQ(got, "fehler\t\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4");   // 15 bytes: the 16th would split a letter
    // A cut after the 16th byte would leave half a letter at the end and fail here.
    EXPECT_TRUE(platform::is_utf8(got));
}

TEST(PosixQueue, FailuresToOpenAndToSend) {
    EXPECT_THROW(platform::MessageQueue::open("/noxtest_no_such_queue"), platform::Error);
    EXPECT_THROW(platform::MessageQueue::open("noxinstall"), platform::Error);   // neither form
    EXPECT_THROW(platform::MessageQueue::open("file:"), platform::Error);

    // The queue holds one message and nobody receives: the first send fills it, and the second
    // waits for the 100 ms given to open and then throws.
    TestQueue tq(64, 1);
    auto q = platform::MessageQueue::open(tq.name(), 100ms);
    q->send("nachricht", "eins");
    EXPECT_THROW(q->send("nachricht", "zwei"), platform::Error);   // full, and no one reads it
}

using FileQueue = InRoot;

TEST_F(FileQueue, OneLinePerMessageAppended) {
    // The existing line must survive, which shows that the file is opened for appending.
    put("log/queue.txt", "earlier\tline\n");
    {
        // The part after "file:" is a Windows-style path and is found without regard to case.
        auto q = platform::MessageQueue::open("file:LOG\\Queue.txt");
        q->send("nachricht", "wbInstUpdateDatenbankStart");
        q->send("fehler", "Datei fehlt (1) - starteupdate (12)\n\r");
        q->send("fortschritt", "wbSensordatenBereinigen#1#10");
    }
    // The two line-end characters of the error text have become two spaces, since a raw line feed
    // would split one message into two lines.
    EXPECT_EQ(get("log/queue.txt"),
              "earlier\tline\n"
              "nachricht\twbInstUpdateDatenbankStart\n"
              "fehler\tDatei fehlt (1) - starteupdate (12)  \n"
              "fortschritt\twbSensordatenBereinigen#1#10\n");
    // The folder of the file is not created, and the failure shows at open, not at the first send.
    EXPECT_THROW(platform::MessageQueue::open("file:no\\folder\\q.txt"), platform::Error);
}

// The listener noxqueue, run as the demo runs it.
class Listener : public InRoot {
protected:
    // Each start needs a finish before the next one, because assigning to a thread that is still
    // joinable ends the program.
    void start(std::vector<std::string> extra = {}) {
        // The extra arguments follow the fixed ones, and a later option wins: a further --timeout
        // 2 replaces the 60 given here.
        std::vector<std::string> argv{testsupport::bin("noxqueue").string(), name_, "--ready-file",
                                      (root() / "ready").string(), "--timeout", "60"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // run returns only when the listener has ended, hence the thread. The arguments are
        // captured by copy because start returns long before that, and result_ may be read only
        // after the join.
        runner_ = std::thread([this, argv] { result_ = testsupport::run(argv); });
        // Waits up to 1000 times 10 ms, about ten seconds, and goes on as soon as the file is
        // there.
        for (int i = 0; i < 1000 && !fs::exists(root() / "ready"); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(root() / "ready")) << "listener did not create its queue";
    }
    testsupport::RunResult finish() {
        runner_.join();
        return result_;
    }
    void TearDown() override {
        // After a failed assertion finish may not have run; destroying a joinable thread would end
        // the whole test program.
        if (runner_.joinable()) runner_.join();
        InRoot::TearDown();
    }

    std::string name_ = "/noxtest" + platform::unique_name();
    std::thread runner_;
    testsupport::RunResult result_;
};

TEST_F(Listener, ShowsMessagesAsTextInTheChosenLanguageAndEndsOnEnde) {
    struct Fall {
        std::string sprache;
        std::string ausgabe;
    };
    // A bar has 30 cells and rounds down: 1 of 4 gives 7.5 and shows 7, 1 of 2 gives 15. The
    // output goes to no terminal here, so each progress message gets a line of its own instead of
    // redrawing the last. Steps inside a step are indented by two spaces.
    const std::vector<Fall> faelle = {
        {"de-DE",
         "Datenverzeichnis daten\\DEMO\\\n"
         "Schritt [#######-----------------------] 1/4\n"
         "Die Aktualisierung der Datenbank beginnt\n"
         "Kopiere update\\a.dbf nach daten\\DEMO\\a.dbf\n"
         "  Sensordaten aktualisieren [###############---------------] 1/2\n"
         "  Sensordaten aktualisieren [##############################] 2/2\n"
         "Schritt [###############---------------] 2/4\n"
         "Bereinigung der Datenbank: Kostentr\xC3\xA4ger\n"
         "wbNeuerSchluessel: x | y\n"
         "Aktualisiere daten\\DEMO\\verlauf.dbf (\xC3\xBC" "brig)\n"
         "FEHLER: Datei fehlt (1) - starteupdate (12)\n"},
        {"en",
         "Data directory daten\\DEMO\\\n"
         "Step [#######-----------------------] 1/4\n"
         "The update of the database begins\n"
         "Copying update\\a.dbf to daten\\DEMO\\a.dbf\n"
         "  Updating the sensor data [###############---------------] 1/2\n"
         "  Updating the sensor data [##############################] 2/2\n"
         "Step [###############---------------] 2/4\n"
         "Cleaning the database: health insurers\n"
         "wbNeuerSchluessel: x | y\n"
         "Updating daten\\DEMO\\verlauf.dbf (\xC3\xBC" "brig)\n"
         "FAILURE: Datei fehlt (1) - starteupdate (12)\n"},
    };
    for (const Fall& fall : faelle) {
        // The second round reuses queue name and ready file, which works only because the first
        // listener has removed both.
        start({"--language", fall.sprache});
        {
            auto q = platform::MessageQueue::open(name_);
            // The body is a key followed by its parameters, separated by "#"; the listener puts
            // them into the text of the chosen language.
            q->send("nachrichtparameter", "wbInstUpdateDatenbankVerzeichnis#daten\\DEMO\\");
            q->send("fortschritt", "wbInstUpdateDatenbankSchritt#1#4");
            q->send("nachricht", "wbInstUpdateDatenbankStart");
            q->send("nachrichtparameter", "wbKopiereNach#update\\a.dbf#daten\\DEMO\\a.dbf");
            q->send("fortschritt", "wbSensordatenAktualisieren#1#2");
            q->send("fortschritt", "wbSensordatenAktualisieren#2#2");
            q->send("fortschritt", "wbInstUpdateDatenbankSchritt#2#4");
            // With this label the parameter is itself a key and is translated too: wbKostentraeger
            // comes out as "health insurers" in English.
            q->send("nachrichtwoerterbuch", "wbInstBereinigungDatenbank#wbKostentraeger");
            q->send("nachrichtparameter", "wbNeuerSchluessel#x#y");   // a key the listener does not know
            q->send("nachrichtparameter", "wbInstUpdateDatenbankAktualisiereDatei#daten\\DEMO\\verlauf.dbf#\xC3\xBC" "brig");
            // Error text is passed on untranslated in both languages; only the word before it
            // changes, and the line-end characters at its end are dropped.
            q->send("fehler", "Datei fehlt (1) - starteupdate (12)\n\r");
            // This message ends the listener at once; without it the test would wait for the
            // timeout.
            q->send("ende", "");
        }
        auto r = finish();
        EXPECT_EQ(r.exit_code, 1) << r.err;   // a failure was reported
        EXPECT_EQ(r.out, fall.ausgabe) << fall.sprache;
        EXPECT_FALSE(fs::exists(root() / "ready"));
        EXPECT_THROW(platform::MessageQueue::open(name_), platform::Error);   // queue removed
    }
}

TEST_F(Listener, EndsWhenTheWatchedProcessHasEndedAfterShowingWhatIsLeft) {
    pid_t child = -1;
    char* sleep_argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("60"), nullptr};
    // The child sleeps for a minute, far longer than the test needs, so it ends only when it is
    // killed below.
    ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, sleep_argv, environ), 0);
    start({"--pid", std::to_string(child), "--language", "de"});
    {
        auto q = platform::MessageQueue::open(name_);
        q->send("nachricht", "wbInstUpdateDatenbankStart");
    }
    ::kill(child, SIGKILL);   // not yet collected: the listener must see through the zombie
    // The listener has to finish before waitpid is called. Until then the dead child still has its
    // entry in the process table, and a mere test for its existence would find it.
    auto r = finish();
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The message went out before the kill, so it must be shown even if the listener notices the
    // end of the process first.
    EXPECT_EQ(r.out, "Die Aktualisierung der Datenbank beginnt\n");
}

// Without --pid an idle timeout ends a listener that heard an update like
// the end of that update; one that heard nothing reports the timeout.
TEST_F(Listener, IdleTimeoutEndsAsTheUpdateEndedOrAsATimeoutWhenNothingCame) {
    struct Fall {
        std::vector<std::pair<std::string, std::string>> nachrichten;
        int exit;
    };
    // The exit code separates three endings: 0 for an update without failure, 1 when a failure was
    // reported, 3 when nothing arrived at all.
    const std::vector<Fall> faelle = {
        {{{"nachricht", "wbInstUpdateDatenbankStart"}}, 0},
        {{{"nachricht", "wbInstUpdateDatenbankStart"}, {"fehler", "kaputt (1) - x (2)"}}, 1},
        {{}, 3},
    };
    for (const Fall& fall : faelle) {
        // Long enough that a busy machine still sends before it runs out.
        start({"--timeout", "2"});
        {
            // The third case opens the queue but sends nothing; opening alone must not count as
            // having heard an update.
            auto q = platform::MessageQueue::open(name_);
            for (const auto& [label, body] : fall.nachrichten) q->send(label, body);
        }
        auto r = finish();
        EXPECT_EQ(r.exit_code, fall.exit) << r.out << r.err;
        EXPECT_NE(r.err.find("no message for 2 seconds"), std::string::npos) << r.err;
    }
}

// Every key the update's sources send has a text: sent as a message, none
// comes out as it went in.
TEST_F(Listener, KnowsEveryKeyTheUpdateSends) {
    std::set<std::string> keys;
    // Matches a string literal that starts with wb and a capital letter, up to "#" or the closing
    // quote: from "wbKopiereNach#" it takes wbKopiereNach.
    const std::regex key("\"(wb[A-Z][A-Za-z]+)[#\"]");
    for (const auto& e : fs::recursive_directory_iterator(fs::path(NOX_SOURCE_DIR) / "src")) {
        if (!e.is_regular_file()) continue;
        const std::string text = testsupport::read_file(e.path());
        for (std::sregex_iterator m(text.begin(), text.end(), key), end; m != end; ++m) keys.insert((*m)[1]);
    }
    // If the folder or the pattern no longer fitted, the set would be empty and the loops below
    // would pass without checking anything.
    ASSERT_GT(keys.size(), 15u);
    for (const char* language : {"de-DE", "en"}) {
        start({"--language", language});
        {
            auto q = platform::MessageQueue::open(name_);
            // Every key gets the same two parameters, whether or not its text uses them.
            for (const std::string& k : keys) q->send("nachrichtparameter", k + "#daten\\KLIN02\\x.dbf#y");
            q->send("ende", "");
        }
        auto r = finish();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // A key without a text is printed as it is, as wbNeuerSchluessel is in the language test,
        // so finding a key in the output means that its text is missing.
        for (const std::string& k : keys) EXPECT_EQ(r.out.find(k), std::string::npos) << language << ": " << k;
    }
}

// On a terminal the bars stay on the last line and are redrawn in place; a
// line longer than the terminal would wrap and could no longer be redrawn,
// so the bars narrow to fit, labels and counts kept whole.
TEST_F(Listener, OnANarrowTerminalTheBarsFitTheLine) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    winsize size{};
    // 60 columns are too few for two full bars of 30 cells with their labels and counts on one
    // line.
    size.ws_col = 60;
    ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);

    const std::string listener = testsupport::bin("noxqueue").string(), ready = (root() / "ready").string();
    // The listener is started by hand here, since its output has to go to the terminal and not be
    // collected by testsupport::run.
    std::vector<std::string> args{listener, name_, "--ready-file", ready, "--language", "de-DE"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, terminal, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, listener.c_str(), &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(terminal);
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(10ms);
    {
        auto q = platform::MessageQueue::open(name_);
        q->send("nachrichtparameter", "wbInstUpdateDatenbankVerzeichnis#daten\\KLIN02\\");
        q->send("fortschritt", "wbInstUpdateDatenbankSchritt#1#125");
        q->send("nachricht", "wbInstUpdateDatenbankStart");
        q->send("fortschritt", "wbInstUpdateDatenbankSchritt#99#125");
        // These ten steps belong to step 99 of the outer count, so both bars have to share the
        // last line while they arrive.
        for (int i = 1; i <= 10; ++i) q->send("fortschritt", "wbSensordatenAktualisieren#" + std::to_string(i) + "#10");
        q->send("fortschritt", "wbInstUpdateDatenbankSchritt#125#125");
        q->send("ende", "");
    }
    std::string screen;
    char buffer[4096];
    // On Linux this read fails once no process has the terminal side open, and that ends the loop.
    // It needs the parent's own copy closed, as done right after the spawn. Reading comes before
    // waitpid because a listener blocked on a full terminal would never end.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // What the terminal shows, line by line: the text between carriage
    // returns and line feeds, without the erase and highlight sequences.
    std::vector<std::string> lines{""};
    for (size_t i = 0; i < screen.size(); ++i) {
        // Skips from the escape character to the letter that ends the sequence; the loop's own
        // step then passes that letter.
        if (screen[i] == '\033') {
            while (i < screen.size() && !std::isalpha(static_cast<unsigned char>(screen[i]))) ++i;
        } else if (screen[i] == '\r' || screen[i] == '\n') {
            // A carriage return followed by a line feed, or by further returns, starts only one
            // new line.
            if (!lines.back().empty()) lines.emplace_back();
        } else {
            lines.back() += screen[i];
        }
    }
    // One column of the 60 stays free, as writing into the last one may already wrap. Code points
    // are counted because a letter such as ä takes two bytes but one column.
    for (const std::string& line : lines) EXPECT_LE(platform::code_points(line).size(), 59u) << line;
    // regex_match needs the pattern to cover the whole line, so leftover characters of an earlier,
    // longer state would make it fail.
    auto shown = [&](const std::string& pattern) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return std::regex_match(l, std::regex(pattern)); });
    };
    EXPECT_TRUE(shown("Datenverzeichnis daten\\\\KLIN02\\\\")) << screen;
    // Both bars on one line: the outer one still partly open at 99 of 125, the inner one full.
    EXPECT_TRUE(shown("Schritt \\[#+-*\\] 99/125  Sensordaten aktualisieren \\[#*\\] 10/10")) << screen;
    // After the last outer step the inner bar is gone and the outer one stands alone.
    EXPECT_TRUE(shown("Schritt \\[#+\\] 125/125")) << screen;
}

TEST_F(Listener, ReplacesAStaleQueueAndEndsOnTerm) {
    mq_attr attr{};
    // A leftover queue with room for two messages of 32 bytes: if the listener used it as it is,
    // the 100 characters sent below could not arrive whole.
    attr.mq_maxmsg = 2;
    attr.mq_msgsize = 32;
    mqd_t stale = ::mq_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, &attr);
    ASSERT_NE(stale, mqd_t(-1));
    ::mq_close(stale);
    start();
    {
        auto q = platform::MessageQueue::open(name_);
        q->send("nachricht", std::string(100, 'x'));   // the new queue takes full-size messages
    }
    // SIGTERM: the listener shows what is waiting, then ends.
    ::kill(std::stoi(get("ready")), SIGTERM);   // the ready file holds the listener's pid
    auto r = finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Replacing the old queue is reported on the error stream, so the normal output holds nothing
    // but messages.
    EXPECT_NE(r.err.find("stale"), std::string::npos) << r.err;
    // A text that is no known key is shown unchanged and in full length.
    EXPECT_EQ(r.out, std::string(100, 'x') + "\n");
}

}  // namespace
