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
  kClose,         // note that the user asked to close; the frame loop destroys the window
};

// What the window procedure does with a message the toolkit did not take: a minimised window
// asks for no resize, any other size change is recorded, Alt alone does not open the window
// menu, a request to close is noted for the frame loop (which may first finish a save), and
// destroying the window ends the program.
MessageAction message_action(UINT message, WPARAM wparam);

// Pointer, button, wheel, key and focus messages, and size and exposure changes: whatever keeps
// an idle window drawing at full rate for a moment.
bool is_input_message(UINT message);

// Whether the adapter draws in software: one that says so, or Direct3D's own software adapter
// (vendor 0x1414, device 0x8C: the "Microsoft Basic Render Driver").
bool is_software_adapter(uint32_t flags, uint32_t vendor_id, uint32_t device_id);

// Quick clicks on a slow frame: the toolkit's Win32 backend of this release keeps only each
// button's state and reads it, and the pointer's position, once a frame, so a press and its
// release that both reach it between two frames are lost; and a tab takes a press only when the
// frame before already had the pointer over it. The frame loop may go over the message queue
// several times between two frames (a software adapter draws a run at most twice a second), so
// here each button's state changes at most once per frame, and a press that follows a pointer
// move waits for a frame to see the pointer where it is. A button message held back waits with
// every later message for that button, and is handed over in order after the next frame.
class QuickClicks {
 public:
  // Called for each message before the toolkit sees it; true when it is held back.
  bool hold(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // A frame begins: the toolkit now sees every button change handed over so far.
  void frame_started();
  // Whether messages held back have been seen out by a frame and are due to be handed over.
  bool due() const { return due_; }
  // The messages held back, in their order, to be passed through the window procedure again at
  // the start of the next pass over the queue once they are due (which may hold some once more).
  std::vector<MSG> take_held();

 private:
  bool changed_[5] = {};  // each button's state was handed over since the last frame began
  bool moved_ = false;    // the pointer moved since the last frame began
  std::vector<MSG> held_;
  bool due_ = false;
};

}  // namespace tarnwick
