// Reading and writing the controller side of a pseudo-terminal in the
// terminal tests.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace tarvo::test {

// Everything the program has written so far, until 50 ms pass without more.
inline std::string drainPty(int master) {
    std::string out;
    char buffer[4096];
    pollfd fd{master, POLLIN, 0};
    while (::poll(&fd, 1, 50) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Bytes as typed at the terminal; false when they could not all be written.
inline bool typeIntoPty(int master, std::string_view bytes) {
    return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

}  // namespace tarvo::test
