// Stands in for the sidecar in tests. It takes no arguments from the host, so a small shell
// script beside the host execs it with the mode and the folder where it leaves its records:
//   listen DIR  - serves 127.0.0.1:47821 and appends every byte it receives to DIR/received
//   silent DIR  - runs without ever listening
//   exit DIR    - ends at once with exit code 3
//   print DIR   - writes a fixed set of output lines, some of them awkward, and ends
// Each mode first writes its pid to DIR/pid.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_file(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  write_all(fd, content);
  ::close(fd);
}

[[noreturn]] void listen_forever(const std::string& dir) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(47821);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 16) != 0) {
    std::perror("listen");
    std::exit(2);
  }
  write_all(STDOUT_FILENO, "listening\r\n");
  write_all(STDERR_FILENO, "no key file yet\n");
  const int received =
      ::open((dir + "/received").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (;;) {
    const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    char buffer[512];
    ssize_t n;
    // Written as it arrives: the host may end this process soon after its request.
    while ((n = ::read(connection, buffer, sizeof buffer)) > 0) {
      write_all(received, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(connection);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  write_file(dir + "/pid", std::to_string(::getpid()));
  if (mode == "listen") listen_forever(dir);
  if (mode == "silent") {
    for (;;) ::pause();
  }
  if (mode == "exit") return 3;
  if (mode == "print") {
    write_all(STDOUT_FILENO, "alpha\r\n\nmid\rdle\nlast\r");
    write_all(STDERR_FILENO, "e1\n\xC3\x28 broken\nnever\n");
    return 0;
  }
  return 64;
}
