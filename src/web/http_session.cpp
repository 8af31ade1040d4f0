// One connection: read a request head, check it, read and decode its body, run its route,
// answer, and go on while the connection is kept alive.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "web/dispatch.h"
#include "web/payload.h"
#include "web/routes.h"
#include "web/server_internal.h"

namespace supply::web::detail {
namespace {

namespace http = beast::http;
using namespace std::chrono_literals;

// The head of the first request, and of each later one on a kept-alive connection.
constexpr auto kHeadTimeout = 5s;
// Each read of a body and each write of an answer.
constexpr auto kTransferTimeout = 30s;
// How long a closing client gets to read our last answer before the socket goes.
constexpr auto kCloseGrace = 1s;
constexpr uint32_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyChunk = 64 * 1024;
constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

using Parser = http::request_parser<http::buffer_body>;

// Lists the connection with its worker while it is open.
class ConnectionEntry {
 public:
  ConnectionEntry(Worker& worker, beast::tcp_stream& stream)
      : worker_(worker),
        entry_(worker.open.insert(worker.open.end(), Connection{&stream, false})) {}
  ~ConnectionEntry() {
    worker_.open.erase(entry_);
    worker_.connections.fetch_sub(1);
  }
  ConnectionEntry(const ConnectionEntry&) = delete;
  void set_idle(bool idle) { entry_->idle = idle; }

 private:
  Worker& worker_;
  std::list<Connection>::iterator entry_;
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::optional<std::string_view> header(const http::request<http::buffer_body>& request,
                                       http::field field) {
  const auto found = request.find(field);
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value());
}

bool expects_continue(const http::request<http::buffer_body>& request) {
  const auto expect = header(request, http::field::expect);
  return request.version() >= 11 && expect && iequals(*expect, "100-continue");
}

http::response<http::string_body> make_response(Reply&& reply, unsigned version, bool keep_alive) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  response.body() = std::move(reply.body);
  response.keep_alive(keep_alive);
  response.prepare_payload();
  return response;
}

// Half-closes, then reads whatever the client still sends for a short while, so that the
// kernel does not reset the connection over unread bytes before the client has read our
// answer.
asio::awaitable<void> close_gracefully(beast::tcp_stream& stream) {
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(kCloseGrace);
  char sink[4096];
  for (;;) {
    auto [error, bytes] = co_await stream.async_read_some(asio::buffer(sink), kAwaitTuple);
    if (error) break;
  }
  stream.close();
}

// Reads one chunk of the body into `chunk`; the number of bytes, or the read error.
asio::awaitable<std::pair<beast::error_code, size_t>> read_chunk(beast::tcp_stream& stream,
                                                                 beast::flat_buffer& buffer,
                                                                 Parser& parser,
                                                                 std::vector<char>& chunk) {
  parser.get().body().data = chunk.data();
  parser.get().body().size = chunk.size();
  stream.expires_after(kTransferTimeout);
  auto [error, ignored] = co_await http::async_read(stream, buffer, parser, kAwaitTuple);
  if (error == http::error::need_buffer) error = {};
  co_return std::pair{error, chunk.size() - parser.get().body().size};
}

// Reads and drops the rest of a body of at most `limit` bytes; false when it is longer or
// cannot be read.
asio::awaitable<bool> discard_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                   Parser& parser, size_t limit) {
  std::vector<char> chunk(kBodyChunk);
  size_t total = 0;
  while (!parser.is_done()) {
    auto [error, bytes] = co_await read_chunk(stream, buffer, parser, chunk);
    if (error) co_return false;
    total += bytes;
    if (total > limit) co_return false;
  }
  co_return true;
}

struct BodyRead {
  std::string body;
  std::optional<Reply> failure;
  bool complete = false;  // every byte of the body has been read
};

asio::awaitable<BodyRead> read_json_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                         Parser& parser) {
  const auto encoding = header(parser.get(), http::field::content_encoding);
  BodyDecoder decoder(coding_from_header(encoding.value_or("")), payload::kLimit,
                      payload::kRawLimit);
  std::vector<char> chunk(kBodyChunk);
  while (!parser.is_done()) {
    auto [error, bytes] = co_await read_chunk(stream, buffer, parser, chunk);
    if (error) co_return BodyRead{{}, body_failure(DecodeStatus::Invalid, error.message()), false};
    const DecodeStatus status = decoder.feed(std::string_view(chunk.data(), bytes));
    if (status != DecodeStatus::Ok) {
      co_return BodyRead{{}, body_failure(status, decoder.error()), false};
    }
  }
  if (const DecodeStatus status = decoder.finish(); status != DecodeStatus::Ok) {
    co_return BodyRead{{}, body_failure(status, decoder.error()), true};
  }
  co_return BodyRead{decoder.take_body(), std::nullopt, true};
}

