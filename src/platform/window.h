#pragma once

#include "support/result.h"

namespace velmora::platform {

// A top-level window that carries a page. Every call belongs on the event-loop thread; failures
// carry the window system's own text.
class Window {
 public:
  virtual ~Window() = default;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status focus() = 0;
  virtual Status close() = 0;
  virtual Status set_decorations(bool decorated) = 0;
};

}  // namespace velmora::platform
