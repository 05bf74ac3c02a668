// The host's print command. It drives the graphics library exactly as the
// graphics engine does (driver table, device, surface, document, pages,
// bands, escapes) and plays the spooler around it: the job is opened on the
// printer handle before the document starts and its bytes are copied to the
// output file once it has ended.
#include "print.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "document.h"
#include "image.h"
#include "jobopts.h"
#include "shapes.h"
#include "text.h"
#include "plat/engine.h"
#include "plat/platform.h"

namespace {

// These signatures must match the driver's entries exactly. Entry and Proc cast raw addresses to
// them, so the compiler cannot notice a wrong argument list.
typedef BOOL (*PFN_DrvEnableDriver)(ULONG version, ULONG size, DRVENABLEDATA* data);
typedef void (*PFN_DrvDisableDriver)();
typedef BOOL (*PFN_DllEntryPoint)(HMODULE module, DWORD reason, void* reserved);
typedef DHPDEV (*PFN_DrvEnablePDEV)(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patterns, HSURF* patternSurfaces,
                                    ULONG capsSize, ULONG* caps, ULONG devInfoSize, DEVINFO* devInfo, HDEV hdev,
                                    LPWSTR deviceName, HANDLE printer);
typedef void (*PFN_DrvCompletePDEV)(DHPDEV pdev, HDEV hdev);
typedef void (*PFN_DrvDisablePDEV)(DHPDEV pdev);
typedef BOOL (*PFN_DrvResetPDEV)(DHPDEV oldPdev, DHPDEV newPdev);
typedef HSURF (*PFN_DrvEnableSurface)(DHPDEV pdev);
typedef void (*PFN_DrvDisableSurface)(DHPDEV pdev);
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ* surface, LPWSTR name, DWORD jobId);
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ* surface, FLONG flags);
typedef BOOL (*PFN_DrvPage)(SURFOBJ* surface);
typedef BOOL (*PFN_DrvBand)(SURFOBJ* surface, POINTL* origin);
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                  COLORADJUSTMENT* colourAdjust, POINTL* halftoneOrigin, RECTL* dstRect,
                                  RECTL* srcRect, POINTL* maskPoint, ULONG mode);
typedef ULONG (*PFN_DrvEscape)(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out);

constexpr ULONG kPassthrough = 19, kSetCopyCount = 17;
constexpr ULONG kPatternSlots = 60;  // the engine's standard patterns (HS_DDI_MAX)

const WCHAR kDriverDir[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3";

// Prints the message and yields the exit code 1, so a caller can write return Fail(...) or rc =
// Fail(...).
int Fail(const std::string& message) {
  std::fprintf(stderr, "orrihost: %s\n", message.c_str());
  return 1;
}

// The graphics library's entries, taken from the table DrvEnableDriver hands
// over (as the engine takes them), not from the library's exports.
struct Driver {
  // Both library handles may be set while hdev is still null, when loading stopped half way.
  // UnloadDriver therefore tests each handle by itself.
  HMODULE module = nullptr;
  HMODULE services = nullptr;
  HDEV hdev = nullptr;
  PFN_DrvDisableDriver disableDriver = nullptr;
  PFN_DrvEnablePDEV enablePdev = nullptr;
  PFN_DrvCompletePDEV completePdev = nullptr;
  PFN_DrvDisablePDEV disablePdev = nullptr;
  PFN_DrvResetPDEV resetPdev = nullptr;
  PFN_DrvEnableSurface enableSurface = nullptr;
  PFN_DrvDisableSurface disableSurface = nullptr;
  PFN_DrvStartDoc startDoc = nullptr;
  PFN_DrvEndDoc endDoc = nullptr;
  PFN_DrvPage startPage = nullptr;
  PFN_DrvPage sendPage = nullptr;
  PFN_DrvBand startBanding = nullptr;
  PFN_DrvBand nextBand = nullptr;
  PFN_DrvEscape escape = nullptr;
  PFN_DrvBitBlt bitBlt = nullptr;
  PFN_DrvStretchBlt stretchBlt = nullptr;
};

// Looks an entry up by its index in the host device made from the driver's table. The result may
// be null, so LoadDriver checks the entries every job needs and the others are tested where they
// are used. The detour through void* turns one function pointer type into another.
template <typename F>
F Entry(HDEV hdev, ULONG index) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(EngHostDeviceFunction(hdev, index)));
}

