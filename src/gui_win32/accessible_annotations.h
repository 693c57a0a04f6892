// Names and descriptions that screen readers read for controls whose own text does not
// say what they are for ("..."), given through the system's dynamic annotation
// (IAccPropServices of oleacc): the system's accessible object of the control then
// answers with them.
#pragma once

#include <windows.h>
#include <oleacc.h>
#undef DeleteFile

#include <vector>

namespace hv::win32 {

class AccessibleAnnotations {
 public:
  // Needs COM on this thread; without it, or on a system without annotations, the
  // controls keep what the system makes of them.
  AccessibleAnnotations();
  // Takes the annotations off the controls that still exist.
  ~AccessibleAnnotations();
  AccessibleAnnotations(const AccessibleAnnotations&) = delete;
  AccessibleAnnotations& operator=(const AccessibleAnnotations&) = delete;

  // `description` may be null. False when the system took neither.
  bool Annotate(HWND control, const char* name, const char* description);
  // Before the controls go.
  void Clear();

 private:
  IAccPropServices* services_ = nullptr;
  std::vector<HWND> annotated_;
};

}  // namespace hv::win32
