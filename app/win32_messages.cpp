#include "app/win32_messages.h"

#include <dxgi.h>

namespace tarnwick {

MessageAction message_action(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_SIZE:
      return wparam == SIZE_MINIMIZED ? MessageAction::kIgnore : MessageAction::kRecordResize;
    case WM_SYSCOMMAND:
      return (wparam & 0xFFF0) == SC_KEYMENU ? MessageAction::kIgnore : MessageAction::kDefault;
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

}  // namespace tarnwick
