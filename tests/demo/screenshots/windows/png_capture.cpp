/*
 * Saves a window's on-screen image as PNG. The window is repainted in full, its screen rectangle
 * is copied into a GDI bitmap, WIC wraps that bitmap, and a PNG encoder streams it into the file.
 * Every COM interface is held by TReleasing, so each one obtained is released on every return
 * path, including after a failed step. The GDI bitmap is deleted whether or not encoding
 * succeeded.
 */
#include "png_capture.h"

#include <wincodec.h>

namespace corvex::demo::screenshots {
namespace {

// Releases a COM interface when it goes.
template <typename T>
struct TReleasing {
    // Starts null so the destructor skips interfaces that were never handed out.
    T* p = nullptr;
    ~TReleasing() {
        if (p != nullptr) p->Release();
    }
    // Gives creation calls the address to fill.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// The window's pixels as shown on the screen, frame and caption included
// (under a bare display server the frame is drawn only when the windows are
// not left to a window manager). PrintWindow would be simpler, but Wine's
// leaves the controls out.
HBITMAP CaptureWindow(HWND window) {
    // GetWindowRect gives screen coordinates including the frame; a rectangle from (10,10) to
    // (650,490) yields 640 by 480. Since the screen itself is copied, anything covering the window
    // appears too.
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    // The bitmap is selected out before DeleteDC, so it survives and the caller owns it.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// The && chain stops at the first failed step. A file already opened for writing may be left
// partial. SetPixelFormat may replace the requested 24-bit BGR with the nearest format the encoder
// supports.
bool EncodePng(IWICImagingFactory* factory, IWICBitmap* bitmap, const std::filesystem::path& file) {
    TReleasing<IWICStream> stream;
    TReleasing<IWICBitmapEncoder> encoder;
    TReleasing<IWICBitmapFrameEncode> frame;
    UINT width = 0, height = 0;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    return SUCCEEDED(factory->CreateStream(stream.out())) &&
           SUCCEEDED(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) &&
           SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(frame.out(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(bitmap->GetSize(&width, &height)) && SUCCEEDED(frame->SetSize(width, height)) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) && SUCCEEDED(frame->WriteSource(bitmap, nullptr)) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

bool SaveWindowAsPng(HWND window, const std::filesystem::path& file) {
    // UPDATENOW paints the window, its children and frame before returning, so the screen copy
    // below holds current pixels.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    HBITMAP captured = CaptureWindow(window);
    TReleasing<IWICImagingFactory> factory;
    TReleasing<IWICBitmap> bitmap;
    // WICBitmapIgnoreAlpha treats every pixel as opaque.
    const bool saved =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(factory.out()))) &&
        SUCCEEDED(factory->CreateBitmapFromHBITMAP(captured, nullptr, WICBitmapIgnoreAlpha, bitmap.out())) &&
        EncodePng(factory.p, bitmap.p, file);
    DeleteObject(captured);
    return saved;
}

}  // namespace corvex::demo::screenshots
