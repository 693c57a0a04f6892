/*
 * Attaches texts to window handles through one in-process COM service, held from construction to
 * destruction. Controls that took a text are remembered, so that Clear can take the properties off
 * again. Without the service, Annotate and Clear do nothing.
 */
#include "gui_win32/accessible_annotations.h"

#include <string>

#include "platform/code_page.h"

namespace hv::win32 {

AccessibleAnnotations::AccessibleAnnotations() {
  void* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                 &services)))
    services_ = static_cast<IAccPropServices*>(services);
}

AccessibleAnnotations::~AccessibleAnnotations() {
  Clear();
  if (services_ != nullptr) services_->Release();
}

bool AccessibleAnnotations::Annotate(HWND control, const char* name, const char* description) {
  if (services_ == nullptr) return false;
  std::wstring wide_name = Utf8ToWide(name);
  bool taken = SUCCEEDED(services_->SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                                                   wide_name.c_str()));
  if (description != nullptr) {
    std::wstring wide_description = Utf8ToWide(description);
    taken |= SUCCEEDED(services_->SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                                 wide_description.c_str()));
  }
  // A control annotated twice is listed twice; Clear then just removes its properties a second
  // time.
  if (taken) annotated_.push_back(control);
  return taken;
}

void AccessibleAnnotations::Clear() {
  if (services_ == nullptr) return;
  MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
  // The system may already have destroyed a listed window, so each handle is checked. Emptying the
  // list lets the destructor call this again after an earlier Clear.
  for (HWND control : annotated_)
    if (IsWindow(control))
      services_->ClearHwndProps(control, OBJID_CLIENT, CHILDID_SELF, properties, ARRAYSIZE(properties));
  annotated_.clear();
}

}  // namespace hv::win32
