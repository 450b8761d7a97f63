// tarvo-spool: the print spooler program that the runtime's spooler hand-off
// runs (found along PATH as VRK). It reads the data file the runtime wrote,
// lays the cells out on pages, portrait or landscape, fitted across, down
// or to the page when asked, and writes them as a PDF (when /P: names a
// file ending in .pdf, or with --pdf) or as text to a print file or printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "platform/child_process.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/print_port.h"
#include "print/spooler_pages.h"
#include "spool_output.h"

namespace tarvo {
namespace {

constexpr const char* kUsage =
    "usage: tarvo-spool [--data FILE] [--pdf FILE] APPLICATION /P:PORT\n"
    "                   [/PORT | /LAND] [/NFD] [/HORZ] [/VERT] [/FIT]\n";

constexpr const char* kHelp =
    "Prints the cells the runtime handed over in APPLICATION's data file\n"
    "(NAME.vrk in the current directory, NAME being APPLICATION without its\n"
    "directory).\n"
    "\n"
    "  /P:PORT       where to print: a file name ending in .pdf writes a PDF;\n"
    "                LPT1: .. LPT4 and COM1:, COM2: go where direct printing\n"
    "                goes (TARVO_LPTn, TARVO_COMn), a TARVO_LPTn path ending\n"
    "                in .pdf getting a PDF; any other name is a print file\n"
    "  /PORT, /LAND  portrait (the default) or landscape pages\n"
    "  /HORZ, /VERT  fit the range across the page, down the page; /FIT both\n"
    "  /NFD          no form feeds between the pages of text\n"
    "  --data FILE   read this data file instead\n"
    "  --pdf FILE    write a PDF to FILE, whatever /P: says\n"
    "\n"
    "Exit status: 0 printed; 2 bad command line; 11 a damaged data file\n"
    "(or one whose range would make more than 100000 pages);\n"
    "53 no data file; 57 a write to the printer failed; 68 no such printer;\n"
    "75 the output file cannot be written.\n";

int fail(int code, const std::string& text) {
    std::fprintf(stderr, "tarvo-spool: %s\n", text.c_str());
    return code;
}

// At least one character must come before the extension: "out.Pdf" ends in ".PDF" once upper-cased
// and counts, while ".pdf" alone, four characters long, does not.
bool endsWithPdf(std::string_view name) {
    return name.size() > 4 && upperCase(name.substr(name.size() - 4)) == ".PDF";
}

// A port of the PC: LPT1..LPT4 (PRN is LPT1) or COM1, COM2 (AUX is COM1),
// with or without the colon.
struct PortName {
    bool serial = false;
    int number = 0;
};
// For "lpt2:" the name becomes "LPT2" and the number is '2' - '0' = 2. A name that is no port,
// such as "LPT5" or "REPORT", gives nullopt, and run() then takes it as the name of a print file.
std::optional<PortName> portOf(std::string_view port) {
    std::string p = upperCase(port);
    if (!p.empty() && p.back() == ':') p.pop_back();
    if (p == "PRN") return PortName{false, 1};
    if (p == "AUX") return PortName{true, 1};
    // The length test keeps p[3] in range, and the lower bound on the digit serves both families;
    // each family checks its own upper bound below.
    if (p.size() != 4 || p[3] < '1') return std::nullopt;
    if (p.rfind("LPT", 0) == 0 && p[3] <= '4') return PortName{false, p[3] - '0'};
    if (p.rfind("COM", 0) == 0 && p[3] <= '2') return PortName{true, p[3] - '0'};
    return std::nullopt;
}

// What a text job's outcome means to the hand-off.
int textOutcome(SpoolOutcome outcome, int writeFailure, const std::string& error) {
    if (outcome == SpoolOutcome::kTooManyPages) return fail(spooler_exit::kBadDataFile, error);
    if (outcome == SpoolOutcome::kWriteFailed) return fail(writeFailure, error);
    return spooler_exit::kPrinted;
}

// Text pages to a printer or serial port the way direct printing reaches it.
int printToPort(const PortName& port, const SpoolData& data, const SpoolLayout& layout,
                const Environment& env) {
    PortOpening opened = port.serial ? openSerialPort(port.number, SerialLine{}, env)
                                     : openParallelPrinter(port.number, env);
    const std::string name = (port.serial ? "COM" : "LPT") + std::to_string(port.number);
    // Without a device the opening carries its reason in `why`, which goes into the message.
    if (!opened.device)
        return fail(spooler_exit::kPrinterUnavailable, "no printer at " + name + ": " + opened.why);
    PrintDevice& device = *opened.device;
    std::string error;
    const SpoolOutcome outcome = writeSpoolText(
        data, layout, [&](std::string_view page) { return device.write(page); }, error);
    // endJob() runs only when every page was accepted. After either failure the device is
    // abandoned and not closed as a finished job. If endJob() was what failed, outcome is still
    // kWritten, so it is turned into kWriteFailed; otherwise textOutcome() would return the code
    // for success.
    if (outcome != SpoolOutcome::kWritten || !device.endJob()) {
        device.abandon();
        return textOutcome(outcome == SpoolOutcome::kWritten ? SpoolOutcome::kWriteFailed : outcome,
                           spooler_exit::kDeviceError, "printing to " + name + " failed: " + error);
    }
    // The job counts as printed only once the close has succeeded too.
    if (!device.close()) return fail(spooler_exit::kDeviceError, "printing to " + name + " failed");
    return spooler_exit::kPrinted;
}

// Binary mode keeps the bytes as they are on disk. nullopt means the file could not be opened; an
// empty file gives an empty string, which readSpoolerData() then has to judge.
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The data file: NAME.vrk in the current directory, the name matched
// without regard to case as DOS would.
std::optional<std::string> findDataFile(const std::string& application, std::string& looked) {
    std::string base = application;
    if (const auto cut = base.find_last_of("\\/:"); cut != std::string::npos)
        base.erase(0, cut + 1);
    looked = base + ".vrk";
    return findInHostDirectory(".", looked, false);
}

// A print file of text pages, written beside `hostPath` a page at a time
// and renamed over it when complete.
int writePrintFile(const std::string& hostPath, const SpoolData& data, const SpoolLayout& layout) {
    // The temporary file must be in the same directory as the target, since rename() cannot cross
    // file systems. Until the rename, an earlier print file of that name stays as it was.
    std::string temporary = hostPath + ".XXXXXX";
    // mkstemp() replaces the six X's in place, so `temporary` holds the real name from here on.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return fail(spooler_exit::kCannotWrite, "cannot write " + hostPath);
    // The mask can only be read by setting it, so it is put back at once. mkstemp() creates the
    // file for its owner alone; with a mask of 022 the mode becomes 0644, as for a file created
    // the usual way.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    auto writeAll = [fd](std::string_view bytes) {
        // write() may take only part of the bytes, so the loop goes on with the rest. An
        // interrupted call is tried again; a result of 0 counts as failure, or the loop might
        // never end.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    std::string error;
    SpoolOutcome outcome = writeSpoolText(data, layout, writeAll, error);
    // close() stands first in the condition so that the descriptor is released whatever the
    // outcome. It can report a write error that came late, so it is checked before the rename.
    if (::close(fd) != 0 && outcome == SpoolOutcome::kWritten) outcome = SpoolOutcome::kWriteFailed;
    if (outcome == SpoolOutcome::kWritten && ::rename(temporary.c_str(), hostPath.c_str()) != 0)
        outcome = SpoolOutcome::kWriteFailed;
    // No failed job leaves its temporary file behind.
    if (outcome != SpoolOutcome::kWritten) ::unlink(temporary.c_str());
    return textOutcome(outcome, spooler_exit::kCannotWrite,
                       outcome == SpoolOutcome::kTooManyPages ? error : "cannot write " + hostPath);
}

int run(int argc, char** argv) {
    std::optional<std::string> dataPath, pdfPath;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return spooler_exit::kPrinted;
        }
        if (a == "--version") {
            std::printf("tarvo-spool %s\n", TARVO_VERSION);
            return spooler_exit::kPrinted;
        }
        // The word after the option is taken as its value whatever it looks like, and a repeated
        // option overrides the earlier one. As the last word, "--data" has no value and falls
        // through to the refusal below.
        if ((a == "--data" || a == "--pdf") && i + 1 < argc) {
            (a == "--data" ? dataPath : pdfPath) = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            std::fputs(kUsage, stderr);
            return fail(spooler_exit::kUsage, "unknown option " + a);
        } else {
            // Everything else, words with a single dash included, is left for
            // parseSpoolerSwitches() to accept or refuse.
            words.push_back(a);
        }
    }
    std::string error;
    const auto switches = parseSpoolerSwitches(words, error);
    if (!switches) {
        std::fputs(kUsage, stderr);
        return fail(spooler_exit::kUsage, error);
    }

