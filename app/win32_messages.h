// The Win32 window's decisions about its messages and its adapter, apart from the window so that
// tests can check them without one.
#pragma once

#include <windows.h>

#include <cstdint>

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

}  // namespace tarnwick
