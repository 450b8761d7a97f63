// Where printed bytes go on the host: print files (written beside their
// final name and renamed into place when closed), the parallel printers
// LPT1..LPT4 (the print system through `lp`, or what TARVO_LPTn names: a
// queue, a file or a device) and the serial ports COM1 and COM2 (the tty
// that TARVO_COMn names, set up for the line's speed, parity, data and stop
// bits, with XON/XOFF flow control). Nothing here waits without a limit.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace tarvo {

class Environment;

class PrintDevice {
  public:
    virtual ~PrintDevice() = default;
    // False when the bytes could not be delivered.
    virtual bool write(std::string_view bytes) = 0;
    // The end of one print (go, line, page): a print queue takes the bytes
    // so far as one job. False when it refused them.
    virtual bool endJob() { return true; }
    // Delivers what is left and closes; a print file takes its final name
    // only here. False when something was lost. Never throws.
    virtual bool close() = 0;
    // Leaves without delivering: a print file's partial copy is removed.
    virtual void abandon() = 0;
    // Print files take no printer codes.
    virtual bool isFile() const { return false; }
};

// The reason a destination did not open, as the messages name it.
enum class PortFailure {
    kNone,
    kPrinter,   // the printer or file cannot be used
    kNoSerial,  // no such serial port
    kBadSpeed,  // a serial speed index outside the table
};

struct PortOpening {
    std::unique_ptr<PrintDevice> device;
    PortFailure failure = PortFailure::kNone;
    std::string why;  // the host's reason, for the curious
};

struct SerialLine {
    int speedIndex = 7;    // into the speed table: 110 .. 19200 baud
    int parityBits = 0;    // none 0, odd 8, even 24, mark 40, space 56
    int dataBitsCode = 3;  // 0..3 for 5..8 bits
    int stopBitsCode = 0;  // 0 one, 4 two
};

struct PortTimeouts {
    // How long a device or the print queue may take to accept bytes.
    int writeMs = 30000;
    // How long a serial printer may hold the line with XOFF or its
    // handshake lines.
    int flowMs = 60000;
};

// A print file at `hostPath`, written under a temporary name beside it.
PortOpening openPrintFile(const std::string& hostPath);

// Parallel printer n (1..4), as TARVO_LPTn says:
//   unset or empty   the default destination of `lp`
//   /path or ./path  a file (appended to) or a device
//   lp:NAME or NAME  the print queue NAME through `lp -d NAME`
// `lp` runs on the print server that CUPS_SERVER names in `env`, when set.
PortOpening openParallelPrinter(int n, const Environment& env, PortTimeouts timeouts = {});

// Serial port n (1 or 2): the tty device that TARVO_COMn names.
PortOpening openSerialPort(int n, const SerialLine& line, const Environment& env,
                           PortTimeouts timeouts = {});

// The terminal settings of a serial line: raw, the speed, data bits,
// parity and stop bits, no flow control of the line discipline's own (the
// writer reads XOFF and XON itself). False for a speed outside the table.
// Exposed for tests: a pseudo-terminal keeps only some of these.
bool applySerialLine(termios& t, const SerialLine& line);

// `lp` found along PATH; empty when there is none.
std::string findLpCommand(const Environment& env);

}  // namespace tarvo