template <typename F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The entry point is optional and its result is ignored. Reason 1 is process attach and, in
// Detach, reason 0 is process detach.
void Attach(HMODULE module) {
  if (auto entry = Proc<PFN_DllEntryPoint>(module, "DllEntryPoint"))
    entry(module, 1, nullptr);
}
void Detach(HMODULE module) {
  if (auto entry = Proc<PFN_DllEntryPoint>(module, "DllEntryPoint"))
    entry(module, 0, nullptr);
}

// Loads the libraries, enables the driver and fills d. On failure it leaves in d whatever was
// already acquired, and the caller hands d to UnloadDriver in either case. The returns of the form
// error = "...", false use the comma operator: the message is stored first and false is the value
// returned.
bool LoadDriver(const std::u16string& library, Driver& d, std::string& error) {
  // The job-stream library is loaded with the graphics library (which links
  // against it); it gets its own attach call first, as the loader would.
  std::u16string services = std::u16string(kDriverDir) + u"\\liborrisvc.so";
  d.services = LoadLibraryW(services.c_str());
  // A services library that does not load is not an error here; only the graphics library is
  // required.
  if (d.services) Attach(d.services);
  // A name without a backslash is taken from the driver directory, and a name with one is used as
  // a path as it stands. For example, x.dll becomes the directory, a backslash and x.dll.
  std::u16string path = library.find(u'\\') == std::u16string::npos ? std::u16string(kDriverDir) + u"\\" + library
                                                                       : library;
  d.module = LoadLibraryW(path.c_str());
  if (!d.module) return error = "cannot load the graphics library " + plat::Utf16ToUtf8(path), false;
  Attach(d.module);
  auto enable = Proc<PFN_DrvEnableDriver>(d.module, "DrvEnableDriver");
  if (!enable) return error = "the graphics library has no DrvEnableDriver", false;
  DRVENABLEDATA data = {};
  // The driver fills data with its function table, and the host device made from it below is what
  // every Entry lookup goes through. No entry can be fetched before both steps are done.
  if (!enable(DDI_DRIVER_VERSION_NT4, sizeof data, &data))
    return error = "DrvEnableDriver failed (error " + std::to_string(GetLastError()) + ")", false;
  d.hdev = EngCreateHostDevice(&data);
  if (!d.hdev) return error = "cannot create the engine's device", false;
  d.disableDriver = Entry<PFN_DrvDisableDriver>(d.hdev, INDEX_DrvDisableDriver);
  d.enablePdev = Entry<PFN_DrvEnablePDEV>(d.hdev, INDEX_DrvEnablePDEV);
  d.completePdev = Entry<PFN_DrvCompletePDEV>(d.hdev, INDEX_DrvCompletePDEV);
  d.disablePdev = Entry<PFN_DrvDisablePDEV>(d.hdev, INDEX_DrvDisablePDEV);
  d.resetPdev = Entry<PFN_DrvResetPDEV>(d.hdev, INDEX_DrvResetPDEV);
  d.enableSurface = Entry<PFN_DrvEnableSurface>(d.hdev, INDEX_DrvEnableSurface);
  d.disableSurface = Entry<PFN_DrvDisableSurface>(d.hdev, INDEX_DrvDisableSurface);
  d.startDoc = Entry<PFN_DrvStartDoc>(d.hdev, INDEX_DrvStartDoc);
  d.endDoc = Entry<PFN_DrvEndDoc>(d.hdev, INDEX_DrvEndDoc);
  d.startPage = Entry<PFN_DrvPage>(d.hdev, INDEX_DrvStartPage);
  d.sendPage = Entry<PFN_DrvPage>(d.hdev, INDEX_DrvSendPage);
  d.startBanding = Entry<PFN_DrvBand>(d.hdev, INDEX_DrvStartBanding);
  d.nextBand = Entry<PFN_DrvBand>(d.hdev, INDEX_DrvNextBand);
  d.escape = Entry<PFN_DrvEscape>(d.hdev, INDEX_DrvEscape);
  d.bitBlt = Entry<PFN_DrvBitBlt>(d.hdev, INDEX_DrvBitBlt);
  d.stretchBlt = Entry<PFN_DrvStretchBlt>(d.hdev, INDEX_DrvStretchBlt);
  // Entries a job cannot do without. The reset, banding and blit entries may be null, because a
  // job without resets, bands or pictures can still be printed; their users test them first.
  if (!d.enablePdev || !d.completePdev || !d.disablePdev || !d.enableSurface || !d.disableSurface ||
      !d.startDoc || !d.endDoc || !d.startPage || !d.sendPage || !d.escape)
    return error = "the driver's function table lacks a document or device entry", false;
  return true;
}

