// tarvo-run [options] APP [DATA]: runs a compiled application.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "platform/end_signals.h"
#include "platform/key_syntax.h"
#include "platform/png_file.h"
#include "platform/terminal.h"
#include "shell/runtime.h"
#include "shell/session_commands.h"

namespace {

// Runs an application on a real terminal or on a screen in memory, and reports the outcome as an
// exit status. main turns the options into scripted keystrokes, a screen backend and a keystroke
// source, hands pointers to them over in HostServices, and starts a Runtime with the remaining
// arguments. The end comes as a plain return or as a ProgramExit carrying the status. The graph is
// written from the atEnd callback and the screen is dumped while the Runtime still exists; the
// dump and the failure text are held back until the terminal is restored.
constexpr const char* kUsage =
    "usage: tarvo-run [options] APP [DATA]\n"
    "  --headless          no terminal; the screen lives in memory\n"
    "  --keys TEXT         keystrokes in macro key syntax ({DOWN 3}12~, /, {ESC})\n"
    "  --keys-file FILE    the same from a file\n"
    "  --dump-screen       at the end, print the last screen (UTF-8, 80 columns)\n"
    "  --adapter KIND      vga (default), ega, cga, mono, hercules\n"
    "  --graph-png FILE    at the end, write the current graph as a PNG picture\n"
    "  --help, --version\n"
    "exit status: 0 on a normal end, 1 when the program ends because of a failure\n"
    "(the message is repeated on standard error), 2 for a bad option\n";

// Keys from the script first, then from the terminal. Once the terminal has
// ended (hung up, closed, SIGTERM) the script's keys are not read either:
// the program ends at once.
class ChainedKeystrokes : public tarvo::KeystrokeSource {
  public:
    // Both sources are held by reference and must outlive this object; main declares them before
    // it, so they are destroyed after it.
    ChainedKeystrokes(tarvo::KeystrokeSource& first, tarvo::KeystrokeSource& second,
                      std::function<bool()> ended)
        : first_(first), second_(second), ended_(std::move(ended)) {}
    // The first source's keys all come before the second's.
    bool keystrokeWaiting() override {
        if (ended_()) return false;
        // While the script has keys left the terminal is not asked, so a key typed early waits its
        // turn.
        return first_.inputEnded() ? second_.keystrokeWaiting() : first_.keystrokeWaiting();
    }
    bool inputEnded() const override {
        return ended_() || (first_.inputEnded() && second_.inputEnded());
    }
    std::optional<tarvo::BiosKeystroke> readKeystroke(
        const std::function<void()>& present) override {
        if (ended_()) return std::nullopt;
        if (!first_.inputEnded()) return first_.readKeystroke(present);
        return second_.readKeystroke(present);
    }
    std::optional<tarvo::BiosKeystroke> readKeystrokeUnless(const std::function<void()>& present,
                                                            const std::function<bool()>& interrupt,
                                                            bool& interrupted) override {
        // Cleared first, so the paths that return without consulting interrupt report no
        // interruption. A scripted read is not given interrupt at all.
        interrupted = false;
        if (ended_()) return std::nullopt;
        if (!first_.inputEnded()) return first_.readKeystroke(present);
        return second_.readKeystrokeUnless(present, interrupt, interrupted);
    }
    bool takeBreakInterrupt() override {
        // Both are taken before they are combined: calling them inside the || would skip the
        // second when the first is true and leave its break pending for a later call.
        bool a = first_.takeBreakInterrupt();
        bool b = second_.takeBreakInterrupt();
        return a || b;
    }
    std::uint8_t takeLockToggles() override {
        // The bitwise | calls both sources, so the toggles of both are taken and merged in one
        // step.
        return first_.takeLockToggles() | second_.takeLockToggles();
    }

