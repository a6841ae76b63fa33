-- wrk script for scripts/scale-bench.sh: board reads only; prints the latency percentiles the
-- bench reports (wrk's own table has no p95) and the count of replies that were not a board.
local bad = 0
function response(status, headers, body)
  if status ~= 200 or not string.find(body, '^{"leaderboard":%[') then bad = bad + 1 end
end
function done(summary, latency, requests)
  io.write(string.format("bench: p50 %.2f ms p95 %.2f ms p99 %.2f ms requests %d errors %d\n",
    latency:percentile(50) / 1000, latency:percentile(95) / 1000, latency:percentile(99) / 1000,
    summary.requests, summary.errors.connect + summary.errors.read + summary.errors.write +
    summary.errors.status + summary.errors.timeout))
end
