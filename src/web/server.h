#pragma once
// The HTTP service: an acceptor thread hands each connection in turn to one of the worker
// threads, each running its own event loop; the routes run on a pool of as many threads, so a
// long one leaves the loops free. SIGINT, SIGTERM and SIGQUIT stop it. No Python in here:
// handlers work on the model directly.

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"

namespace supply::web {

struct ListenSettings {
  std::string address = "127.0.0.1";
  uint16_t port = 8080;
};

// The address in URL form: "http://127.0.0.1:8080".
std::string url_of(const ListenSettings& settings);

class Service {
 public:
  // Prepares what the service needs before anything is bound; fails with the system's text.
  static Result<std::unique_ptr<Service>> create(ListenSettings settings = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds, serves until a stop signal and returns after every thread has been joined and the
  // previous signal handlers are back. A failure to bind or to serve is "<system text> (os
  // error N)".
  Result<void> run();

  struct State;

 private:
  explicit Service(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace supply::web
