/*
 * Runs the HTTP service from binding the port to joining the last thread. Service::run binds,
 * installs the signal handlers, starts the threads and then sleeps in the signal watch on the
 * calling thread. Meanwhile accept_loop, on its own thread, gives sockets to the workers in
 * rotation, and each worker serves its connections on its own event loop. Other threads reach a
 * loop's state by posting to it; the shared counters and finished flags are atomics. A graceful
 * stop first drains the loops, and both kinds of stop end in stop_and_join.
 */
#include "web/server.h"

#include <sched.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <vector>

#include "core/console.h"
#include "core/log.h"
#include "web/server_internal.h"
#include "web/signal_watch.h"

namespace supply::web {

using namespace detail;

namespace {

using namespace std::chrono_literals;

constexpr int kBacklog = 1024;
constexpr auto kGracefulLimit = 30s;
constexpr auto kAcceptBackoff = 50ms;
constexpr std::string_view kLogTarget = "supply::web::server";

void log_info(const std::string& text) {
  if (log::enabled(log::Level::Info)) log::write(log::Level::Info, kLogTarget, text);
}

// As many workers as processors this process may run on; 2 when that cannot be told.
size_t worker_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<size_t>(count) : 2;
}

// Gives "Address already in use (os error 98)" on Linux, for example. Errors of other categories
// carry no system number, so theirs is left out.
std::string error_text(const boost::system::error_code& error) {
  if (error.category() == boost::system::system_category() ||
      error.category() == boost::system::generic_category()) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
  }
  return error.message();
}

// Completion handler for the spawned coroutines: the pointer is null when the coroutine ended
// normally. Reporting here keeps a failed connection from throwing into its worker's loop.
void report_escaped(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    console::write_stderr_line(std::string("HTTP connection failed: ") + error.what());
  } catch (...) {
    console::write_stderr_line("HTTP connection failed");
  }
}

// Runs an event loop until it is stopped or runs out of work; a failure that escapes a
// handler is reported and the loop goes on.
void run_loop(asio::io_context& context) {
  for (;;) {
    try {
      // An exception leaving run() does not stop the context, so it can be entered again without a
      // restart().
      context.run();
      return;
    } catch (const std::exception& error) {
      console::write_stderr_line(std::string("HTTP worker failure: ") + error.what());
    } catch (...) {
      console::write_stderr_line("HTTP worker failure");
    }
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor,
                                  std::vector<std::unique_ptr<Worker>>& workers) {
  asio::steady_timer backoff(acceptor.get_executor());
  const auto pause = [&]() -> asio::awaitable<void> {
    backoff.expires_after(kAcceptBackoff);
    co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
  };
  size_t next = 0;
  while (acceptor.is_open()) {
    Worker* worker = nullptr;
    // Looks at each worker once at most. The index moves on past full workers too: with three
    // workers, next = 1 and worker 1 full, worker 2 is chosen and next becomes 0.
    for (size_t tried = 0; tried < workers.size() && worker == nullptr; ++tried) {
      Worker& candidate = *workers[next];
      next = (next + 1) % workers.size();
      if (candidate.connections.load() < kMaxConnectionsPerWorker) worker = &candidate;
    }
    if (worker == nullptr) {  // every worker is full: leave new connections in the backlog
      co_await pause();
      continue;
    }
    // The socket is created on the chosen worker's context, so its later operations complete on
    // that worker's loop, although the accept itself is awaited here.
    auto [error, socket] =
        co_await acceptor.async_accept(worker->context, asio::as_tuple(asio::use_awaitable));
    if (!acceptor.is_open() || error == asio::error::operation_aborted) co_return;
    if (error) {  // out of descriptors, for one: wait instead of spinning
      co_await pause();
      continue;
    }
    // Counted before the post, so that connections still queued for the worker already weigh
    // against its limit.
    worker->connections.fetch_add(1);
    // The connection's coroutine is made on its worker's thread.
    asio::post(worker->context, [socket = std::move(socket), worker]() mutable {
      asio::co_spawn(worker->context, serve_connection(std::move(socket), *worker),
                     &report_escaped);
    });
  }
}

}  // namespace

// Everything run() builds up. The threads must be joined before this is destroyed, since
// destroying a joinable std::thread terminates the process; stop_and_join sees to that.
struct Service::State {
  ListenSettings settings;
  std::unique_ptr<SignalWatch> signals;
  std::vector<std::unique_ptr<Worker>> workers;
  std::unique_ptr<asio::io_context> accept_context;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread accept_thread;
  std::unique_ptr<asio::thread_pool> route_pool;

  Result<void> bind();
  void start_threads();
  void stop_accepting();
  void drain_workers();
  bool workers_finished() const;
  void stop_and_join();
};

std::string url_of(const ListenSettings& settings) {
  return "http://" + settings.address + ":" + std::to_string(settings.port);
}

Result<std::unique_ptr<Service>> Service::create(ListenSettings settings) {
  // This makes the watch but installs no handlers yet, so a service that is created and never run
  // leaves the process's signal handling alone.
  auto signals = SignalWatch::create();
  if (!signals) return Error{signals.error()};
  auto state = std::make_unique<State>();
  state->settings = std::move(settings);
  state->signals = std::move(signals).value();
  return std::unique_ptr<Service>(new Service(std::move(state)));
}

