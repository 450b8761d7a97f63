// Printing through the print menu of a running application: the example
// applications' print ranges printed to print files under several settings
// (margins, borders, header and footer codes, strips, page breaks, hidden
// columns, unformatted) and compared with the expected files in prints/;
// printers, ports and a print server of the test's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "core/ascii.h"
#include "platform/key_syntax.h"
#include "platform/video.h"
#include "shell/runtime.h"
#include "support/example_apps.h"
#include "support/run_program.h"

namespace tarvo {
namespace {

using testing::runCommand;
using testing::shellQuote;
using testing::TempDir;

const std::string kExpected = std::string(TARVO_SOURCE_DIR) + "/tests/e2e/prints/";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Keeps every screen presented, so that a message shown while printing
// can be found afterwards.
class RecordingBackend : public HeadlessBackend {
  public:
    void present(const VideoMemory& video) override {
        screens += dumpScreen(video);
        HeadlessBackend::present(video);
    }
    std::string screens;
};

// Makes the keystroke source of a run from its script and its directory.
using SourceMaker =
    std::function<std::unique_ptr<KeystrokeSource>(ScriptedKeystrokes&, const std::string&)>;

// One application run with a fixed date and the given keys; `env` adds to
// the environment (printers and ports); `makeSource` may put a source of
// its own around the script.
struct PrintRun {
    PrintRun(const std::string& app, const std::string& script,
             std::map<std::string, std::string> env = {}, const SourceMaker& makeSource = {}) {
        std::string example = app;
        for (char& c : example) c = char(std::tolower(static_cast<unsigned char>(c)));
        testing::ProgramResult installed =
            testing::CompiledExamples::shared().install(example, work.path());
        EXPECT_EQ(installed.status, 0) << installed.out;
        KeySyntaxResult parsed = parseKeySyntax(script);
        EXPECT_TRUE(parsed.ok()) << script;
        keystrokes.add(parsed.keys);
        env["VMPATH"] = swap.path();
        env["NOEMS"] = "";
        if (!env.count("PATH")) env["PATH"] = "";
        host.env = Environment::fromMap(env);
        host.hostCurrentDirectory = work.path();
        host.clock = std::make_unique<FixedClock>(DateTime{2026, 3, 5, 9, 0, 0, 0});
        host.backend = &backend;
        if (makeSource) source = makeSource(keystrokes, work.path());
        host.keystrokes = source ? source.get() : &keystrokes;
        Runtime runtime(host);
        try {
            runtime.programStart({app});
        } catch (const ProgramExit&) {
        }
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= 80; ++c) s += char(backend.lastPresented().character(r, c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string file(const std::string& name) const {
        return readFile(std::filesystem::path(work.path()) / name);
    }
    bool showed(const std::string& text) const {
        return backend.screens.find(text) != std::string::npos;
    }
    std::string path(const std::string& name) const {
        return (std::filesystem::path(work.path()) / name).string();
    }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(std::filesystem::path(work.path()) / name);
    }

    TempDir work, swap;
    ScriptedKeystrokes keystrokes;
    std::unique_ptr<KeystrokeSource> source;
    RecordingBackend backend;
    HostServices host;
};

struct PrintCase {
    const char* name;  // the expected file: prints/NAME.prn
    const char* app;
    const char* keys;  // ends with the print file OUT.PRN written and closed
};

// Print menu keys: g go, r range, d destination (f file), o options, p page,
// q quit. Options: h header, f footer, m margins (l r t b n), o borders
// (c r b), s setup, p page length, r format (f u), c column gap, i spacing,
// d codes.
const PrintCase kCases[] = {
    // Two pages of 66 lines with the application's own header.
    {"loan-default", "LOAN", "/pdfOUT~gpq"},
    // 30-line pages, the table's heading row as border row, the header's
    // three parts with the page and the date, a footer, no top margin and
    // a right margin that splits the columns into two strips, with column
    // A repeated at the left of the second.
    {"loan-layout", "LOAN",
     "/poh{ESC}\"Loan|Page #|@\"~fPrinted @~mt{ESC}0~mb{ESC}1~mr{ESC}60~ml{ESC}2~p{ESC}30~"
     "obA11~{ESC}rB12..E24~dfOUT~gpq"},
    // Unformatted: no margins, header, footer or page breaks; double spacing
    // and a column gap.
    {"loan-unformatted", "LOAN", "/poruidc{ESC}2~{ESC}rA1..E14~dfOUT~gq"},
    // A hidden column, a label spilling into empty cells, and a page break
    // forced by a row whose first cell holds |:: (the row is not printed).
    {"stock-breaks", "STOCK",
     "{DOWN 12}|::~{DOWN}A label longer than its column~{HOME}/wchC1~"
     "/prA1..D14~op{ESC}25~mt{ESC}1~mb{ESC}1~{ESC}dfOUT~gpq"},
};

class PrintFiles : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintFiles, MatchTheExpectedPages) {
    const PrintCase& c = GetParam();
    PrintRun run(c.app, c.keys);
    ASSERT_TRUE(run.exists("OUT.PRN")) << run.row(1) << "\n" << run.row(2);
    const std::string expected = readFile(kExpected + c.name + ".prn");
    const std::string printed = run.file("OUT.PRN");
    if (printed != expected) {
        std::ofstream(std::filesystem::path(::testing::TempDir()) / (std::string(c.name) + ".prn"),
                      std::ios::binary)
            << printed;
    }
    EXPECT_EQ(printed, expected) << c.name;
    // Printing leaves the pointer where it was.
    EXPECT_EQ(run.row(1).substr(0, 3), "A1:") << run.row(1);
}

INSTANTIATE_TEST_SUITE_P(Examples, PrintFiles, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

// A printer that TARVO_LPT1 names by its path gets the setup string, the
// emphasis codes around the unprotected cells and the line feeds the
// printer defaults ask for.
TEST(PrintToPrinter, CodesGoToThePrinter) {
    TempDir spool;
    const std::string printer = (std::filesystem::path(spool.path()) / "lpt1.out").string();
    PrintRun run("STOCK", "/pfoos\\027E~doON~dfOFF~{ESC}rA3..D5~gq", {{"TARVO_LPT1", printer}});
    EXPECT_EQ(readFile(printer),
              "\x1b"
              "E\r\n\r\n\r\n\r\n\r\n"
              "    Item                Quantity  Unit price         Value\r\n"
              "    Bolts, 10 mm        ON    1200        0.05 OFF        60.00\r\n"
              "    Nuts, 10 mm         ON    1500        0.03 OFF        45.00\r\n");
}

// Go's checks and the destinations that cannot be used: each is its
// message, and nothing is printed.
TEST(PrintToPrinter, RefusalsAndMissingDestinations) {
    const struct {
        const char* keys;
        const char* message;
        bool lpt1File;  // TARVO_LPT1 names a file (else: no lp along PATH)
    } cases[] = {
        // Keys from the print menu, the range set.
        // 2 + 2 + 6 lines of margins leave no room on a page of 10.
        {"op{ESC}10~{ESC}g", "Margins too large for the page length", true},
        {"crg", "No print range is set", true},
        {"g", "Printer or print file error", false},
        {"dt2{ESC}g", "No serial port: 1", true},
        {"dt4{ESC}g", "No serial port: 2", true},
        // The file prompt's own check.
        {"dfNODIR\\OUT~", "Directory does not exist", true},
    };
    for (const auto& c : cases) {
        TempDir spool;
        const std::string printer = (std::filesystem::path(spool.path()) / "lpt1.out").string();
        std::map<std::string, std::string> env;
        if (c.lpt1File) env["TARVO_LPT1"] = printer;
        PrintRun run("STOCK", std::string("/prA1..D11~") + c.keys, env);
        EXPECT_TRUE(run.showed(c.message)) << c.keys;
        EXPECT_FALSE(std::filesystem::exists(printer)) << c.keys;
        for (const auto& f : std::filesystem::directory_iterator(run.work.path()))
            EXPECT_NE(f.path().extension(), ".PRN") << c.keys;
    }
}

// Wait between pages: message 233 after each page, Enter goes on (other
// keys beep); input that ends there stops the print.
TEST(PrintToPrinter, WaitBetweenPages) {
    PrintRun both("LOAN", "/pfwdfOUT~gx~px~q");
    EXPECT_TRUE(both.showed("Insert the next page and press a key"));
    EXPECT_EQ(both.file("OUT.PRN"), readFile(kExpected + "loan-default.prn"));
    EXPECT_GT(both.backend.bells(), 1);

    PrintRun stopped("LOAN", "/pfwdfOUT~g");
    EXPECT_TRUE(stopped.showed("Insert the next page and press a key"));

    // On, then off again: the pages run through.
    PrintRun off("LOAN", "/pfwfadfOUT~gpq");
    EXPECT_FALSE(off.showed("Insert the next page and press a key"));
    EXPECT_EQ(off.file("OUT.PRN"), readFile(kExpected + "loan-default.prn"));
}

// ------------------------------------------------------------ stopping

// The script's keys, and then, once `armed` says the program is busy (a
// print under way, the spooler running), one key pressed or one Ctrl-Break
// while the program looks for input without waiting, as a user does who
// watches the work start.
class PressedWhileBusy : public KeystrokeSource {
  public:
    enum class Press { kEscape, kBreak };
    PressedWhileBusy(ScriptedKeystrokes& script, Press press, std::function<bool()> armed)
        : script_(script), press_(press), armed_(std::move(armed)) {}

    bool keystrokeWaiting() override {
        if (press_ == Press::kEscape && !pressed_ && armed_()) pending_ = true;
        return pending_;
    }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override {
        if (std::exchange(pending_, false)) {
            pressed_ = true;
            return keystrokeForKey(keys::escape);
        }
        return script_.readKeystroke(present);
    }
    bool inputEnded() const override { return !pending_ && script_.inputEnded(); }
    bool takeBreakInterrupt() override {
        if (press_ == Press::kBreak && !pressed_ && armed_()) {
            pressed_ = true;
            return true;
        }
        return script_.takeBreakInterrupt();
    }
    bool pressed() const { return pressed_; }

  private:
    ScriptedKeystrokes& script_;
    Press press_;
    std::function<bool()> armed_;
    bool pending_ = false, pressed_ = false;
};

// True once a print file under way (its temporary file) holds a line.
bool printUnderWay(const std::string& dir) {
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().filename().string().rfind(".tarvo-print-", 0) == 0 &&
            std::filesystem::file_size(f.path()) > 0)
            return true;
    return false;
}

// Ctrl-Break while a print runs stops it at the next line: the print file
// holds the first lines only, and the menu and the pointer are as they were.
TEST(PrintToPrinter, CtrlBreakStopsThePrint) {
    PressedWhileBusy* pressing = nullptr;
    PrintRun run("LOAN", "/pdfOUT~gq", {}, [&](ScriptedKeystrokes& script, const std::string& dir) {
        auto s = std::make_unique<PressedWhileBusy>(script, PressedWhileBusy::Press::kBreak,
                                                    [dir] { return printUnderWay(dir); });
        pressing = s.get();
        return s;
    });
    ASSERT_TRUE(pressing && pressing->pressed());
    ASSERT_TRUE(run.exists("OUT.PRN"));
    const std::string printed = run.file("OUT.PRN");
    const std::string whole = readFile(kExpected + "loan-default.prn");
    EXPECT_FALSE(printed.empty());
    EXPECT_LT(printed.size() * 4, whole.size()) << printed;
    EXPECT_EQ(whole.substr(0, printed.size()), printed);
    EXPECT_EQ(run.row(1).substr(0, 3), "A1:") << run.row(1);
}

// Esc while the spooler program works stops it, as the window's message
// says; so does Ctrl-Break. The data file goes, nothing is reported, and
// the runtime does not wait for the spooler's own end.
TEST(PrintToPrinter, EscapeOrBreakStopsTheSpooler) {
    for (const auto press : {PressedWhileBusy::Press::kEscape, PressedWhileBusy::Press::kBreak}) {
        TempDir bin;
        // A spooler that takes its time: it says it started, then sleeps.
        bin.write("VRK", "#!/bin/sh\necho $$ > started\nexec sleep 60\n");
        std::filesystem::permissions(bin / "VRK", std::filesystem::perms(0755));
        PressedWhileBusy* pressing = nullptr;
        const auto before = std::chrono::steady_clock::now();
        PrintRun run("LOAN", "/pdls{ESC}g", {{"PATH", bin.path()}},
                     [&](ScriptedKeystrokes& script, const std::string& dir) {
                         auto s = std::make_unique<PressedWhileBusy>(script, press, [dir] {
                             return std::filesystem::exists(dir + "/started");
                         });
                         pressing = s.get();
                         return s;
                     });
        const auto took = std::chrono::steady_clock::now() - before;
        ASSERT_TRUE(pressing && pressing->pressed());
        EXPECT_LT(took, std::chrono::seconds(20));
        EXPECT_TRUE(run.showed("Press Esc to stop printing"));
        EXPECT_FALSE(run.showed("File not found"));
        for (const auto& f : std::filesystem::directory_iterator(run.work.path()))
            EXPECT_NE(upperCase(f.path().extension().string()), ".VRK") << f.path();
        // The spooler is gone.
        const int pid = std::atoi(run.file("started").c_str());
        ASSERT_GT(pid, 0);
        EXPECT_NE(::kill(pid, 0), 0);
    }
}

// ------------------------------------------------------------ a print server

std::optional<std::string> findProgram(const std::string& name,
                                       std::vector<std::string> dirs = {}) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (size_t at = 0; at <= rest.size();) {
        const size_t colon = std::min(rest.find(':', at), rest.size());
        dirs.push_back(rest.substr(at, colon - at));
        at = colon + 1;
    }
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A port on the loopback interface that nothing listens on just now.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A print server of the test's own: cupsd on a private loopback port with
// its configuration, spool, state and logs in a temporary directory, and
// one queue `tarvo` whose device is the file `output()`. Nothing of the
// machine's own print system is used or touched. The queue has a filter of
// its own that passes the job's bytes on as they are: the scheduler writes
// a file device only from a filter's output, and a queue without filters
// completes its jobs without writing anything.
class PrivatePrintServer {
  public:
    // Empty when the print system is not installed.
    static std::optional<std::string> missing() {
        for (const char* program : {"cupsd", "lpadmin", "lp"})
            if (!findProgram(program, {"/usr/sbin", "/usr/local/sbin"}))
                return std::string(program) + " is not installed";
        if (!serverBin()) return std::string("no directory of the scheduler's helper programs");
        return std::nullopt;
    }

