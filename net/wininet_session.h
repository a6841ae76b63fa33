// The WinINet session a leaderboard exchange opens (Windows only): the program's agent, the
// system's proxy settings, 10 s to connect and 10 s to wait for the reply.
#pragma once

#include <windows.h>
// windows.h first: wininet.h needs its types.
#include <wininet.h>

namespace tarnwick {

// A new session handle, which the caller closes with InternetCloseHandle; null when WinINet
// cannot open one.
HINTERNET open_wininet_session();

// Told of each time-out open_wininet_session has set on a session (the option and its value in
// milliseconds), once WinINet has taken it. Where WinINet reports an option back on no handle, a
// test reads what was set here; the programs install none.
using WinInetOptionRecorder = void (*)(HINTERNET session, DWORD option, DWORD value);

// Installs `recorder` (null: none) for every session opened from now on, on any thread.
void record_wininet_options(WinInetOptionRecorder recorder);

}  // namespace tarnwick
