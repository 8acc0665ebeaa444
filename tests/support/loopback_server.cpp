#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace corvane::testing {

namespace {
constexpr std::size_t kLoopbackServerThreads = 32;
}  // namespace

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(30);
  // A kept-alive connection holds one of the server's threads until it closes. A client may
  // keep eight open to one host and open another for a request of its own: every connection a
  // test makes gets its thread, where the library's default pool may have only eight.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kLoopbackServerThreads); };
  // Recorded before the answer goes out, so a client never sees an answer its request is not
  // listed for.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    Recorded r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    const auto q = req.target.find('?');
    r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers.emplace(lower, value);
    }
    r.peer = req.remote_addr + ":" + std::to_string(req.remote_port);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::get(const std::string& pattern, Handler handler) {
  server_->Get(pattern, std::move(handler));
}

void LoopbackServer::page(const std::string& pattern, int status, std::string body,
                          std::string content_type) {
  server_->Get(pattern, [status, body = std::move(body), content_type = std::move(content_type)](
                            const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type.c_str());
  });
}

void LoopbackServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

void LoopbackServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LoopbackServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<LoopbackServer::Recorded> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackServer::connections() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> peers;
  for (const auto& r : requests_) peers.insert(r.peer);
  return peers.size();
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound, never listened: the port is free and refuses connections
  return ntohs(addr.sin_port);
}

}  // namespace corvane::testing