Service::Service(std::unique_ptr<State> state) : state_(std::move(state)) {}

Service::~Service() {
  if (state_) state_->stop_and_join();
}

Result<void> Service::State::bind() {
  boost::system::error_code error;
  // Parses numeric IPv4 or IPv6 addresses and does no name lookup, so "localhost" is an error
  // here.
  const auto address = asio::ip::make_address(settings.address, error);
  if (error) return Error{error_text(error)};
  const tcp::endpoint endpoint(address, settings.port);
  accept_context = std::make_unique<asio::io_context>(1);
  acceptor = std::make_unique<tcp::acceptor>(*accept_context);
  acceptor->open(endpoint.protocol(), error);
  // Lets a restarted service bind while old connections on the port are still in TIME_WAIT. Each
  // step runs only if the one before it succeeded, so the first error is the one returned.
  if (!error) acceptor->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(kBacklog, error);
  if (error) {
    acceptor.reset();
    return Error{error_text(error)};
  }
  return {};
}

void Service::State::start_threads() {
  // Threads started here inherit the block, so the stop signals reach only the watch.
  SignalWatch::BlockInThisThread block;
  const size_t count = worker_count();
  // As many route threads as workers: at most that many routes run at once, as before.
  route_pool = std::make_unique<asio::thread_pool>(count);
  for (size_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->route_pool = route_pool.get();
    // Without this guard, run() would return at once on a loop that has no connection yet.
    worker->keep_running.emplace(worker->context.get_executor());
    workers.push_back(std::move(worker));
  }
  // Threads start after the list is complete; accept_loop keeps a reference to it, and it does not
  // change again until the threads are joined.
  for (auto& worker : workers) {
    worker->thread = std::thread([&w = *worker] {
      run_loop(w.context);
      w.finished.store(true);
    });
  }
  // Spawned before the thread starts, so that its run() finds work and needs no guard.
  asio::co_spawn(*accept_context, accept_loop(*acceptor, workers), &report_escaped);
  accept_thread = std::thread([this] { run_loop(*accept_context); });
}

void Service::State::stop_accepting() {
  // Closing is posted because the acceptor is in use on the accept thread. It ends a pending
  // accept with operation_aborted, and accept_loop returns.
  if (accept_context) asio::post(*accept_context, [this] { acceptor->close(); });
}

void Service::State::drain_workers() {
  for (auto& worker : workers) {
    asio::post(worker->context, [&w = *worker] {
      w.draining = true;
      // Idle connections are closed at once; those busy with a request are left open here.
      for (auto& connection : w.open) {
        if (connection.idle) connection.stream->close();
      }
      // With the guard gone, the loop returns when its last work ends, and the thread then sets
      // finished.
      w.keep_running.reset();
    });
  }
}

bool Service::State::workers_finished() const {
  for (const auto& worker : workers) {
    if (!worker->finished.load()) return false;
  }
  return true;
}

// Also called by the destructor, so it must work at any stage: before run(), after a failed bind,
// and a second time, when the pointers are null and the worker list is empty.
void Service::State::stop_and_join() {
  if (accept_context) accept_context->stop();
  // All loops are told to stop before any join, which would otherwise wait for connections to end
  // by themselves.
  for (auto& worker : workers) worker->context.stop();
  if (accept_thread.joinable()) accept_thread.join();
  for (auto& worker : workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  // Routes already running finish; queued ones never start.
  if (route_pool) {
    route_pool->stop();
    route_pool->join();
  }
  // Dropping the loops ends every connection still open and frees the port. The pool goes
  // first: a route it dropped still holds its connection, which belongs to a worker's loop.
  acceptor.reset();
  accept_context.reset();
  for (auto& worker : workers) worker->keep_running.reset();
  route_pool.reset();
  workers.clear();
  // Restored last: until then a further stop signal is merely recorded and cannot cut the teardown
  // short.
  signals->restore();
}

Result<void> Service::run() {
  State& state = *state_;
  if (auto bound = state.bind(); !bound) return bound;
  // Comes after the bind, so a failed bind leaves the handlers untouched, and before the threads,
  // so a failure here has only the port to release.
  if (auto installed = state.signals->install(); !installed) {
    state.acceptor.reset();
    return installed;
  }
  state.start_threads();
  log_info("Started " + std::to_string(state.workers.size()) + " workers, listening on " +
           state.settings.address + ":" + std::to_string(state.settings.port));
  StopRequest stop = StopRequest::None;
  while (stop == StopRequest::None) stop = state.signals->wait(-1);
  log_info(stop == StopRequest::Graceful ? "Stop signal received: stopping gracefully"
                                         : "Stop signal received: stopping at once");
  if (stop == StopRequest::Graceful) {
    state.stop_accepting();
    state.drain_workers();
    const auto deadline = std::chrono::steady_clock::now() + kGracefulLimit;
    while (stop != StopRequest::Immediate && !state.workers_finished() &&
           std::chrono::steady_clock::now() < deadline) {
      // Sleeps up to 50 ms between looks at the workers, about 600 rounds in the 30 s limit. A
      // SIGINT or SIGQUIT during the drain raises the request to Immediate and ends the wait.
      stop = state.signals->wait(50);
    }
  }
  state.stop_and_join();
  log_info("Server stopped");
  return {};
}

}  // namespace supply::web
