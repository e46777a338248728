// Benchmark of the whole update, as the installer starts it, against the
// physical floor of the same work: copying the data folder and packing it
// into a password-protected zip.
//
//   bench_update [PATIENTS...] [--rounds N]     (default: 2000 20000, 3 rounds)
//
// For each size the noxdemo beside this program writes one demo
// installation (tables encrypted as older releases left some). Every round
// runs on a fresh copy of it:
//   - `noxupdate update` in the copy: a child process of this program that
//     enters the tool as its main() does (the dbfenc it starts is a process
//     of its own as in every run), so that it can report afterwards how
//     often the engine replaced the files of verlauf and diabetik. Its
//     messages go to a pipe that this program reads with a time stamp per
//     message, so that the time between one progress message and the next
//     is the step the first one announces; its peak memory is the child's
//     maximum resident set (what `/usr/bin/time -v` reports; it includes
//     the few MB of this program that the child starts with);
//   - `cp -r daten` followed by `zip -r -6 -P` of the same folder;
//   - a threaded `7z a -tzip -mem=AES256 -mx=1` of the same folder.
// Medians over the rounds give the ratios; the phases are those of the
// median update.
//
// Sizes of 100000 patients and more need 8 GB of free memory and of free
// disk space; without them they are left out with a line saying so.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "demo_installation.h"
#include "einstieg/noxupdate.h"
#include "xbase/change_counts.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seit(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Ergebnis {
    int status = 0;
    double sekunden = 0;
    double spitze_mb = 0;   // maximum resident set of the child
};

// Runs `kind` in a child process in `ordner` (standard input /dev/null,
// output dropped) and waits for it; its result is the exit status.
template <class Kind>
Ergebnis imKind(const fs::path& ordner, Kind&& kind) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (::chdir(ordner.c_str()) != 0) ::_exit(126);
        ::_exit(kind());
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    Ergebnis e;
    e.sekunden = seit(start);
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    e.spitze_mb = ru.ru_maxrss / 1024.0;
    return e;
}

// Runs a program (no shell) in `ordner` and waits for it.
Ergebnis starte(const fs::path& ordner, const std::string& programm, const std::vector<std::string>& argumente) {
    std::vector<char*> argv{const_cast<char*>(programm.c_str())};
    for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return imKind(ordner, [&] {
        ::execv(programm.c_str(), argv.data());
        return 127;
    });
}

struct Nachricht {
    double zeit;
    std::string text;
};

// Reads the message pipe of a run on a thread of its own until stop().
class Beobachter {
public:
    explicit Beobachter(const fs::path& fifo) : start_(Clock::now()) {
        // Opened for reading and writing, so that the open does not wait
        // for the update and the pipe never reports its end.
        fifo_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fifo_ < 0) {
            std::perror("message pipe");
            std::exit(1);
        }
        thread_ = std::thread([this] { lauf(); });
    }
    ~Beobachter() {
        stop();
        ::close(fifo_);
    }

    void stop() {
        if (!thread_.joinable()) return;
        ende_ = true;
        thread_.join();
    }
    const std::vector<Nachricht>& nachrichten() const { return nachrichten_; }

private:
    void lauf() {
        pollfd fd{fifo_, POLLIN, 0};
        for (;;) {
            const bool zuletzt = ende_.load();
            ::poll(&fd, 1, 20);
            lesePipe();
            if (zuletzt) break;
        }
        if (!rest_.empty()) nachrichten_.push_back({seit(start_), rest_});
    }

    void lesePipe() {
        char buf[65536];
        for (ssize_t n; (n = ::read(fifo_, buf, sizeof buf)) > 0;) {
            rest_.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = rest_.find('\n')) != std::string::npos; rest_.erase(0, nl + 1))
                nachrichten_.push_back({seit(start_), rest_.substr(0, nl)});
        }
    }

    Clock::time_point start_;
    int fifo_ = -1;
    std::string rest_;
    std::vector<Nachricht> nachrichten_;
    std::atomic<bool> ende_{false};
    std::thread thread_;
};

struct Phase {
    std::string name;
    double sekunden;
};

// The key of a message: its body up to the first parameter.
std::string schluessel(const std::string& zeile) {
    const size_t tab = zeile.find('\t');
    const std::string body = tab == std::string::npos ? zeile : zeile.substr(tab + 1);
    return body.substr(0, body.find('#'));
}

// The position of the step that a progress message announces, or 0.
int schrittposition(const std::string& zeile) {
    const std::string kopf = "fortschritt\twbInstUpdateDatenbankSchritt#";
    return zeile.rfind(kopf, 0) == 0 ? std::atoi(zeile.c_str() + kopf.size()) : 0;
}

