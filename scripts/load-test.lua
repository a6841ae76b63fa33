-- wrk script for scripts/load-test.sh: each wrk thread drives one connection, so its replies
-- come back in the order of its requests. One request in four is a submission with a name of
-- its own; the others fetch the boards. Every acknowledged name is written to
-- <dir>/acked-<thread>.txt, every failure counted and shown on stderr.
local out_dir = os.getenv("LOAD_TEST_DIR")
local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("id", #threads)
end

function init(args)
  sent = {}          -- names (or false for a fetch) of the requests awaiting a reply, in order
  requests = 0
  failures = 0
  acked = 0
  acked_file = io.open(out_dir .. "/acked-" .. id .. ".txt", "w")
end

function request()
  requests = requests + 1
  if requests % 4 == 0 then
    local name = "load-" .. id .. "-" .. requests
    table.insert(sent, name)
    local body = string.format(
      '{"cpu_name":"%s","score":%d,"threads":%d,"type":"%s"}',
      name, 100 + requests % 400, (requests % 8 == 0) and 1 or 8,
      (requests % 8 == 0) and "single" or "multi")
    return wrk.format("POST", "/api.php", {["Content-Type"] = "application/json"}, body)
  end
  table.insert(sent, false)
  return wrk.format("GET", (requests % 2 == 0) and "/api.php?type=single" or "/api.php?type=multi")
end

function response(status, headers, body)
  -- wrk may make a request and then drop it unsent when it reconnects; the entries for such
  -- requests are skipped until one of the reply's kind (a submission or a fetch) comes up.
  -- Submissions never follow each other, so a reply cannot be given to the wrong one.
  local is_submission = string.sub(body, 1, 6) == '{"ok":'
  local name = table.remove(sent, 1)
  while #sent > 0 and (name ~= false) ~= is_submission do name = table.remove(sent, 1) end
  if status ~= 200 then
    failures = failures + 1
    io.stderr:write("failed: HTTP ", status, " ", body, "\n")
  elseif is_submission then
    if body == '{"ok":true}' and name then
      acked = acked + 1
      acked_file:write(name, "\n")
      acked_file:flush()
    else
      failures = failures + 1
      io.stderr:write("failed: ", tostring(name), " ", body, "\n")
    end
  elseif not string.find(body, '^{"leaderboard":%[') then
    failures = failures + 1
    io.stderr:write("failed: ", string.sub(body, 1, 80), "\n")
  end
end

function done(summary, latency, requests)
  local failed, acknowledged = 0, 0
  for _, thread in ipairs(threads) do
    failed = failed + thread:get("failures")
    acknowledged = acknowledged + thread:get("acked")
  end
  io.write(string.format("script: failures %d acknowledged %d\n", failed, acknowledged))
end
