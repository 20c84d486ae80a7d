#pragma once
// Ports on 127.0.0.1 for the servers that tests and benchmarks start; no test framework needed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <string>
#include <vector>

namespace arcavel::test {

// A port that was free a moment ago (the server started next takes it).
inline uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// True once something accepts on the port, false after timeoutMs.
inline bool WaitAccepting(uint16_t port, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    poll(nullptr, 0, 20);  // the server is still starting: look again shortly
  }
  return false;
}

// True once the process Pid itself listens on 127.0.0.1:Port; false when it has ended or after
// timeoutMs. Unlike a successful connect, this cannot be fooled by another test's server that
// took the same port first (the server started here then fails to bind and ends).
inline bool WaitListening(long long pid, uint16_t port, int timeoutMs) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
    std::vector<std::string> sockets;
    if (FILE *f = std::fopen("/proc/net/tcp", "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, f)) {
        char addr[64], remote[64], state[8];
        unsigned long inode = 0;
        // "sl local rem st tx:rx tr:tm retr uid timeout inode"
        if (std::sscanf(line, " %*s %63s %63s %7s %*s %*s %*s %*s %*s %lu", addr, remote, state, &inode) == 4 &&
            std::strcmp(addr, local) == 0 && std::strcmp(state, "0A") == 0)
          sockets.push_back("socket:[" + std::to_string(inode) + "]");
      }
      std::fclose(f);
    }
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = ::opendir(fdDir.c_str())) {
      bool found = false;
      while (dirent *e = ::readdir(d)) {
        char target[128] = {};
        const std::string link = fdDir + "/" + e->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0)
          for (const std::string &s : sockets) found = found || s == target;
      }
      ::closedir(d);
      if (found) return true;
    }
    poll(nullptr, 0, 20);  // the server is still starting: look again shortly
  }
  return false;
}

}  // namespace arcavel::test
