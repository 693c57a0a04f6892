/*
 * Copies the part of the screen that a window covers into a GDI bitmap, then has WIC encode that
 * bitmap as a PNG file. The encoding half runs only after a good copy, and the first step that
 * fails decides the text that is returned. The bitmap links the two halves, so it is deleted last.
 */
#include "gui_win32/window_picture.h"

#include <wincodec.h>

namespace hv::test {
namespace {

// Releases a COM pointer when it goes.
template <typename T>
class Com {
 public:
  ~Com() {
    if (p != nullptr) p->Release();
  }
  T* operator->() const { return p; }
  // Gives the slot to an out parameter without releasing what it holds, so each object may be
  // filled only once.
  T** operator&() { return &p; }
  T* p = nullptr;
};

}  // namespace

std::string SaveWindowPicture(HWND window, const std::wstring& path) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return "no window";
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  bool copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
  // GDI does not delete a bitmap that is still selected into a device context.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  std::string failure = copied ? "" : "the screen cannot be read";
  if (failure.empty()) {
    // These are released when the block ends, before the bitmap is deleted.
    Com<IWICImagingFactory> factory;
    Com<IWICBitmap> picture;
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    // COM must already be initialised on the calling thread.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
      failure = "no imaging component";
    else if (FAILED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &picture)) ||
             FAILED(factory->CreateStream(&stream)) || FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)))
      failure = "the file cannot be made";
    else if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
             FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
             FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
             FAILED(frame->WriteSource(picture.p, nullptr)) || FAILED(frame->Commit()) || FAILED(encoder->Commit()))
      failure = "the PNG cannot be written";
  }
  DeleteObject(bitmap);
  return failure;
}

}  // namespace hv::test
