-- wrk script for scripts/scale-bench.sh: every request is a submission with a name of its own.
-- Run with one connection per wrk thread (-tN -cN), so a thread's replies come in the order of
-- its requests. Acknowledged names go to <dir>/acked-<thread>.txt.
local out_dir = os.getenv("BENCH_DIR")
local threads = {}
function setup(thread)
  table.insert(threads, thread)
  thread:set("id", #threads)
end
function init(args)
  sent, requests, failures, acked = {}, 0, 0, 0
  acked_file = io.open(out_dir .. "/acked-" .. id .. ".txt", "w")
end
function request()
  requests = requests + 1
  local name = "bench-" .. id .. "-" .. requests
  table.insert(sent, name)
  return wrk.format("POST", "/api.php", {["Content-Type"] = "application/json"},
    string.format('{"cpu_name":"%s","score":%d,"threads":8,"type":"multi"}', name,
                  1000 + requests % 5000))
end
function response(status, headers, body)
  local name = table.remove(sent, 1)
  if status == 200 and body == '{"ok":true}' then
    acked = acked + 1
    acked_file:write(name, "\n")
    acked_file:flush()
  else
    failures = failures + 1
  end
end
function done(summary, latency, requests)
  local failed, acknowledged = 0, 0
  for _, thread in ipairs(threads) do
    failed = failed + thread:get("failures")
    acknowledged = acknowledged + thread:get("acked")
  end
  io.write(string.format("bench: acknowledged %d failures %d p50 %.2f ms p99 %.2f ms socket errors %d\n",
    acknowledged, failed, latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