    std::string looked;
    // With --data the current directory is not searched, though the switches must still parse.
    if (!dataPath) dataPath = findDataFile(switches->application, looked);
    if (!dataPath) return fail(spooler_exit::kDataFileMissing, "no data file " + looked);
    const auto bytes = readWhole(*dataPath);
    if (!bytes) return fail(spooler_exit::kDataFileMissing, "cannot read " + *dataPath);
    const auto data = readSpoolerData(*bytes, error);
    if (!data) return fail(spooler_exit::kBadDataFile, *dataPath + ": " + error);

    SpoolLayout layout;
    // Portrait wins when both /PORT and /LAND are given.
    layout.landscape = switches->landscape && !switches->portrait;
    layout.fitHorizontally = switches->fitHorizontally;
    layout.fitVertically = switches->fitVertically;
    layout.formFeeds = !switches->nfd;

    // Names on the command line are DOS names (C:\DIR\FILE) or host paths.
    Environment env = Environment::fromProcess();
    char cwd[4096];
    DosFiles files(env, ::getcwd(cwd, sizeof cwd) ? cwd : "/");
    // A slash marks a host path, which is used unchanged; any other name goes through the DOS
    // drive and directory mapping, which may find no place for it.
    auto hostName = [&files](const std::string& name) {
        if (name.find('/') != std::string::npos) return std::optional<std::string>(name);
        return files.toHost(name);
    };

