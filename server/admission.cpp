#include "server/admission.h"

#include <sys/resource.h>

#include <algorithm>

namespace tarnwick::server {
namespace {

int64_t descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<int64_t>(limit.rlim_cur);
}

}  // namespace

Admission::Admission(const HttpSettings& settings)
    : settings_(settings),
      new_connections_(2.0 * settings.connections_per_second,
                       static_cast<double>(settings.connections_per_second)) {
  const int64_t file_cap = std::max<int64_t>(16, descriptor_limit() - kSpareDescriptors);
  max_connections_ = settings.max_connections > 0
                         ? std::min<int64_t>(settings.max_connections, file_cap)
                         : file_cap;
}

bool Admission::admit(const std::string& address) {
  // Over HTTPS (the settings say so: the TLS context itself changes on SIGHUP).
  const bool https = !settings_.cert_file.empty();
  const bool over_rate = https && !settings_.behind_proxy && settings_.connections_per_second > 0 &&
                         new_connections_.take(address) > 0;
  std::lock_guard lock(mutex_);
  if (over_rate) {
    refused_ += 1;
    return false;
  }
  const bool capped = !settings_.behind_proxy && settings_.connections_per_address > 0;
  if (open_ >= max_connections_ ||
      (capped && per_address_[address] >= settings_.connections_per_address)) {
    if (capped && per_address_[address] == 0) per_address_.erase(address);
    refused_ += 1;
    return false;
  }
  open_ += 1;
  per_address_[address] += 1;
  return true;
}

void Admission::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  open_ -= 1;
  if (--per_address_[address] <= 0) per_address_.erase(address);
}

ConnectionCounts Admission::counts() {
  std::lock_guard lock(mutex_);
  return ConnectionCounts{open_, refused_};
}

}  // namespace tarnwick::server