// Undoes LoadDriver in reverse: the driver is disabled while its code is still mapped, and the
// graphics library goes before the services library it links against. Devices must have been
// disabled already, since their entries point into the module. Clearing d at the end makes a
// second call do nothing.
void UnloadDriver(Driver& d) {
  if (d.hdev) {
    if (d.disableDriver) d.disableDriver();
    EngDeleteHostDevice(d.hdev);
  }
  if (d.module) {
    Detach(d.module);
    FreeLibrary(d.module);
  }
  if (d.services) {
    Detach(d.services);
    FreeLibrary(d.services);
  }
  d = Driver();
}

// The first two are four-way raster codes with the same operation in both halves (CC copies the
// source, F0 copies the brush), so the result does not depend on a mask.
constexpr ULONG kSrcCopy = 0xCCCC, kPatCopy = 0xF0F0, kColorOnColor = 3;

// A memory bitmap over the caller's bits; the engine's SURFOBJ of it.
struct Bitmap {
  // The bitmap does not own the pixels: BMF_USERMEM makes the engine use the caller's memory,
  // which must stay valid and in place until this object is destroyed. A null surface is the sign
  // of failure that callers test.
  HBITMAP handle = nullptr;
  SURFOBJ* surface = nullptr;
  Bitmap(LONG w, LONG h, LONG stride, ULONG format, void* bits) {
    handle = EngCreateBitmap(SIZEL{w, h}, stride, format, BMF_TOPDOWN | BMF_USERMEM, bits);
    surface = handle ? EngLockSurface(reinterpret_cast<HSURF>(handle)) : nullptr;
  }
  ~Bitmap() {
    // The lock is given back before the bitmap itself is deleted.
    if (surface) EngUnlockSurface(surface);
    if (handle) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  }
};

// origin: the band's origin on the page (poster bands); the engine draws a
// band with the page moved by -origin.
bool DrawImage(const Driver& d, SURFOBJ* surface, const DocItem& item, POINTL origin, std::string& error) {
  // Declared before the bitmap that uses its pixels, so that it is destroyed after it.
  Picture picture;
  if (!ReadPng(item.file, picture, error)) return false;
  Bitmap source(picture.width, picture.height, picture.stride, BMF_24BPP, picture.bits.data());
  if (!source.surface) return error = "cannot make a bitmap of " + item.file, false;
  // Zero means the picture's own size, separately for each axis. A 200 x 100 picture with w = 400
  // and h = 0 is drawn 400 x 100; the proportions are not kept.
  LONG w = item.w ? item.w : picture.width, h = item.h ? item.h : picture.height;
  // From page to band coordinates: an item at y = 700 in a band whose origin is y = 600 gets top =
  // 100. The rectangle may lie partly or wholly outside the surface, which PageClip allows for.
  RECTL target = {item.x - origin.x, item.y - origin.y, item.x - origin.x + w, item.y - origin.y + h};
  CLIPOBJ clip = PageClip(surface, target);
  XLATEOBJ xlate = {};
  xlate.flXlate = XO_TRIVIAL;
  BOOL ok;
  // At its natural size the picture is copied pixel for pixel. Any other size needs the stretching
  // entry, which also serves a driver without bitBlt.
  if (w == picture.width && h == picture.height && d.bitBlt) {
    POINTL origin = {0, 0};
    ok = d.bitBlt(surface, source.surface, nullptr, &clip, &xlate, &target, &origin, nullptr, nullptr, nullptr,
                  kSrcCopy);
  } else if (d.stretchBlt) {
    RECTL from = {0, 0, picture.width, picture.height};
    POINTL htOrigin = {0, 0};
    ok = d.stretchBlt(surface, source.surface, nullptr, &clip, &xlate, nullptr, &htOrigin, &target, &from, nullptr,
                      kColorOnColor);
  } else {
    return error = "the driver draws no bitmaps", false;
  }
  if (!ok) return error = "the driver could not draw " + item.file, false;
  return true;
}

