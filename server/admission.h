// Which connections the server takes: the total cap, the open connections one client (and the
// IPv6 prefixes around it) may hold and, over HTTPS, how fast it may open new ones. When every
// place is taken, a connection that only waits (for its TLS handshake or a request head) gives
// its place up to a newcomer, the longest-waiting first, so that clients holding their share
// idle cannot lock anyone else out. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/client_address.h"
#include "server/http_server.h"
#include "server/rate_limiter.h"

namespace tarnwick::server {

class Admission {
 public:
  explicit Admission(const HttpSettings& settings);

  // The place of one admitted connection: the keys it counts against and whether it waits.
  class Place {
   private:
    friend class Admission;
    std::vector<BudgetKey> keys;  // empty for a trusted proxy
    bool released = false;        // its counts are given back
    bool waiting = false;
    bool given_away = false;  // another connection has its place: it must end
    std::list<Place*>::iterator in_line;
    std::function<void()> close;  // ends the connection, from any thread
  };

  // A place for another connection from `peer` (parse_address() form), when the caps allow it;
  // null when they do not. When every place is taken, the longest-waiting connection's close()
  // is called and its place given to this one.
  std::unique_ptr<Place> admit(const std::string& peer);
  // The connection starts waiting for its handshake or a request head; `close` ends it should
  // its place be given away meanwhile (called on another thread, perhaps after the connection is
  // gone, so it must hold the connection weakly).
  void start_waiting(Place& place, std::function<void()> close);
  // The wait is over; false when the place was given away meanwhile, and the connection must end
  // without going on.
  bool stop_waiting(Place& place);
  // The connection has ended.
  void release(Place& place);
  ConnectionCounts counts();

 private:
  // Gives the counts of `place` back; under mutex_.
  void give_back(Place& place);

  const HttpSettings settings_;
  const TrustedProxies trusted_;
  std::mutex mutex_;
  int64_t max_connections_ = 0;
  int64_t open_ = 0;
  int64_t refused_ = 0;
  std::unordered_map<std::string, int64_t> per_key_;  // open connections of each budget key
  std::list<Place*> waiting_;                         // longest-waiting first
  // New HTTPS connections per client. Each starts with a handshake whose cryptography runs on
  // the event loop (about a millisecond of a core): one client must not take the loop from
  // everyone with them.
  RateLimiter new_connections_;
};

}  // namespace tarnwick::server
