// The Win32 window's decisions about its messages and its adapter, apart from the window so that
// tests can check them without one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace tarnwick {

enum class MessageAction {
  kDefault,       // DefWindowProcW
  kIgnore,        // handled: nothing to do
  kRecordResize,  // note the new client size for the next frame
  kQuit,          // PostQuitMessage(0)
};

// What the window procedure does with a message the toolkit did not take: a minimised window
// asks for no resize, any other size change is recorded, Alt alone does not open the window
// menu, and destroying the window ends the program.
MessageAction message_action(UINT message, WPARAM wparam);

// Pointer, button, wheel, key and focus messages, and size and exposure changes: whatever keeps
// an idle window drawing at full rate for a moment.
bool is_input_message(UINT message);

// Whether the adapter draws in software: one that says so, or Direct3D's own software adapter
// (vendor 0x1414, device 0x8C: the "Microsoft Basic Render Driver").
bool is_software_adapter(uint32_t flags, uint32_t vendor_id, uint32_t device_id);

// Quick clicks on a slow frame: the toolkit's Win32 backend of this release reads the buttons'
// state once a frame, so a press and its release that both arrive between two frames would be
// lost. A release whose press came in the same drain of the queue is held back and handed over at
// the start of the next drain, after a frame has seen the button down.
class QuickClicks {
 public:
  // Called for each message before the toolkit sees it; true when it is held back.
  bool hold(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Starts a drain of the queue: the releases held back, to be handed to the window procedure
  // now, in their order.
  std::vector<MSG> start_drain();

 private:
  bool pressed_[5] = {};
  std::vector<MSG> held_;
};

}  // namespace tarnwick