bool DrawRect(const Driver& d, SURFOBJ* surface, const DocItem& item, const DrawState& state, POINTL bandOrigin,
              std::string& error) {
  if (!d.bitBlt) return error = "the driver fills no rectangles", false;
  RECTL target = {item.x - bandOrigin.x, item.y - bandOrigin.y, item.x - bandOrigin.x + item.w,
                  item.y - bandOrigin.y + item.h};
  DrawClip clip(surface, state, bandOrigin, target);
  // Nothing of the rectangle is visible here, for instance because it belongs to another band.
  // That counts as success, and no brush is made.
  if (clip.Empty()) return true;
  POINTL origin = {0, 0};
  EngineBrush brush(surface, item, error);
  // The brush's own message, such as a pattern file that cannot be read, takes precedence over the
  // general one.
  if (!brush.brush()) return error = error.empty() ? "cannot make the rectangle's brush" : error, false;
  if (!d.bitBlt(surface, nullptr, nullptr, clip.get(), nullptr, &target, nullptr, nullptr, brush.brush(), &origin,
                kPatCopy))
    return error = "the driver could not fill a rectangle", false;
  return true;
}

// Plays one page's drawing calls (for a band: the page moved by -origin).
bool PlayPage(const Driver& d, const ShapeDriver& shapes, SURFOBJ* surface, TextEngine& text, const DocPage& page,
              POINTL origin, std::string& error) {
  // Each call starts from the default pen, brush and clip. This matters for bands: the page is
  // replayed from its first item each time, and a state left over from the end of the previous
  // band would change the items at the top.
  DrawState state;
  for (const DocItem& item : page.items) {
    switch (item.kind) {
      case DocItem::Passthrough: {
        // The escape's input is a two-byte count followed by the data. Five bytes of data make a
        // buffer of seven, and the driver must answer 5, the count without its prefix.
        std::vector<BYTE> in(2 + item.bytes.size());
        WORD n = WORD(item.bytes.size());
        std::memcpy(in.data(), &n, 2);
        std::memcpy(in.data() + 2, item.bytes.data(), item.bytes.size());
        ULONG r = d.escape(surface, kPassthrough, ULONG(in.size()), in.data(), 0, nullptr);
        if (r != n) return error = "the driver did not take passthrough data", false;
        break;
      }
      case DocItem::Image:
        if (!DrawImage(d, surface, item, origin, error)) return false;
        break;
      case DocItem::Rect:
        if (!DrawRect(d, surface, item, state, origin, error)) return false;
        break;
      case DocItem::Pen:
      case DocItem::Brush:
      case DocItem::Clip:
        // These items draw nothing; they change the state that later rectangles and shapes on the
        // page are drawn with.
        state.Apply(item);
        break;
      case DocItem::Shape:
        if (!DrawShape(shapes, surface, item, state, origin, error)) return false;
        break;
      case DocItem::Text:
        if (!text.Draw(surface, item, origin, error)) return false;
        break;
    }
  }
  return true;
}

// One page: either a plain page or, on a banding surface (poster printing),
// the page replayed once per band.
bool PrintPage(const Driver& d, const ShapeDriver& shapes, SURFOBJ* surface, bool banding, TextEngine& text,
               const DocPage& page, std::string& error) {
  // Zero copies means the document sets no count, and the driver is then not asked. Success is an
  // answer of 1.
  if (page.copies) {
    // Applications set the copy count before the page starts.
    DWORD want = DWORD(page.copies), got = 0;
    if (d.escape(surface, kSetCopyCount, 4, &want, 4, &got) != 1)
      return error = "the driver refused the copy count", false;
  }
  if (!d.startPage(surface)) return error = "the driver could not start a page", false;
  // On a surface without bands the page is played once at origin 0, 0 and then sent. A banding
  // surface never gets sendPage; nextBand sends its output instead.
  if (!banding) {
    if (!PlayPage(d, shapes, surface, text, page, POINTL{0, 0}, error)) return false;
    if (!d.sendPage(surface)) return error = "the driver could not send the page", false;
    return true;
  }
  if (!d.startBanding || !d.nextBand) return error = "a banding surface without band entries", false;
  POINTL origin = {0, 0};
  // The driver reports the first band's origin here. Each nextBand then sends the band just played
  // and puts the following origin in the same variable, until it reports -1, -1 for the end of the
  // page.
  if (!d.startBanding(surface, &origin)) return error = "the driver could not start banding", false;
  for (int bands = 0;; ++bands) {
    // Guards against a driver that never reports the end, which would otherwise keep the host here
    // for good.
    if (bands > 10000) return error = "the band loop does not end", false;
    if (!PlayPage(d, shapes, surface, text, page, origin, error)) return false;
    if (!d.nextBand(surface, &origin)) return error = "the driver could not send a band", false;
    if (origin.x == -1 && origin.y == -1) break;
  }
  return true;
}