    PrivatePrintServer() {
        namespace fs = std::filesystem;
        // The scheduler runs filters as an unprivileged user: it must reach
        // the filter, the spooled job and nothing else it does not own.
        fs::permissions(dir_.path(), fs::perms(0755));
        for (const char* sub : {"conf", "spool", "cache", "state", "log", "bin/filter", "out"})
            fs::create_directories(fs::path(dir_.path()) / sub);
        fs::permissions(dir_ / "out", fs::perms(0777));
        for (const char* sub : {"daemon", "backend", "notifier"})
            fs::create_symlink(fs::path(*serverBin()) / sub, fs::path(dir_ / "bin") / sub);
        dir_.write("bin/filter/passthrough",
                   "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n");
        fs::permissions(dir_ / "bin/filter/passthrough", fs::perms(0755));
        port_ = freeLoopbackPort();
        dir_.write("conf/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                          "\nLogLevel debug\nWebInterface No\nBrowsing No\n"
                                          "DefaultAuthType None\n"
                                          "<Location />\nOrder allow,deny\nAllow all\n"
                                          "</Location>\n"
                                          "<Policy default>\n<Limit All>\nOrder deny,allow\n"
                                          "Allow all\n</Limit>\n</Policy>\n");
        dir_.write("conf/cups-files.conf",
                   "FileDevice Yes\nServerRoot " + dir_ / "conf" + "\nServerBin " + dir_ / "bin" +
                       "\nRequestRoot " + dir_ / "spool" + "\nTempDir " + dir_ / "spool" +
                       "\nCacheDir " + dir_ / "cache" + "\nStateDir " + dir_ / "state" +
                       "\nErrorLog " + log() + "\nAccessLog " + dir_ / "log/access_log" +
                       "\nPageLog " + dir_ / "log/page_log" + "\n");
        dir_.write("text.ppd", kTextPpd);
        start();
    }
    ~PrivatePrintServer() { stop(); }
    PrivatePrintServer(const PrivatePrintServer&) = delete;
    PrivatePrintServer& operator=(const PrivatePrintServer&) = delete;