// The phases of a run: the start of each data directory (from the start
// of the run or the message that names the directory to its first step:
// the check of its tables before anything changes), and each step (by its
// position in the step list, with the key of the first other message it
// sends), each summed over the data directories.
std::vector<Phase> phasen(const std::vector<Nachricht>& nachrichten, double ende) {
    std::vector<Phase> liste{{"start of a data directory, before its first step",
                              nachrichten.empty() ? ende : nachrichten[0].zeit}};
    std::map<int, size_t> schritt;   // position -> index in liste
    size_t aktuell = 0;
    bool benannt = true;
    for (size_t i = 0; i < nachrichten.size(); ++i) {
        const double bis = i + 1 < nachrichten.size() ? nachrichten[i + 1].zeit : ende;
        if (const int pos = schrittposition(nachrichten[i].text); pos > 0) {
            auto [it, neu] = schritt.emplace(pos, liste.size());
            if (neu) liste.push_back({"step " + std::to_string(pos), 0});
            aktuell = it->second;
            benannt = !neu;
        } else if (schluessel(nachrichten[i].text) == "wbInstUpdateDatenbankVerzeichnis") {
            aktuell = 0;
            benannt = true;
        } else if (!benannt) {
            liste[aktuell].name += " " + schluessel(nachrichten[i].text);
            benannt = true;
        }
        liste[aktuell].sekunden += bis - nachrichten[i].zeit;
    }
    return liste;
}

// The time of the phase whose name holds `key`.
double phase(const std::vector<Phase>& liste, const std::string& key) {
    for (const auto& p : liste)
        if (p.name.find(key) != std::string::npos) return p.sekunden;
    return 0;
}

struct Updatelauf {
    Ergebnis ergebnis;
    std::vector<Phase> phasen;
    std::map<std::string, xbase::TableWrites> schreibvorgaenge;   // verlauf and diabetik
};

void kopiereBaum(const fs::path& von, const fs::path& nach) {
    fs::remove_all(nach);
    if (starte(".", "/bin/cp", {"-a", von.string(), nach.string()}).status != 0) std::exit(1);
}

bool grosseTabelle(const fs::path& dbf) {
    std::string name = dbf.filename().string();
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    return name == "verlauf.dbf" || name == "diabetik.dbf";
}

// The update in a child process that reports, in `bericht`, the table
// writes of verlauf and diabetik ("path below daten, replacements, index
// writes" a line).
Ergebnis updateImKind(const fs::path& lauf, const fs::path& fifo, const fs::path& bericht) {
    return imKind(lauf, [&] {
        std::vector<std::string> argumente{(bench::programme() / "noxupdate").string(), "update",
                                           "file:" + fifo.string(), "de-DE"};
        std::vector<char*> argv;
        for (auto& a : argumente) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status = noxupdate(static_cast<int>(argumente.size()), argv.data());
        std::ofstream out(bericht);
        for (const auto& [dbf, n] : xbase::all_table_writes()) {
            const fs::path pfad = fs::relative(dbf, lauf / "daten");
            // The data directories' tables only, not the scratch copies in temp folders.
            if (grosseTabelle(dbf) && !pfad.empty() && *pfad.begin() != "..")
                out << pfad.string() << '\t' << n.replacements << '\t' << n.index_writes
                    << '\n';
        }
        return status;
    });
}

std::map<std::string, xbase::TableWrites> leseBericht(const fs::path& bericht) {
    std::map<std::string, xbase::TableWrites> schreibvorgaenge;
    std::ifstream in(bericht);
    std::string pfad;
    xbase::TableWrites n;
    while (std::getline(in, pfad, '\t') && in >> n.replacements >> n.index_writes) {
        schreibvorgaenge[pfad] = n;
        in.ignore(1);
    }
    return schreibvorgaenge;
}

Updatelauf update(const fs::path& vorlage, const fs::path& lauf) {
    kopiereBaum(vorlage, lauf);
    fs::create_directories(lauf / "tmp");
    const fs::path fifo = lauf / "nachrichten.pipe";
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        std::perror("mkfifo");
        std::exit(1);
    }
    ::setenv("TMPDIR", (lauf / "tmp").c_str(), 1);
    ::sync();
    Updatelauf u;
    Beobachter beobachter(fifo);
    u.ergebnis = updateImKind(lauf, fifo, lauf / "schreibvorgaenge.txt");
    beobachter.stop();
    if (u.ergebnis.status != 0) {
        std::fprintf(stderr, "noxupdate ended with exit status %d in %s\n", u.ergebnis.status, lauf.c_str());
        std::exit(1);
    }
    u.phasen = phasen(beobachter.nachrichten(), u.ergebnis.sekunden);
    u.schreibvorgaenge = leseBericht(lauf / "schreibvorgaenge.txt");
    fs::remove_all(lauf);
    return u;
}

constexpr const char* kKennwort = "bench-kennwort";

// cp -r of the data folder and a zip of it at deflate level 6 with a password.
double kopieUndZip(const fs::path& inst) {
    fs::remove_all(inst / "daten_kopie");
    fs::remove(inst / "kopie.zip");
    ::sync();
    const auto start = Clock::now();
    if (starte(inst, "/bin/cp", {"-r", "daten", "daten_kopie"}).status != 0 ||
        starte(inst, "/usr/bin/zip", {"-q", "-r", "-6", "-P", kKennwort, "kopie.zip", "daten"}).status != 0) {
        std::fprintf(stderr, "cp or zip failed\n");
        std::exit(1);
    }
    const double s = seit(start);
    fs::remove_all(inst / "daten_kopie");
    fs::remove(inst / "kopie.zip");
    return s;
}