    // The destination is settled in order: --pdf, then a /P: name ending in .pdf, then a parallel
    // port whose variable names a PDF, then a port, and last a print file.
    const auto port = portOf(switches->port);
    if (!pdfPath && endsWithPdf(switches->port)) pdfPath = switches->port;
    // A parallel printer that stands for a PDF file gets one.
    if (!pdfPath && port && !port->serial) {
        const std::string target = env.get("TARVO_LPT" + std::to_string(port->number)).value_or("");
        // The slash is required so that hostName() takes the target as a host path and not a DOS
        // name. A bare "out.pdf" in the variable is left to printToPort().
        if (endsWithPdf(target) && target.find('/') != std::string::npos) pdfPath = target;
    }
    if (pdfPath) {
        const auto host = hostName(*pdfPath);
        if (!host) return fail(spooler_exit::kCannotWrite, "no such directory for " + *pdfPath);
        const SpoolOutcome outcome = writeSpoolPdf(*data, layout, *host, error);
        if (outcome == SpoolOutcome::kTooManyPages) return fail(spooler_exit::kBadDataFile, error);
        if (outcome != SpoolOutcome::kWritten) return fail(spooler_exit::kCannotWrite, error);
        return spooler_exit::kPrinted;
    }
    if (port) return printToPort(*port, *data, layout, env);
    const auto host = hostName(switches->port);
    if (!host) return fail(spooler_exit::kCannotWrite, "cannot write " + switches->port);
    return writePrintFile(*host, *data, layout);
}

}  // namespace
}  // namespace tarvo

int main(int argc, char** argv) {
    return tarvo::run(argc, argv);
}