bool is_http_error(const beast::error_code& error) {
  return error.category() == make_error_code(http::error::bad_target).category();
}

// The answer to a head that could not be read, or nothing when the connection just ended.
std::optional<Reply> head_failure(const beast::error_code& error) {
  if (!is_http_error(error) || error == http::error::end_of_stream ||
      error == http::error::partial_message) {
    return std::nullopt;
  }
  Reply reply = empty_reply(error == http::error::header_limit ? 431 : 400);
  reply.close_connection = true;
  return reply;
}

// Runs the route on the route pool, unless it is instant, and resumes on the connection's loop
// with the answer. The connection waits for it; the loop does not. The route is lent one of the
// worker's spare bodies to write its answer into.
asio::awaitable<Reply> answer(Worker& worker, const RouteMatch& match, std::string_view target,
                              std::string_view body) {
  std::string room = worker.spare_bodies.take();
  Reply reply;
  if (match.route->instant) {
    reply = run_route(match, target, body, &room);
  } else {
    reply = co_await asio::co_spawn(
        *worker.route_pool,
        [&]() -> asio::awaitable<Reply> { co_return run_route(match, target, body, &room); },
        asio::use_awaitable);
  }
  worker.spare_bodies.give_back(std::move(room));  // when the route did not take it
  co_return reply;
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket, Worker& worker) {
  beast::tcp_stream stream(std::move(socket));
  ConnectionEntry entry(worker, stream);
  beast::flat_buffer buffer;
  while (!worker.draining) {
    entry.set_idle(true);
    stream.expires_after(kHeadTimeout);
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<uint64_t>::max());  // the caps are checked here
    auto [read_error, ignored] =
        co_await http::async_read_header(stream, buffer, parser, kAwaitTuple);
    entry.set_idle(false);
    if (read_error) {
      if (auto reply = head_failure(read_error)) {
        auto response = make_response(std::move(*reply), 11, false);
        stream.expires_after(kTransferTimeout);
        auto [write_error, written] = co_await http::async_write(stream, response, kAwaitTuple);
        if (!write_error) co_await close_gracefully(stream);
      }
      co_return;
    }

    auto& request = parser.get();
    const std::string_view target = request.target();
    const auto declared = parser.content_length();
    const RequestHead head{request.method_string(), target,
                           header(request, http::field::content_type),
                           declared ? std::optional<uint64_t>(*declared) : std::nullopt};
    Admission admission = admit(route_table(), head);
    bool body_read = parser.is_done();
    Reply reply;
    if (admission.reply) {
      reply = std::move(*admission.reply);
      // A small body announced by its length is read past, so the connection can stay open;
      // anything else ends the connection after the answer.
      if (!body_read && reply.status != 413 && !expects_continue(request) && declared &&
          *declared <= payload::kLimit) {
        body_read = co_await discard_body(stream, buffer, parser, payload::kLimit);
      }
    } else if (admission.match->route->json_body) {
      if (!body_read && expects_continue(request)) {
        http::response<http::empty_body> go_on{http::status::continue_, request.version()};
        stream.expires_after(kTransferTimeout);
        auto [write_error, written] = co_await http::async_write(stream, go_on, kAwaitTuple);
        if (write_error) co_return;
      }
      BodyRead read = co_await read_json_body(stream, buffer, parser);
      body_read = read.complete;
      if (read.failure) {
        reply = std::move(*read.failure);
      } else {
        reply = co_await answer(worker, *admission.match, target, read.body);
      }
    } else {
      if (!body_read) body_read = co_await discard_body(stream, buffer, parser, payload::kLimit);
      reply = co_await answer(worker, *admission.match, target, {});
    }

    const bool keep_alive =
        body_read && !reply.close_connection && request.keep_alive() && !worker.draining;
    auto response = make_response(std::move(reply), request.version(), keep_alive);
    stream.expires_after(kTransferTimeout);
    auto [write_error, written] = co_await http::async_write(stream, response, kAwaitTuple);
    if (write_error) co_return;
    worker.spare_bodies.give_back(std::move(response.body()));
    if (!keep_alive) {
      co_await close_gracefully(stream);
      co_return;
    }
  }
}

}  // namespace supply::web::detail
