// Loopback HTTP server for the browser tests: answers from the same embedded asset table, with the same
// serving rules and file store as the shell, so pages under test meet the real policy and fallbacks.
//   vemo-serve [--port N] [--store DIR] [--fixtures DIR]... [--tails DIR]
// Prints "listening on PORT" once it accepts connections. Test fixtures are served under "/__test__/",
// looked for in each fixtures folder in turn. A file of the tails folder at an asset's path (read at
// each request) is appended to that asset: tests add their probes to a module without intercepting
// every request of the page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assets.h"
#include "config.h"
#include "file_io.h"
#include "fs_store.h"
#include "serve.h"

namespace {

constexpr std::string_view kFixturePrefix = "/__test__/";

// Filled by main before the first connection, then read by the connection threads without a lock,
// so it must not change after that. Port 0 lets the system choose a free port.
struct Options {
  int port = 0;
  std::string store = "/tmp/vemo-serve-store";
  std::vector<std::string> fixtures;
  std::string tails;
};

// One object is reused for the requests of a connection; read_request sets each field anew.
struct Request {
  std::string method, target, body;
  bool keep_alive = true;
};

// Takes one request off the connection. Bytes received beyond it stay in buffer for the next call,
// so the caller must pass the same buffer each time. False means the peer closed, a read failed,
// the header grew too large or the request line is malformed; a Content-Length that is no number
// throws instead, which serve_connection catches.
bool read_request(int fd, std::string& buffer, Request& req) {
  size_t header_end;
  // The whole buffer is searched again after each read, because the blank line may arrive split
  // over two of them.
  while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    if (buffer.size() > (1u << 20)) return false;
  }
  const std::string head = buffer.substr(0, header_end);
  buffer.erase(0, header_end + 4);
  const size_t line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const size_t s1 = line.find(' '), s2 = line.rfind(' ');
  // The target lies between the first and the last space, so it may contain spaces itself. A
  // single space means that a part is missing.
  if (s1 == std::string::npos || s2 == s1) return false;
  req.method = line.substr(0, s1);
  req.target = line.substr(s1 + 1, s2 - s1 - 1);
  size_t length = 0;
  req.keep_alive = true;
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The leading line break ties the name to the start of a line, and 17 is the length of the text
  // searched for. When this is the last header no line break follows it, find gives npos, and
  // substr stops at the end.
  if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::stoul(lower.substr(at + 17, lower.find("\r\n", at + 2) - at - 17));
  if (lower.find("\r\nconnection: close") != std::string::npos) req.keep_alive = false;
  // Part of the body, or all of it, may have come in with the header; only the rest is waited for.
  while (buffer.size() < length) {
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  req.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

bool send_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error here instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The regular file at `rel` inside `folder`, or nothing when there is none or `rel` leads out of it.
std::optional<std::string> file_within(const std::string& folder, std::string_view rel) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Both paths are resolved through links and ".." before they are compared, so the check below
  // concerns the real places.
  const fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::weakly_canonical(root / std::string(rel), ec);
  // An absolute rel replaces root when joined: with the folder /fix, "/etc/x" gives "../etc/x"
  // here, which the ".." test refuses. "." is the folder itself.
  const std::string inside = file.lexically_relative(root).generic_string();
  if (ec || inside.empty() || inside == "." || inside.rfind("..", 0) == 0 || !fs::is_regular_file(file, ec))
    return std::nullopt;
  return file.string();
}

// The first folder with a readable file at the path wins. HTML fixtures get the plain policy,
// without the script hashes that asset pages carry.
vemo::Response serve_fixture(const Options& opt, std::string_view target) {
  vemo::Response r;
  if (const auto path = vemo::request_path(target)) {
    for (const auto& folder : opt.fixtures) {
      // The target is known to start with the prefix, so cutting its length off leaves a path
      // relative to the folder.
      const auto file = file_within(folder, std::string_view(*path).substr(kFixturePrefix.size()));
      auto bytes = file ? vemo::read_text_file(*file) : std::nullopt;
      if (!bytes) continue;
      r.content_type = vemo::content_type_for(*file);
      r.body = std::move(*bytes);
      if (r.content_type.rfind("text/html", 0) == 0)
        r.headers.emplace_back("Content-Security-Policy", vemo::kSecurityPolicy);
      return r;
    }
  }
  r.status = 404;
  r.content_type = "text/plain; charset=utf-8";
  r.body = "not found";
  return r;
}

// The tail is looked up by the requested path, even where serve_asset fell back to another page.
// It must be added before the header is written, since Content-Length counts it.
void append_tail(const Options& opt, std::string_view target, vemo::Response& r) {
  if (opt.tails.empty() || r.status != 200) return;
  const auto path = vemo::request_path(target);
  // The leading slash has to go: an absolute path would replace the folder when joined.
  const auto file = path ? file_within(opt.tails, std::string_view(*path).substr(1)) : std::nullopt;
  if (auto tail = file ? vemo::read_text_file(*file) : std::nullopt) r.body += "\n" + *tail;
}

void serve_requests(int fd, const Options& opt, vemo::FileStore& store);

// Runs on a thread of its own and owns fd, which is closed after a normal end and after an
// exception alike.
void serve_connection(int fd, const Options& opt, vemo::FileStore& store) {
  try {
    serve_requests(fd, opt, store);
  } catch (const std::exception& e) {
    // A request it cannot handle ends that connection, never the server.
    std::fprintf(stderr, "vemo-serve: %s\n", e.what());
  }
  ::close(fd);
}

void serve_requests(int fd, const Options& opt, vemo::FileStore& store) {
  std::string buffer;
  Request req;
  while (read_request(fd, buffer, req)) {
    vemo::Response r;
    const std::string_view target = req.target;
    // Tested before the file store's prefix, so a reset ends here whatever that prefix covers.
    if (target.rfind("/__vemo/fs/reset", 0) == 0) {
      store.release_all();
      r.content_type = "text/plain";
      r.body = "ok";
    } else if (target.rfind(vemo::kFileStorePrefix, 0) == 0) {
      auto reply = store.handle(req.method, target, req.body, "loopback");
      r.status = reply.status;
      r.content_type = reply.content_type;
      r.body = std::move(reply.body);
    } else if (target.rfind(kFixturePrefix, 0) == 0) {
      r = serve_fixture(opt, target);
    } else {
      r = vemo::serve_asset(vemo::embedded_assets(), target, vemo::kSecurityPolicy);
      append_tail(opt, target, r);
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + (r.status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: " + r.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    head += req.keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // A HEAD request gets the Content-Length of the full body but no body.
    if (!send_all(fd, head + (req.method == "HEAD" ? std::string() : r.body)) || !req.keep_alive) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  // Flags are read in pairs with their values: a last flag without a value and an unknown pair are
  // passed over, and a repeated --fixtures adds a folder.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--port")
      opt.port = std::atoi(argv[i + 1]);
    else if (flag == "--store")
      opt.store = argv[i + 1];
    else if (flag == "--fixtures")
      opt.fixtures.emplace_back(argv[i + 1]);
    else if (flag == "--tails")
      opt.tails = argv[i + 1];
  }
  // The detached threads hold references to opt and store. Both stay alive because main does not
  // return once it accepts connections.
  vemo::FileStore store(opt.store);
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Bound to the loopback address, so other machines cannot connect.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(opt.port));
  if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 64) != 0) {
    std::perror("vemo-serve");
    return 1;
  }
  // With port 0 the real port is known only after bind, so it is read back for the line printed
  // below.
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  // std::endl flushes, so a test reading through a pipe sees the port at once.
  std::cout << "listening on " << ntohs(addr.sin_port) << std::endl;
  for (;;) {
    const int fd = ::accept(server, nullptr, nullptr);
    if (fd < 0) continue;
    // std::thread copies its arguments; cref and ref make the threads share the one Options and
    // the one store.
    std::thread(serve_connection, fd, std::cref(opt), std::ref(store)).detach();
  }
}
