/*
 * Decides whether a new connection gets a place and keeps the counts behind that decision. A
 * connection passes through admit, then any number of start_waiting and stop_waiting pairs, then
 * release. While it waits, its Place stands in waiting_ as a raw pointer, so it must be released
 * before it is destroyed. One mutex guards the counts, the line and the state of every Place.
 */
#include "server/admission.h"

#include <sys/resource.h>

#include <algorithm>

namespace tarnwick::server {
namespace {

int64_t descriptor_limit() {
  rlimit limit{};
  // An unreadable or unlimited limit counts as 1024, so the cap stays a finite number.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<int64_t>(limit.rlim_cur);
}

}  // namespace

Admission::Admission(const HttpSettings& settings)
    : settings_(settings),
      trusted_(settings.behind_proxy, settings.trusted_proxies),
      new_connections_(2.0 * settings.connections_per_second,
                       static_cast<double>(settings.connections_per_second)) {
  // Descriptors are set aside for other uses, but at least 16 connections remain. A configured
  // maximum can lower this cap, not raise it.
  const int64_t file_cap = std::max<int64_t>(16, descriptor_limit() - kSpareDescriptors);
  max_connections_ = settings.max_connections > 0
                         ? std::min<int64_t>(settings.max_connections, file_cap)
                         : file_cap;
}

std::unique_ptr<Admission::Place> Admission::admit(const std::string& peer) {
  auto place = std::make_unique<Place>();
  // A trusted proxy holds connections for all its clients; any other peer is one client.
  if (!trusted_.trusts(peer)) place->keys = budget_keys(address_key(peer), settings_.prefix_shares);
  // Over HTTPS (the settings say so: the TLS context itself changes on SIGHUP).
  const bool https = !settings_.cert_file.empty();
  const bool over_rate = https && !place->keys.empty() && settings_.connections_per_second > 0 &&
                         new_connections_.take(place->keys) > 0;
  std::function<void()> close_waiting;
  {
    std::lock_guard lock(mutex_);
    const auto over_cap = [&] {
      if (settings_.connections_per_address <= 0) return false;
      return std::any_of(place->keys.begin(), place->keys.end(), [&](const BudgetKey& key) {
        // Looked up with find, since operator[] would add an entry for every refused peer. With 20
        // connections per address and a share of 4, the key is full at 80.
        const auto count = per_key_.find(key.key);
        return count != per_key_.end() &&
               count->second >= settings_.connections_per_address * key.share;
      });
    };
    // The client's own limits come before the search for a place, so a client over them cannot
    // push a waiting connection out.
    if (over_rate || over_cap() || (open_ >= max_connections_ && waiting_.empty())) {
      refused_ += 1;
      return nullptr;
    }
    if (open_ >= max_connections_) {
      Place& longest = *waiting_.front();
      give_back(longest);
      longest.given_away = true;
      // Taken out here and called after the lock is gone: a close that led to release() on this
      // thread would otherwise lock mutex_ twice.
      close_waiting = std::move(longest.close);
    }
    open_ += 1;
    for (const BudgetKey& key : place->keys) per_key_[key.key] += 1;
  }
  if (close_waiting) close_waiting();
  return place;
}

void Admission::start_waiting(Place& place, std::function<void()> close) {
  std::lock_guard lock(mutex_);
  // A repeated call keeps the first `close` and the place in line; a place already given back
  // cannot join the line again.
  if (place.released || place.waiting) return;
  place.waiting = true;
  place.close = std::move(close);
  place.in_line = waiting_.insert(waiting_.end(), &place);
}

bool Admission::stop_waiting(Place& place) {
  std::lock_guard lock(mutex_);
  if (place.waiting) {
    waiting_.erase(place.in_line);
    place.waiting = false;
    place.close = nullptr;
  }
  return !place.given_away;
}

void Admission::release(Place& place) {
  std::lock_guard lock(mutex_);
  give_back(place);
}

void Admission::give_back(Place& place) {
  if (place.waiting) {
    waiting_.erase(place.in_line);
    place.waiting = false;
  }
  // A place given away has already returned its counts, so the release() at its connection's end
  // must not subtract them again.
  if (place.released) return;
  place.released = true;
  open_ -= 1;
  for (const BudgetKey& key : place.keys) {
    // Entries go at zero, so the map holds only keys with open connections.
    if (--per_key_[key.key] <= 0) per_key_.erase(key.key);
  }
}

ConnectionCounts Admission::counts() {
  std::lock_guard lock(mutex_);
  return ConnectionCounts{open_, refused_, static_cast<int64_t>(waiting_.size())};
}

}  // namespace tarnwick::server