double siebenZip(const fs::path& inst) {
    fs::remove(inst / "kopie.7z.zip");
    ::sync();
    const Ergebnis e = starte(inst, "/usr/bin/7z",
                              {"a", "-bso0", "-bsp0", "-tzip", "-mem=AES256", "-mx=1", "-mmt=on",
                               std::string("-p") + kKennwort, "kopie.7z.zip", "daten"});
    if (e.status != 0) {
        std::fprintf(stderr, "7z failed\n");
        std::exit(1);
    }
    fs::remove(inst / "kopie.7z.zip");
    return e.sekunden;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Free memory (MemAvailable) in GB.
double freierSpeicherGb() {
    // Lines of the form "MemAvailable:   24104312 kB".
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream felder(line);
        std::string name;
        double kb = 0;
        if (felder >> name >> kb && name == "MemAvailable:") return kb / 1024 / 1024;
    }
    return 0;
}

void messe(int patienten, int runden, const fs::path& temp) {
    ::setenv("TMPDIR", temp.c_str(), 1);
    if (patienten >= 100000) {
        const double platte = fs::space(temp).available / 1e9;
        const double speicher = freierSpeicherGb();
        if (platte < 8 || speicher < 8) {
            std::printf("\npatients %d: left out (%.1f GB memory, %.1f GB disk free; 8 GB of each needed)\n",
                        patienten, speicher, platte);
            return;
        }
    }
    const fs::path vorlage = bench::demoInstallation("bench_update", patienten, {"--encrypt"});
    const fs::path lauf = vorlage.string() + "_lauf";
    const double mb = bench::groesse(vorlage / "daten") / 1e6;

    std::vector<Updatelauf> laeufe;
    std::vector<double> updates, floors, sieben, sicherungen;
    for (int r = 0; r < runden; ++r) {
        laeufe.push_back(update(vorlage, lauf));
        updates.push_back(laeufe.back().ergebnis.sekunden);
        sicherungen.push_back(phase(laeufe.back().phasen, "wbInstUpdateErstelleSicherung"));
        floors.push_back(kopieUndZip(vorlage));
        sieben.push_back(siebenZip(vorlage));
    }
    const double u = median(updates), f = median(floors), z = median(sieben), b = median(sicherungen);
    const Updatelauf& mitte = *std::min_element(laeufe.begin(), laeufe.end(), [&](const auto& a, const auto& c) {
        return std::abs(a.ergebnis.sekunden - u) < std::abs(c.ergebnis.sekunden - u);
    });
    double spitze = 0;
    for (const auto& l : laeufe) spitze = std::max(spitze, l.ergebnis.spitze_mb);

    std::printf("\npatients %d, daten %.1f MB, %d rounds (medians)\n", patienten, mb, runden);
    std::printf("  %-44s %8.2f s   peak memory %.1f MB\n", "noxupdate update", u, spitze);
    std::printf("  %-44s %8.2f s\n", "cp -r daten + zip -r -6 -P", f);
    std::printf("  %-44s %8.2f s\n", "7z a -tzip -mem=AES256 -mx=1 (threaded)", z);
    std::printf("  %-44s %8.2f s\n", "backup step (wbInstUpdateErstelleSicherung)", b);
    std::printf("  ratio update / (cp + zip)   %.2f\n", u / f);
    std::printf("  ratio backup / 7z           %.2f\n", b / z);
    std::printf("  table replacements (index writes of their own) per run:");
    for (const auto& [pfad, n] : mitte.schreibvorgaenge)
        std::printf(" %s %llu (%llu)", pfad.c_str(), static_cast<unsigned long long>(n.replacements),
                    static_cast<unsigned long long>(n.index_writes));
    std::printf("\n  phases of the median run (summed over the data directories):\n");
    for (const auto& p : mitte.phasen)
        if (p.sekunden >= 0.005) std::printf("    %-50s %7.3f s %5.1f %%\n", p.name.c_str(), p.sekunden, 100 * p.sekunden / mitte.ergebnis.sekunden);

    fs::current_path(temp);
    fs::remove_all(vorlage);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> groessen;
    int runden = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            runden = std::atoi(argv[++i]);
        } else if (std::atoi(a.c_str()) > 0) {
            groessen.push_back(std::atoi(a.c_str()));
        } else {
            std::fprintf(stderr, "usage: bench_update [PATIENTS...] [--rounds N]\n");
            return 2;
        }
    }
    if (runden <= 0) runden = 1;
    if (groessen.empty()) groessen = {2000, 20000};
    const fs::path temp = fs::temp_directory_path();
    for (int n : groessen) messe(n, runden, temp);
    return 0;
}
