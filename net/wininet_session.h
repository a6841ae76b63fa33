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

}  // namespace tarnwick
