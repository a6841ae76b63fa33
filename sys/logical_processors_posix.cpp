#include <thread>

#include "sys/logical_processors.h"

namespace tarnwick {

unsigned logical_processor_count() {
  return std::thread::hardware_concurrency();
}

}  // namespace tarnwick