bool CopyFile(const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) error = "cannot write " + to + ": " + ec.message();
  return !ec;
}



// One device of the driver with its surface, as the engine holds it for a
// printer device context.
struct Device {
  // The members are plain handles without a destructor to release them, so a copy refers to the
  // same device and exactly one of the copies may go to DisableDevice. The handles also record
  // progress: a null hsurf means there is no surface to disable.
  DHPDEV pdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* surface = nullptr;
  bool banding = false;
  LONG dpiX = 0, dpiY = 0;  // the device's resolution (GDIINFO)
  std::shared_ptr<TextEngine> text;  // the engine's fonts realised for this device
  ShapeDriver shapes;  // the path calls the surface hooks
};

// Enables a device for an application devmode (DrvEnablePDEV, the engine's
// completion, DrvCompletePDEV); the surface follows with EnableSurface.
bool EnableDevice(const Driver& d, std::vector<BYTE>& appDevmode, std::u16string device, HANDLE printer,
                  Device& dev, std::string& error) {
  // The driver writes its GDIINFO into this buffer during enablePdev, and the resolution is read
  // from it afterwards. The device name comes in by value because the entry takes a writable
  // string.
  std::vector<BYTE> caps(sizeof(GDIINFO));
  DEVINFO devInfo = {};
  HSURF patterns[kPatternSlots] = {};
  std::u16string port = u"";
  dev.pdev = d.enablePdev(reinterpret_cast<DEVMODEW*>(appDevmode.data()), port.data(), kPatternSlots, patterns,
                          ULONG(caps.size()), reinterpret_cast<ULONG*>(caps.data()), sizeof devInfo, &devInfo, d.hdev,
                          device.data(), printer);
  // The pdev is null in this case, so DisableDevice has nothing to undo for this device.
  if (!dev.pdev)
    return error = "the driver could not enable the device (error " + std::to_string(GetLastError()) + ")", false;
  d.completePdev(dev.pdev, d.hdev);
  const auto* gdi = reinterpret_cast<const GDIINFO*>(caps.data());
  dev.dpiX = LONG(gdi->ulLogPixelsX);
  dev.dpiY = LONG(gdi->ulLogPixelsY);
  // Needs the pdev and the resolution, so it cannot be made before the driver has enabled the
  // device.
  dev.text = std::make_shared<TextEngine>(d.hdev, dev.pdev, dev.dpiX, dev.dpiY);
  return true;
}

bool EnableSurface(const Driver& d, Device& dev, std::string& error) {
  // There is one hdev for the whole driver but a new pdev after each reset, so this call is made
  // again for every device, ahead of its surface.
  EngCompleteHostDevice(d.hdev, dev.pdev);
  dev.hsurf = d.enableSurface(dev.pdev);
  // If the lock fails, hsurf stays set, so DisableDevice still has the driver disable the surface.
  dev.surface = dev.hsurf ? EngLockSurface(dev.hsurf) : nullptr;
  if (!dev.surface) return error = "the driver could not enable its surface", false;
  dev.banding = EngIsBandingSurface(dev.hsurf);
  // The engine calls the driver's path entries only where the surface
  // hooks them, and draws the other shapes itself.
  const FLONG hooks = EngSurfaceHooks(dev.hsurf);
  // Set whatever the hooks say, because the engine's own filling of shapes goes through it.
  dev.shapes.bitBlt = d.bitBlt;
  if (hooks & HOOK_STROKEPATH) dev.shapes.strokePath = Entry<PFN_DrvStrokePath>(d.hdev, INDEX_DrvStrokePath);
  if (hooks & HOOK_FILLPATH) dev.shapes.fillPath = Entry<PFN_DrvFillPath>(d.hdev, INDEX_DrvFillPath);
  if (hooks & HOOK_STROKEANDFILLPATH)
    dev.shapes.strokeAndFillPath = Entry<PFN_DrvStrokeAndFillPath>(d.hdev, INDEX_DrvStrokeAndFillPath);
  return true;
}

