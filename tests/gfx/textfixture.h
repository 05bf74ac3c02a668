// Text-call tests: a device with the resident fonts on the sample printer,
// font objects, strings and clips made by hand, and the printer bytes that
// one text call writes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "plat/text.h"
#include "render/outfunc.h"
#include "vector/fonts.h"
#include "vector/text.h"

namespace texttest {

const std::string E = "\x1b";

// Notional to device space of a font with an em of `em` units at `points`
// on a 600 dpi device; the baseline turned by `degrees` (counter-clockwise
// on the page) and the width stretched by `xStretch`. Notional y runs up,
// device y down.
inline XFORMOBJ Transform(double points, double em, double degrees = 0, double xStretch = 1) {
  const double s = points * 600 / 72 / em, a = degrees * 3.14159265358979323846 / 180;
  const double c = std::cos(a), n = std::sin(a);
  XFORMOBJ xo{};
  xo.eM11 = static_cast<float>(s * xStretch * c);
  xo.eM12 = static_cast<float>(-s * xStretch * n);
  xo.eM21 = static_cast<float>(-s * n);
  xo.eM22 = static_cast<float>(-s * c);
  return xo;
}

// A resident font realized by the engine.
struct DeviceFont {
  XFORMOBJ xo{};
  FONTOBJ fo{};
  DeviceFont(PDEV* pdev, ULONG face, double points, ULONG uniq, double degrees = 0, double xStretch = 1) {
    const NTM* ntm = pdev->ppFonts[face - 1];
    xo = Transform(points, ntm->pEtm->etmMasterUnits, degrees, xStretch);
    fo.iUniq = uniq;
    fo.iFace = face;
    fo.flFontType = FO_TYPE_DEVICE;
    fo.pxoHost = &xo;
    fo.pifiHost = ntm->pIfi;
  }
};

// Metrics of a TrueType font as the engine gives them, names behind.
struct TrueTypeMetrics {
  IFIMETRICS ifi{};
  WCHAR family[40] = {};
  WCHAR face[40] = {};
  TrueTypeMetrics(const std::u16string& familyName, const std::u16string& faceName, USHORT fsSelection = 0) {
    ifi.cjThis = sizeof *this;
    ifi.dpwszFamilyName = static_cast<PTRDIFF>(offsetof(TrueTypeMetrics, family));
    ifi.dpwszFaceName = static_cast<PTRDIFF>(offsetof(TrueTypeMetrics, face));
    ifi.jWinPitchAndFamily = 0x22;
    ifi.usWinWeight = (fsSelection & FM_SEL_BOLD) ? 700 : 400;
    ifi.fsSelection = fsSelection;
    ifi.fwdUnitsPerEm = 2048;
    ifi.fwdAveCharWidth = 904;
    SetNames(familyName, faceName);
  }
  // The same metrics as a resident font, under other names.
  TrueTypeMetrics(const IFIMETRICS& copy, const std::u16string& familyName) {
    ifi = copy;
    ifi.cjThis = sizeof *this;
    ifi.dpwszFamilyName = static_cast<PTRDIFF>(offsetof(TrueTypeMetrics, family));
    ifi.dpwszFaceName = static_cast<PTRDIFF>(offsetof(TrueTypeMetrics, face));
    SetNames(familyName, familyName);
  }
  void SetNames(const std::u16string& familyName, const std::u16string& faceName) {
    std::memset(family, 0, sizeof family);
    std::memset(face, 0, sizeof face);
    std::memcpy(family, familyName.data(), std::min<size_t>(familyName.size(), 39) * 2);
    std::memcpy(face, faceName.data(), std::min<size_t>(faceName.size(), 39) * 2);
  }
};
static_assert(offsetof(TrueTypeMetrics, ifi) == 0);

struct TrueTypeFont {
  XFORMOBJ xo{};
  FONTOBJ fo{};
  TrueTypeFont(TrueTypeMetrics* metrics, double points, ULONG uniq, ULONG ttUniq, ULONG simulations = 0) {
    xo = Transform(points, metrics->ifi.fwdUnitsPerEm);
    fo.iUniq = uniq;
    fo.iTTUniq = ttUniq;
    fo.flFontType = FO_TYPE_TRUETYPE | simulations;
    fo.pxoHost = &xo;
    fo.pifiHost = &metrics->ifi;
  }
};

// A string with its glyphs in the public record.
struct Text {
  std::vector<GLYPHPOS> glyphs;
  std::u16string text;
  STROBJ so{};
  // Glyph handles are the ANSI codes of the text (device fonts); positions
  // from x at `step` pixels (default placement when `step` is 0: then the
  // positions are those of the printer's own advances, and not used).
  Text(const std::u16string& t, POINTL at, LONG step = 0, FLONG accel = 0) : text(t) {
    for (size_t i = 0; i < t.size(); ++i)
      glyphs.push_back(GLYPHPOS{static_cast<HGLYPH>(t[i] & 0xFF), nullptr,
                                POINTL{at.x + static_cast<LONG>(i) * step, at.y}});
    so.cGlyphs = static_cast<ULONG>(glyphs.size());
    so.flAccel = accel | (step == 0 ? static_cast<FLONG>(SO_FLAG_DEFAULT_PLACEMENT) : FLONG{0});
    so.pgp = glyphs.data();
    so.pwszOrg = text.data();
  }
  Text(const std::u16string& t, std::vector<POINTL> at) : text(t) {
    for (size_t i = 0; i < t.size(); ++i)
      glyphs.push_back(GLYPHPOS{static_cast<HGLYPH>(t[i] & 0xFF), nullptr, at[i]});
    so.cGlyphs = static_cast<ULONG>(glyphs.size());
    so.pgp = glyphs.data();
    so.pwszOrg = text.data();
  }
};

struct Clip {
  std::vector<RECTL> rects;
  CLIPOBJ co{};
  Clip(BYTE complexity, RECTL bounds, std::vector<RECTL> r = {}) : rects(std::move(r)) {
    co.iDComplexity = complexity;
    co.rclBounds = bounds;
    co.prclHost = rects.empty() ? nullptr : rects.data();
    co.cRectsHost = static_cast<ULONG>(rects.size());
  }
};

// Base-64 digits of one HP-GL/2 number.
inline std::string B64(LONG n) {
  DWORD v = n >= 0 ? static_cast<DWORD>(n) * 2 : static_cast<DWORD>(-n) * 2 + 1;
  std::string s;
  while (v >= 64) {
    s += static_cast<char>(v % 64 + 63);
    v /= 64;
  }
  s += static_cast<char>(v + 191);
  return s;
}
inline std::string PenUp(LONG x, LONG y) { return "PE<=" + B64(x) + B64(y) + ";"; }

class TextTest : public GfxTest {
 protected:
  void TearDown() override {
    if (pdev_) {
      DrvSendPage(surface_);
      DrvEndDoc(surface_, 0);
    }
    GfxTest::TearDown();
  }
  // A device with the resident fonts (font mapping 0 unless changed).
  template <class Change>
  void Open(Change change) {
    ASSERT_NE(Enable([&](ENVDEVMODE& dm) {
                dm.priv.bFontMapping = 0;
                change(dm);
              }),
              nullptr);
    ASSERT_EQ(pdev_->cResidentFonts, 45u);
    ASSERT_TRUE(DrvStartDoc(surface_, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(surface_));
    Flush();
  }
  void Open() {
    Open([](ENVDEVMODE&) {});
  }
  void Flush() { ASSERT_TRUE(DevWrite(pdev_, "", DEVWRITE_FLUSH)); }
  template <class Action>
  std::string Bytes(Action action) {
    Flush();
    const size_t before = JobOutput().size();
    action();
    Flush();
    return JobOutput().substr(before);
  }
  BOOL Draw(Text& text, FONTOBJ& font, CLIPOBJ* clip = nullptr, RECTL* opaque = nullptr, ULONG colour = 0) {
    BRUSHOBJ fore{colour, nullptr, 0};
    BRUSHOBJ back{0xFFFFFF, nullptr, 0};
    return DrvTextOut(surface_, &text.so, &font, clip, nullptr, opaque, &fore, &back, nullptr, 0x0D0D);
  }
  std::string DrawBytes(Text& text, FONTOBJ& font, CLIPOBJ* clip = nullptr, RECTL* opaque = nullptr) {
    return Bytes([&] { EXPECT_TRUE(Draw(text, font, clip, opaque)); });
  }
  // A stored binary printer-data value.
  void SetData(const char16_t* name, const std::u16string& value) {
    ASSERT_EQ(SetPrinterDataW(printer_, name, REG_BINARY, reinterpret_cast<const BYTE*>(value.data()),
                              static_cast<DWORD>(value.size() * 2)),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
};

// A record padded to a fixed number of characters.
inline std::u16string Record(const std::u16string& text, size_t chars) {
  std::u16string r = text.substr(0, chars);
  r.resize(chars, u'\0');
  return r;
}

}  // namespace texttest
