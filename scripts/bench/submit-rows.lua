-- wrk script for scripts/scale-bench.sh: every request is a multi-core submission (8 threads, as
-- the rows of the bench's million results have) into one of those rows, "Bench CPU 0" to
-- "Bench CPU 4999", so each costs what a submission to a row of a hundred results costs.
local threads = {}
function setup(thread)
  table.insert(threads, thread)
  thread:set("id", #threads)
end
function init(args)
  requests, failures, acked = 0, 0, 0
  math.randomseed(id)
end
function request()
  requests = requests + 1
  return wrk.format("POST", "/api.php", {["Content-Type"] = "application/json"},
    string.format('{"cpu_name":"Bench CPU %d","score":%d,"threads":8,"type":"multi"}',
                  math.random(0, 4999), 1000 + math.random(0, 2999)))
end
function response(status, headers, body)
  if status == 200 and body == '{"ok":true}' then
    acked = acked + 1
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
