#pragma once
// Asio and Beast types shared by the server's own source files. Only src/web/*.cpp include
// this header, so the rest of the build never compiles Boost.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <list>
#include <optional>
#include <thread>

#include "web/spare_bodies.h"

namespace supply::web::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

inline constexpr size_t kMaxConnectionsPerWorker = 25'600;

// One open connection as its worker sees it.
struct Connection {
  beast::tcp_stream* stream = nullptr;
  bool idle = true;  // waiting for the head of its next request
};

struct Worker {
  std::atomic<size_t> connections{0};  // counted by the acceptor, released by the connection
  std::atomic<bool> finished{false};
  bool draining = false;       // touched on the worker's own thread only
  std::list<Connection> open;  // touched on the worker's own thread only
  // Where the connections' routes run, shared by every worker: a long route occupies a pool
  // thread while this loop goes on serving its other connections.
  asio::thread_pool* route_pool = nullptr;
  SpareBodies spare_bodies;  // touched on the worker's own thread only
  std::thread thread;
  // Declared last, so destroyed first: connections still being torn down by it find the
  // members above alive.
  asio::io_context context{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
};

// Serves one connection until it closes, on its worker's thread.
asio::awaitable<void> serve_connection(tcp::socket socket, Worker& worker);

}  // namespace supply::web::detail
