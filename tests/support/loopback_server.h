#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace corvane::testing {

/// A real HTTP server on 127.0.0.1, bound to port 0, running on its own thread for the life of
/// the object. Handlers are set before `start()`. Every request is recorded.
class LoopbackServer {
 public:
  struct Recorded {
    std::string method;
    std::string path;    ///< without the query
    std::string target;  ///< path and raw query as sent
    std::string query;   ///< raw query text after "?"
    std::multimap<std::string, std::string> headers;  ///< names lower-cased
    std::string peer;    ///< "addr:port" of the client: one per connection
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer();
  ~LoopbackServer();

  /// Answers GET `pattern` (a regular expression, as cpp-httplib takes it).
  void get(const std::string& pattern, Handler handler);
  /// Answers GET `pattern` with a fixed status, body and content type.
  void page(const std::string& pattern, int status, std::string body,
            std::string content_type = "text/html; charset=utf-8");

  void start();
  void stop();

  int port() const { return port_; }
  /// "http://127.0.0.1:{port}"
  std::string url() const;

  std::vector<Recorded> requests() const;
  /// Number of distinct client connections seen so far.
  std::size_t connections() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Recorded> requests_;
};

/// A TCP port on 127.0.0.1 with nothing listening (connections are refused).
int closed_port();

}  // namespace corvane::testing
