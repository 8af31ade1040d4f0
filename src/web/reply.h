#pragma once
// One HTTP answer as the handlers and the request checks produce it, before it meets a socket.

#include <string>

namespace supply::web {

struct Reply {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string body;
  bool close_connection = false;  // the connection ends after this answer
};

inline Reply json_reply(unsigned status, std::string body) {
  return Reply{status, "application/json", std::move(body), false};
}

inline Reply text_reply(unsigned status, std::string body) {
  return Reply{status, "text/plain; charset=utf-8", std::move(body), false};
}

inline Reply empty_reply(unsigned status) {
  return Reply{status, "", "", false};
}

}  // namespace supply::web
