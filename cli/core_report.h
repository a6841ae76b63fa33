// What `tarnwick-cli cores` measured and how it shows it: the table, the JSON object and the
// SVG picture, all plain functions of the measurements so tests give made-up ones.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/core_map.h"
#include "sys/cpu_topology.h"

namespace tarnwick::cli {

// The runs on one logical processor.
struct CoreMapProcessor {
  LogicalProcessor processor;
  std::vector<double> scores;  // one per finished run
  int32_t disturbed = 0;       // runs whose verdict was "disturbed"
};

// The runs with both threads of one SMT core busy.
struct CoreMapPair {
  std::vector<LogicalProcessor> processors;  // the two threads
  std::vector<double> scores;
  int32_t disturbed = 0;
};

struct CoreMap {
  CpuTopology topology;                      // every logical processor, measured or not
  int32_t repeats = 0;                       // runs asked for on each processor
  std::string machine;                       // the processor's name
  nlohmann::ordered_json machine_block;      // the machine block of the JSON (machine_json)
  std::string date;                          // when the map was made
  int32_t mismatches = 0;                    // runs whose image was wrong
  std::vector<CoreMapProcessor> processors;  // in the order measured
  std::vector<CoreMapPair> pairs;
};

// "clean", or "2 of 5 disturbed".
std::string verdict_text(int32_t disturbed, size_t runs);

// What a core's second thread adds: the pair's median score over the mean of its two
// processors' single-thread medians, minus 1, in percent; nullopt when either is not measured.
std::optional<double> second_thread_gain_percent(const CoreMap& map, const CoreMapPair& pair);

// The table with the SMT lines and the processors that stand out.
std::string format_core_map(const CoreMap& map);

nlohmann::ordered_json core_map_json(const CoreMap& map);

// One bar (a rect of class "processor") per logical processor of the topology, its height the
// speed relative to the fastest, red when it stands out; a caption with the machine, the date
// and the image check.
std::string core_map_svg(const CoreMap& map);

}  // namespace tarnwick::cli