    bool running() const { return running_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string output() const { return dir_ / "out/job.txt"; }
    std::string log() const { return dir_ / "log/error_log"; }
    std::string logTail() const {
        const std::string all = readFile(log()) + readFile(dir_ / "log/stdout");
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    }

    // Adds the queue; the error text, empty when it was added.
    std::string addQueue() const {
        const auto lpadmin = findProgram("lpadmin", {"/usr/sbin", "/usr/local/sbin"});
        const auto r = runCommand("timeout 30 " + shellQuote(*lpadmin) + " -h " + server() +
                                      " -p tarvo -E -v " + shellQuote("file://" + output()) +
                                      " -P " + shellQuote(dir_ / "text.ppd"),
                                  dir_.path());
        return r.status == 0 ? "" : "lpadmin: " + r.out;
    }

    // Waits (at most `seconds`) until the queue's file holds `size` bytes.
    std::string awaitOutput(size_t size, int seconds) const {
        std::string got;
        for (int i = 0; i < seconds * 20; ++i) {
            got = readFile(output());
            if (got.size() >= size) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return got;
    }

  private:
    static std::optional<std::string> serverBin() {
        for (const char* dir : {"/usr/lib/cups", "/usr/libexec/cups", "/usr/local/lib/cups"})
            if (std::filesystem::exists(std::string(dir) + "/daemon")) return std::string(dir);
        return std::nullopt;
    }

    void start() {
        const std::string cupsd = *findProgram("cupsd", {"/usr/sbin", "/usr/local/sbin"});
        const std::string conf = dir_ / "conf/cupsd.conf";
        const std::string files = dir_ / "conf/cups-files.conf";
        const std::string out = dir_ / "log/stdout";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready when it takes connections; gone or ten seconds: not started.
        for (int i = 0; pid_ > 0 && i < 200; ++i) {
            if (accepts(port_)) {
                running_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    static constexpr const char* kTextPpd =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
        "*PCFileName: \"TEXTFILE.PPD\"\n*Manufacturer: \"Generic\"\n*Product: \"(Text file)\"\n"
        "*ModelName: \"Text file\"\n*ShortNickName: \"Text file\"\n*NickName: \"Text file\"\n"
        "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
        "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
        "*cupsFilter: \"application/vnd.cups-raw 0 passthrough\"\n"
        "*cupsFilter: \"text/plain 0 passthrough\"\n"
        "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n*PageSize Letter: \"\"\n"
        "*CloseUI: *PageSize\n*DefaultImageableArea: Letter\n"
        "*ImageableArea Letter: \"0 0 612 792\"\n*DefaultPaperDimension: Letter\n"
        "*PaperDimension Letter: \"612 792\"\n";

    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool running_ = false;
};

// LPT1: through the print system: TARVO_LPT1 names a queue of a print server
// that CUPS_SERVER names, and the job that reaches the queue's device holds
// the printer's bytes as they were sent (setup string, emphasis codes, line
// ends), unconverted.
TEST(PrintToPrinter, ThroughAPrintServerQueue) {
    if (auto why = PrivatePrintServer::missing()) GTEST_SKIP() << *why;
    PrivatePrintServer server;
    ASSERT_TRUE(server.running()) << server.logTail();
    const std::string refused = server.addQueue();
    ASSERT_EQ(refused, "") << server.logTail();
    const char* path = std::getenv("PATH");
    PrintRun run("STOCK", "/pfoos\\027E~doON~dfOFF~{ESC}rA3..D5~gq",
                 {{"TARVO_LPT1", "lp:tarvo"},
                  {"CUPS_SERVER", server.server()},
                  {"PATH", path ? path : "/usr/bin:/bin"}});
    EXPECT_FALSE(run.showed("Printer or print file error"));
    const std::string expected =
        "\x1b"
        "E\r\n\r\n\r\n\r\n\r\n"
        "    Item                Quantity  Unit price         Value\r\n"
        "    Bolts, 10 mm        ON    1200        0.05 OFF        60.00\r\n"
        "    Nuts, 10 mm         ON    1500        0.03 OFF        45.00\r\n";
    EXPECT_EQ(server.awaitOutput(expected.size(), 30), expected) << server.logTail();

    // A queue the server does not have is the printer error, not a hang.
    PrintRun missingQueue("STOCK", "/prA3..D5~g",
                          {{"TARVO_LPT1", "lp:nosuchqueue"},
                           {"CUPS_SERVER", server.server()},
                           {"PATH", path ? path : "/usr/bin:/bin"}});
    EXPECT_TRUE(missingQueue.showed("Printer or print file error"));
}

}  // namespace
}  // namespace tarvo