  private:
    tarvo::KeystrokeSource& first_;
    tarvo::KeystrokeSource& second_;
    std::function<bool()> ended_;
};

// Returns the exit status, so main can report and leave in one statement.
int badOption(const std::string& message) {
    std::cerr << "tarvo-run: " << message << "\n" << kUsage;
    return 2;
}

std::string currentDirectory() {
    std::vector<char> buf(4096);
    // ERANGE means that the path did not fit, so the buffer doubles, 4096 to 8192 and so on, until
    // it does. Other errors give an empty string.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// The current graph of the worksheet as the run left it, drawn for the
// adapter's graphics screen; an error text, or empty.
std::string writeGraphPng(tarvo::Runtime& runtime, tarvo::AdapterKind adapter,
                          const std::string& path) {
    // Null here means there is no worksheet whose graph could be drawn; that is reported as an
    // error text, as is an adapter without graphics.
    tarvo::SessionCommands* commands = runtime.commands();
    if (!commands) return "no worksheet ran: no graph written to " + path;
    tarvo::GraphPicture picture = commands->graphs().draw(tarvo::DisplayState::detect(adapter));
    if (picture.refused) return "this adapter has no graphics: no graph written to " + path;
    std::string error;
    if (!tarvo::writePngFile(path, picture.raster, &error)) return path + ": " + error;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false, dump = false, haveKeys = false;
    std::string keyText, graphPng;
    tarvo::AdapterKind adapter = tarvo::AdapterKind::kVga;
    std::vector<std::string> positional;
    // Declared outside the loop because the positional arguments are collected from where the
    // options stop.
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // The "--" itself is skipped, and what follows is positional even if it starts with "--".
        if (arg == "--") {
            ++i;
            break;
        }
        // The first argument without "--" ends the options, so in "tarvo-run APP --headless" the
        // last word goes to the application as an argument. A single dash, as in "-x", is
        // positional too.
        if (arg.rfind("--", 0) != 0) break;
        // Moves i on to the value through the reference capture, so the loop does not see it as an
        // option. Null means the command line has ended; a value that itself starts with "--" is
        // accepted.
        auto needValue = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--dump-screen") {
            dump = true;
        } else if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "tarvo-run " << TARVO_VERSION << "\n";
            return 0;
        } else if (arg == "--keys") {
            const char* v = needValue("--keys");
            if (!v) return badOption("--keys needs a text");
            // Appended, not replaced: --keys and --keys-file may be repeated and mixed, and their
            // texts join in command-line order, so "/" followed by "~" is read as "/~".
            keyText += v;
            haveKeys = true;
        } else if (arg == "--keys-file") {
            const char* v = needValue("--keys-file");
            if (!v) return badOption("--keys-file needs a file name");
            std::ifstream in(v, std::ios::binary);
            if (!in) return badOption(std::string("cannot read key file ") + v);
            std::ostringstream all;
            all << in.rdbuf();
            keyText += all.str();
            haveKeys = true;
        } else if (arg == "--graph-png") {
            const char* v = needValue("--graph-png");
            // An empty graphPng later means that no picture is wanted, so an empty name is refused
            // here.
            if (!v || !*v) return badOption("--graph-png needs a file name");
            graphPng = v;
        } else if (arg == "--adapter") {
            const char* v = needValue("--adapter");
            if (!v) return badOption("--adapter needs a kind");
            std::optional<tarvo::AdapterKind> kind = tarvo::adapterKindNamed(v);
            if (!kind) return badOption("unknown adapter '" + std::string(v) + "'");
            adapter = *kind;
        } else {
            return badOption("unknown option '" + arg + "'");
        }
    }
    for (; i < argc; ++i) positional.emplace_back(argv[i]);

    std::vector<tarvo::KeyCode> scriptKeys;
    // Parsed once, after all the pieces are joined. A syntax error ends the run with status 2
    // before the terminal is opened.
    if (haveKeys) {
        auto parsed = tarvo::parseKeySyntax(keyText);
        if (!parsed.ok()) return badOption("keys: " + parsed.error->describe());
        scriptKeys = std::move(parsed.keys);
    }
    tarvo::ScriptedKeystrokes script(scriptKeys);

    // The order of these declarations matters: destruction runs backwards, so the key sources and
    // the backend go before the terminal they were made from.
    std::unique_ptr<tarvo::Terminal> terminal;
    std::unique_ptr<tarvo::ScreenBackend> backend;
    std::unique_ptr<tarvo::TerminalKeystrokes> terminalKeys;
    std::unique_ptr<ChainedKeystrokes> chained;
    tarvo::KeystrokeSource* keystrokes = &script;
    std::unique_ptr<tarvo::SignalKeystrokes> signalKeys;
    tarvo::HeadlessBackend* headlessScreen = nullptr;
    if (headless) {
        auto made = tarvo::makeHeadlessBackend();
        // Keeps a plain pointer before ownership moves into backend; it stays null in terminal
        // mode, which the screen dump tests for.
        headlessScreen = made.get();
        backend = std::move(made);
        // Without a terminal the signals still end the program through its
        // exit handlers.
        signalKeys = std::make_unique<tarvo::SignalKeystrokes>(script);
        keystrokes = signalKeys.get();
    } else {
        std::string error;
        terminal = tarvo::Terminal::open(STDIN_FILENO, STDOUT_FILENO, &error);
        if (!terminal) {
            std::cerr << "tarvo-run: " << error << " (use --headless to run without one)\n";
            return 1;
        }
        backend = tarvo::makeTerminalBackend(*terminal);
        terminalKeys = std::make_unique<tarvo::TerminalKeystrokes>(*terminal);
        // The script comes first, so its keys are used up before the terminal's are read. The
        // lambda refers to the local terminal pointer, which outlives chained.
        chained = std::make_unique<ChainedKeystrokes>(script, *terminalKeys,
                                                      [&terminal] { return terminal->ended(); });
        keystrokes = chained.get();
    }

    // The backend and keystroke pointers are borrowed; main keeps the objects alive until after
    // the Runtime is gone.
    tarvo::HostServices host;
    host.hostCurrentDirectory = currentDirectory();
    host.backend = backend.get();
    host.keystrokes = keystrokes;
    host.followProcessDirectory = true;
    host.adapter = adapter;
    if (terminal) {
        // Set only when there is a terminal, since the callback dereferences both terminal and
        // terminalKeys.
        host.connectMouse = [&](tarvo::ReportMouseDriver& driver) {
            tarvo::connectTerminalMouse(driver, *terminal, *terminalKeys);
        };
    }

    int code = 0;
    std::string screen, failure, graphError;
    // Still null when the callback below is created. The callback captures the variable by
    // reference, so it sees the Runtime assigned before programStart.
    tarvo::Runtime* running = nullptr;
    if (!graphPng.empty())
        host.atEnd = [&] { graphError = writeGraphPng(*running, adapter, graphPng); };
    {
        tarvo::Runtime runtime(host);
        running = &runtime;
        try {
            // A plain return leaves code at 0; ProgramExit replaces it. No other exception is
            // caught here.
            runtime.programStart(positional);
        } catch (const tarvo::ProgramExit& exit) {
            code = exit.code;
        }
        // When the keys ran out the program was waiting with a screen
        // presented; what the way out draws or puts back after that (a
        // prompt giving the panel back, a menu closing) nobody saw.
        if (dump)
            screen = tarvo::dumpScreen(headlessScreen && script.ranOut()
                                           ? headlessScreen->lastPresented()
                                           : runtime.video());
        if (!graphError.empty()) {
            failure += "tarvo-run: " + graphError + "\n";
            // A graph that could not be written turns success into 1 but does not hide a status
            // the program set itself. With code now nonzero, the Runtime's failure lines are added
            // below as well.
            if (code == 0) code = 1;
        }
        if (code != 0)
            for (const std::string& line : runtime.failureLines())
                failure += "tarvo-run: " + tarvo::cp437ToUtf8(line) + "\n";
    }
    // The failure's message goes out after the terminal is back, so that it
    // stays visible once the alternate screen is gone.
    if (terminal) terminal->restore();
    // The dump goes to standard output and is flushed before the failure goes to standard error,
    // so redirecting one does not mix it with the other.
    if (dump) std::cout << screen << std::flush;
    std::cerr << failure << std::flush;
    return code;
}
