-- wrk script for scripts/scale-bench.sh: a search flood from one address, page searches for
-- ever-changing processor names; prints how the server answered them.
local n = 0
ok, limited, other, other_status = 0, 0, 0, 0
local threads = {}
function setup(thread)
  table.insert(threads, thread)
end
function request()
  n = n + 1
  return wrk.format("GET", "/?type=single&cpu=Bench+CPU+" .. (n % 5000))
end
function response(status, headers, body)
  if status == 200 then
    ok = ok + 1
  elseif status == 429 then
    limited = limited + 1
  else
    other = other + 1
    other_status = status
  end
end
function done(summary, latency, requests)
  local sums = {0, 0, 0}
  local statuses = ""
  for _, thread in ipairs(threads) do
    if thread:get("other") > 0 then statuses = statuses .. " " .. thread:get("other_status") end
    sums[1] = sums[1] + thread:get("ok")
    sums[2] = sums[2] + thread:get("limited")
    sums[3] = sums[3] + thread:get("other")
  end
  io.write(string.format(
    "flood: %d requests (%.0f/s), 200 %d, 429 %d, other %d (last of each thread:%s), p50 %.2f ms\n",
    summary.requests, summary.requests / (summary.duration / 1e6), sums[1], sums[2], sums[3],
    statuses, latency:percentile(50) / 1000))
end