// Takes the device down in reverse order: lock, fonts, surface, pdev. The text engine was built on
// the pdev and is let go while that still exists. Works for a device enabled only in part, and for
// an empty one it does nothing.
void DisableDevice(const Driver& d, Device& dev) {
  if (dev.surface) EngUnlockSurface(dev.surface);
  dev.text.reset();
  if (dev.pdev) {
    if (dev.hsurf) d.disableSurface(dev.pdev);
    d.disablePdev(dev.pdev);
  }
  dev = Device();
}

// The devmode an application hands the driver: the settings library's
// devmode with this process's run-time fields cleared.
std::vector<BYTE> ApplicationDevmode(const std::vector<BYTE>& devmode) {
  // Works on a copy. The caller keeps the full devmode, as the base for later page resets and for
  // ENV_FreeLongPrinterName.
  std::vector<BYTE> app(devmode);
  ENV_ClearRuntimeFields(reinterpret_cast<ENVDEVMODE*>(app.data()));
  return app;
}

}  // namespace

// Runs in two parts. Until the driver is loaded, each failure returns at once after releasing what
// it holds. From then on a failure sets rc and leaves the do block, and one common tail ends the
// document, ends or aborts the job and releases everything. A bad job option returns 2, other
// failures return 1.
int PrintDocument(const PrintRequest& request) {
  Document doc;
  std::string error;
  if (!ReadDocument(request.document, doc, error)) return Fail(request.document + ": " + error);

  HANDLE printer = nullptr;
  if (!OpenPrinterW(request.printer.c_str(), &printer, nullptr))
    return Fail("no printer \"" + plat::Utf16ToUtf8(request.printer) + "\"");

  // The application's devmode: the printer's defaults with the job options.
  std::vector<BYTE> devmode;
  if (!MakeJobDevmode(request.printer.c_str(), printer, devmode)) {
    ClosePrinter(printer);
    return Fail("the printer's configuration cannot be loaded");
  }
  auto* dm = reinterpret_cast<ENVDEVMODE*>(devmode.data());
  // Stops at the first option that is refused, with the reason in error. It serves both the job's
  // options and those of a page reset.
  auto apply = [&](ENVDEVMODE* target, const std::vector<std::string>& options) {
    for (const std::string& option : options)
      if (!ApplyJobOption(target, option, error)) return false;
    return true;
  };
  if (!apply(dm, request.options)) {
    ENV_FreeLongPrinterName(dm);
    ClosePrinter(printer);
    std::fprintf(stderr, "orrihost: %s\n%s", error.c_str(), JobOptionHelp());
    return 2;
  }
  std::vector<BYTE> appDevmode = ApplicationDevmode(devmode);

  DWORD needed = 0;
  // The first call has no buffer and only reports the size needed; the second fills a buffer of
  // that size.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
    ENV_FreeLongPrinterName(dm);
    ClosePrinter(printer);
    return Fail("the printer has no driver");
  }
  auto* di = reinterpret_cast<DRIVER_INFO_2W*>(info.data());
  // The structure's pointers lead to strings in the driver information, so the two needed later
  // are copied into strings of their own.
  std::u16string library = di->pDriverPath, driverName = di->pName;

  Driver d;
  Device dev;
  int rc = 0;
  bool docOpen = false, jobOpen = false;
  std::u16string name = plat::Utf8ToUtf16(doc.name);
  std::u16string datatype = u"RAW";
  // Runs once; a break is the way to the cleanup below.
  do {
    if (!LoadDriver(library, d, error)) { rc = Fail(error); break; }
    if (!EnableDevice(d, appDevmode, driverName, printer, dev, error) || !EnableSurface(d, dev, error)) {
      rc = Fail(error);
      break;
    }
    // Set before the job starts and taken back after it has ended, so that the fault applies to
    // this job's writes only.
    if (request.failWrite) PlatSetWritePrinterFault(request.failWrite, request.shortBy);
    DOC_INFO_1W job = {doc.hasName ? name.data() : nullptr, nullptr, datatype.data()};
    DWORD jobId = StartDocPrinterW(printer, 1, reinterpret_cast<const BYTE*>(&job));
    if (!jobId) { rc = Fail("the spooler refused the job (error " + std::to_string(GetLastError()) + ")"); break; }
    jobOpen = true;
    // Set before the driver is asked, so the cleanup calls endDoc even when startDoc fails.
    docOpen = true;
    if (!d.startDoc(dev.surface, doc.hasName ? name.data() : nullptr, jobId)) {
      rc = Fail("the driver could not start the document");
      break;
    }
    // A break in this loop leaves only the loop, but nothing follows it in the do block, so it
    // leads to the cleanup as well.
    for (const DocPage& page : doc.pages) {
      if (!page.reset.empty()) {
        // A device reset (the application's ResetDC): a new device for the
        // changed devmode takes the open document over from the old one,
        // and the document goes on on the new device's surface.
        std::vector<BYTE> changed(devmode);
        if (!apply(reinterpret_cast<ENVDEVMODE*>(changed.data()), page.reset)) { rc = Fail(error); break; }
        std::vector<BYTE> changedApp = ApplicationDevmode(changed);
        Device next;
        if (!EnableDevice(d, changedApp, driverName, printer, next, error)) { rc = Fail(error); break; }
        // On refusal only the new device is released. The old one stays in dev, and the cleanup
        // ends the document on it.
        if (!d.resetPdev || !d.resetPdev(dev.pdev, next.pdev)) {
          DisableDevice(d, next);
          rc = Fail("the driver could not reset the device");
          break;
        }
        // From here the new device is the current one, and the common cleanup releases it even if
        // its surface cannot be enabled. The old device is kept apart and released on both paths.
        Device old = dev;
        dev = next;
        if (!EnableSurface(d, dev, error)) {
          rc = Fail(error);
          DisableDevice(d, old);
          break;
        }
        DisableDevice(d, old);
        // The same job id is passed again: the document is started on the new surface, but the
        // spooler's job goes on unchanged.
        if (!d.startDoc(dev.surface, doc.hasName ? name.data() : nullptr, jobId)) {
          rc = Fail("the driver could not go on with the document after the reset");
          break;
        }
      }
      if (!PrintPage(d, dev.shapes, dev.surface, dev.banding, *dev.text, page, error)) { rc = Fail(error); break; }
    }
  } while (false);

  // A reset whose new surface failed leaves no surface, and there is then nothing to call endDoc
  // on. Ending the document comes before the write check below, so writes that fail during endDoc
  // count too.
  if (docOpen && dev.surface) {
    // The engine ends the document whatever happened to its pages; a failure
    // to end it fails the job.
    if (!d.endDoc(dev.surface, 0) && rc == 0) rc = Fail("the driver could not end the document");
  }
  std::string jobPath;
  if (jobOpen) {
    char path[1024];
    // The path is asked for while the job is still open on the handle.
    if (PlatGetJobOutputPath(printer, path, sizeof path)) jobPath = path;
    // The spooler knows whether its port took every byte.
    if (rc == 0 && PlatJobWriteFailed(printer)) rc = Fail("the printer job could not be written whole");
    if (rc == 0) {
      if (!EndDocPrinter(printer)) rc = Fail("the spooler could not end the job");
    } else {
      // Reached for a failure at any stage after the job was opened, so a partial job is not ended
      // as a good one.
      AbortPrinter(printer);
    }
  }
  if (request.failWrite) PlatSetWritePrinterFault(0, 0);
  // The device goes before the driver whose code it runs, and the printer handle last, since the
  // pdev was made with it.
  DisableDevice(d, dev);
  UnloadDriver(d);
  ENV_FreeLongPrinterName(dm);
  ClosePrinter(printer);

  if (rc == 0) {
    if (jobPath.empty()) return Fail("the spooler kept no job output");
    if (!CopyFile(jobPath, request.output, error)) return Fail(error);
    std::printf("printed %zu page(s) of %s to %s\n", doc.pages.size(), request.document.c_str(),
                request.output.c_str());
  } else {
    std::error_code ec;
    // Removes what an earlier run may have left at this path, so it cannot be taken for this job's
    // output. The error code form ignores a file that does not exist.
    std::filesystem::remove(request.output, ec);
  }
  return rc;
}
