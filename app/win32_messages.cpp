/*
 * Classifies window messages and adapters with stateless functions, and spaces out button messages
 * with QuickClicks, which keeps state between calls. Each message goes through hold, which either
 * lets it pass or queues a copy. frame_started then opens a new round and marks the queue as due,
 * and take_held empties it so that the messages can go through hold again.
 */
#include "app/win32_messages.h"

#include <dxgi.h>

#include <algorithm>

namespace tarnwick {

MessageAction message_action(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_SIZE:
      return wparam == SIZE_MINIMIZED ? MessageAction::kIgnore : MessageAction::kRecordResize;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a WM_SYSCOMMAND wparam internally, so they are masked
      // off before comparing.
      return (wparam & 0xFFF0) == SC_KEYMENU ? MessageAction::kIgnore : MessageAction::kDefault;
    case WM_CLOSE:
      return MessageAction::kClose;
    case WM_DESTROY:
      return MessageAction::kQuit;
    default:
      return MessageAction::kDefault;
  }
}

bool is_input_message(UINT message) {
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return true;
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
  switch (message) {
    case WM_MOUSELEAVE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SIZE:
    case WM_PAINT:
    case WM_SHOWWINDOW:
    case WM_ACTIVATE:
      return true;
    default:
      return false;
  }
}

bool is_software_adapter(uint32_t flags, uint32_t vendor_id, uint32_t device_id) {
  constexpr uint32_t kMicrosoft = 0x1414;
  constexpr uint32_t kBasicRenderDriver = 0x8C;
  return (flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0 ||
         (vendor_id == kMicrosoft && device_id == kBasicRenderDriver);
}

namespace {

// The button a press or release message is about (0 left, 1 right, 2 middle, 3 and 4 the extra
// buttons), or -1.
int button_of(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      return 2;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP:
      // The extra buttons share their messages; the high word of wparam tells which one it is.
      return GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4;
    default:
      return -1;
  }
}

bool is_release(UINT message) {
  return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP ||
         message == WM_XBUTTONUP;
}

}  // namespace

bool QuickClicks::hold(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MOUSEMOVE) moved_ = true;
  const int button = button_of(message, wparam);
  if (button < 0) return false;
  const bool waiting = std::any_of(held_.begin(), held_.end(), [&](const MSG& held) {
    return button_of(held.message, held.wParam) == button;
  });
  // Only presses wait for a move to be seen; a release, as at the end of a drag, is not delayed by
  // it.
  const bool press_after_move = moved_ && !is_release(message);
  // For down, up, down within one frame, the first down passes and the rest queue. After the next
  // frame the up passes, and the second down is held again because the button has already changed
  // in that round.
  if (!changed_[button] && !waiting && !press_after_move) {
    changed_[button] = true;
    return false;
  }
  MSG held{};
  held.hwnd = window;
  held.message = message;
  held.wParam = wparam;
  held.lParam = lparam;
  held_.push_back(held);
  return true;
}

void QuickClicks::frame_started() {
  for (bool& changed : changed_) changed = false;
  moved_ = false;
  // Set only here, so a message held after this point waits for the following frame.
  due_ = !held_.empty();
}

std::vector<MSG> QuickClicks::take_held() {
  std::vector<MSG> held;
  // The queue must be empty before the messages are replayed: any left in it would count as
  // waiting and hold back their own replay.
  held.swap(held_);
  due_ = false;
  return held;
}

}  // namespace tarnwick
