// Resident fonts: the 45 metric resources of the graphics library, the
// device-font descriptions built from them, and the refusal of bad images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/drvmem.h"
#include "config/envdevmode.h"
#include "machine_fixture.h"
#include "plat/loader.h"
#include "plat/machine.h"
#include "plat/memory.h"
#include "vector/fonts.h"

namespace {

// Checks the font code from both ends: raw metric images read by byte offset from a library loaded
// as a module, and the descriptions that GetFont and PCLBuildNtmFromPfm make of such images. The
// fixture copies the libraries to the machine's drive, loads one, and writes the devmode, module,
// font counts and font array into a zeroed byte record that the calls receive as their device.
// Fonts loaded through the fixture are kept in its array, which the record also points to, and are
// freed before the module is unloaded. The later tests build an image by hand, damage it in one
// place and expect a refusal.
const std::string kLibDir = std::string(ORRI_FIXTURE_DIR) + "/../lib";

// Reads byte by byte, so the address need not be aligned; several header fields sit at odd offsets
// such as 83 and 105.
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
// Each half becomes a DWORD before the shift. A high half of 0x8000 or more would not fit a signed
// int when shifted by 16.
DWORD Le32(const BYTE* p) { return DWORD(Le16(p)) | DWORD(Le16(p + 2)) << 16; }

// The offset counts bytes from the start of the metrics, not characters. The string ends at the
// first zero, so a family list yields just its first name.
std::u16string Wide(const IFIMETRICS* ifi, PTRDIFF at) {
  return reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + at);
}
// The names of a double-zero-terminated family list.
std::vector<std::u16string> FamilyList(const IFIMETRICS* ifi) {
  std::vector<std::u16string> names;
  const char16_t* p =
      reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
  // An empty string, the second of the two closing zeros, ends the loop. A name closed by a single
  // zero must be read with Wide instead, because this walk would run on into whatever follows it.
  while (*p) {
    names.emplace_back(p);
    p += names.back().size() + 1;
  }
  return names;
}

// A device record image with a devmode at 600 dpi, the graphics library's
// module and room for the 45 fonts.
class FontTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    const std::string dir = "drives/c/DRIVERS/";
    for (const char* lib : {"liborrigfx.so", "libplatform.so"}) {
      // Must name the same place as the C:\DRIVERS path loaded below: the copy goes through the
      // host's file system, the load through the machine's drive.
      std::filesystem::path to = HostPath(dir + lib);
      std::filesystem::create_directories(to.parent_path());
      std::filesystem::copy_file(kLibDir + "/" + lib, to, std::filesystem::copy_options::overwrite_existing);
    }
    module_ = LoadLibraryW(u"C:\\DRIVERS\\liborrigfx.so");
    // A fatal failure here skips the test body but not TearDown, which therefore tests module_
    // before releasing it.
    ASSERT_NE(module_, nullptr);
    std::memset(&dm_, 0, sizeof dm_);
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    // The buffer needs its full size before the first Put, which writes without a bounds check.
    // Fields that are not set read as zero.
    pdev_.assign(12000, 0);
    Put(fontpdev::kDevmode, &dm_);
    Put(fontpdev::kModule, module_);
    SetCounts(45, 0);
    // The array decays to a pointer to its first slot, so the record refers to fonts_ itself and
    // later loads become visible through it.
    Put(fontpdev::kFontArray, fonts_);
  }
  void TearDown() override {
    // Fonts go first, while the module is still loaded, because a loaded font points into the
    // module's resource data.
    for (NTM*& n : fonts_) PCLFreeNtm(n), n = nullptr;
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  template <class T>
  void Put(DWORD offset, T value) {
    // The number of bytes written follows from the type of the argument, so a count has to arrive
    // as a DWORD and a pointer as a pointer. Copying bytes also spares the offset any alignment.
    std::memcpy(pdev_.data() + offset, &value, sizeof value);
  }
  void SetCounts(DWORD resident, DWORD further) {
    Put(fontpdev::kResidentFonts, resident);
    Put(fontpdev::kFurtherFonts, further);
  }
  NTM* Load(DWORD id) {
    // Ids start at 1 and slots at 0, so id 0 must not be passed here. A font is built once and
    // then shared; a failed load leaves the slot null and is tried again at the next call.
    if (!fonts_[id - 1]) fonts_[id - 1] = GetFont(pdev_.data(), id);
    return fonts_[id - 1];
  }
  const BYTE* Image(DWORD id, DWORD* size) {
    // Name and type are both integer ids. If nothing is found, *size stays as the caller set it.
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kPfmResourceType));
    if (!r) return nullptr;
    *size = SizeofResource(module_, r);
    // The pointer leads into the loaded module: there is nothing to free, and it ends with the
    // module.
    return static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
  }

  HMODULE module_ = nullptr;
  ENVDEVMODE dm_;
  std::vector<BYTE> pdev_;
  // One slot more than the resident fonts, so face 46 still has an index inside the array when a
  // test announces one further font.
  NTM* fonts_[46] = {};
};

TEST_F(FontTest, AllFortyFiveResourcesArePresentUnderType258) {
  for (DWORD id = 1; id <= 45; ++id) {
    DWORD size = 0;
    const BYTE* image = Image(id, &size);
    ASSERT_NE(image, nullptr) << id;
    EXPECT_TRUE(PCLCheckPfm(image, size)) << id;
    EXPECT_EQ(Le32(image + 2), size) << "dfSize of " << id;
  }
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(46), MAKEINTRESOURCEW(kPfmResourceType)), nullptr);
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(0), MAKEINTRESOURCEW(kPfmResourceType)), nullptr);
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(1), RT_RCDATA), nullptr) << "only type 258";
}

// The high digit of pitchFamily is the Windows family (1 roman, 2 swiss, 3 modern, 4 script). The
// low bit is set for proportional faces, so Courier has 0x30 and Univers 0x21.
struct HeaderCase {
  DWORD id;
  const char* family;
  WORD weight;
  BYTE italic;
  BYTE charSet;
  BYTE pitchFamily;
};

TEST_F(FontTest, HeaderFieldsFollowTheFaceTable) {
  const HeaderCase cases[] = {
      {1, "CG Times", 400, 0, 0, 0x11},         {4, "CG Times", 700, 1, 0, 0x11},
      {5, "Univers", 400, 0, 0, 0x21},          {9, "Courier", 400, 0, 0, 0x30},
      {12, "Courier", 700, 1, 0, 0x30},         {16, "Univers Condensed", 700, 1, 0, 0x21},
      {19, "Antique Olive", 700, 0, 0, 0x21},   {21, "Albertus Extra Bold", 400, 0, 0, 0x21},
      {22, "Clarendon Condensed", 400, 0, 0, 0x11}, {23, "Coronet", 400, 0, 0, 0x41},
      {25, "Garamond", 400, 1, 0, 0x11},        {30, "Letter Gothic", 700, 0, 0, 0x30},
      {31, "Marigold", 400, 0, 0, 0x41},        {34, "CG Omega", 700, 0, 0, 0x21},
      {36, "Arial", 400, 0, 0, 0x21},           {40, "Symbol", 400, 0, 2, 0x11},
      {44, "Times New Roman", 700, 1, 0, 0x11}, {45, "Wingdings", 400, 0, 2, 0x21},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.id);
    DWORD size = 0;
    const BYTE* p = Image(c.id, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Le16(p + 0), 0x100);   // dfVersion
    EXPECT_EQ(Le16(p + 66), 128);    // dfType
    EXPECT_EQ(Le16(p + 70), 300);    // dfVertRes
    EXPECT_EQ(Le16(p + 72), 300);    // dfHorizRes
    EXPECT_EQ(p[80], c.italic);
    EXPECT_EQ(Le16(p + 83), c.weight);
    EXPECT_EQ(p[85], c.charSet);
    EXPECT_EQ(p[90], c.pitchFamily);
    EXPECT_EQ(p[95], 0);             // first
    EXPECT_EQ(p[96], 255);           // last
    EXPECT_EQ(p[97], 127);           // default
    EXPECT_EQ(p[98], 32);            // break
    EXPECT_STREQ(PfmFamily(p), c.family);
    // The offsets follow from the layout: widths start at 117 and take 257 words, 117 + 514 = 631,
    // and the extension's 30 bytes lead to 661. The field two bytes into the extension holds that
    // offset.
    EXPECT_EQ(Le32(p + 631 + 2), 661u) << "extended metrics behind the extension";
    // The URW metrics are in thousandths of an em; Arial and Times New Roman
    // carry those of their TrueType twins, in 2048 units.
    const bool twin = (c.id >= 36 && c.id <= 39) || (c.id >= 41 && c.id <= 44);
    EXPECT_EQ(Le16(p + 661 + 12), twin ? 2048 : 1000) << "master units";
  }
}

TEST_F(FontTest, FixedPitchFacesHaveOneAdvance) {
  DWORD size;
  const BYTE* courier = Image(9, &size);
  const BYTE* gothic = Image(28, &size);
  ASSERT_TRUE(courier && gothic);
  for (int c = 0; c < 256; ++c) {
    // The table is indexed by code minus first character. These images start at character 0, so
    // the code itself is the index.
    EXPECT_EQ(Le16(courier + 117 + 2 * c), 600) << c;
    EXPECT_EQ(Le16(gothic + 117 + 2 * c), 500) << c;
  }
  const BYTE* times = Image(1, &size);
  EXPECT_LT(Le16(times + 117 + 2 * 'i'), Le16(times + 117 + 2 * 'W')) << "proportional";
}

TEST_F(FontTest, CourierIsReportedFixedPitchWithItsAliases) {
  NTM* ntm = Load(9);
  ASSERT_NE(ntm, nullptr);
  DWORD size;
  const BYTE* image = Image(9, &size);
  EXPECT_EQ(ntm->pPfm, image) << "the resource is used in place";
  EXPECT_EQ(reinterpret_cast<const BYTE*>(ntm->pExtension), image + 631);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(ntm->pEtm), image + 661);
  const IFIMETRICS* ifi = ntm->pIfi;
  EXPECT_EQ(ifi->flInfo, 0x8483832u);
  EXPECT_EQ(ifi->panose.bProportion, 9);
  EXPECT_EQ(ifi->panose.bSerifStyle, 0);
  EXPECT_EQ(ifi->panose.bWeight, 6);
  // The image stores 0x30, but the description uses the Windows pitch values, where fixed is 1 and
  // variable is 2. Hence 0x31 here and 0x22 for Univers, whose image has 0x21.
  EXPECT_EQ(ifi->jWinPitchAndFamily, 0x31);
  EXPECT_EQ(ifi->fwdAveCharWidth, 600) << "average of the width table";
  EXPECT_EQ(ifi->fwdMaxCharInc, 600);
  EXPECT_EQ(ifi->fwdUnitsPerEm, 1000);
  EXPECT_EQ(FamilyList(ifi), (std::vector<std::u16string>{u"Courier", u"Courier (WN)", u"Courier (W1)"}));
  EXPECT_EQ(Wide(ifi, ifi->dpwszFaceName), u"Courier");
  EXPECT_EQ(Wide(ifi, ifi->dpwszUniqueName), u"Courier");
  EXPECT_EQ(Wide(ifi, ifi->dpwszStyleName), u"Regular");
  EXPECT_EQ(ifi->dpwszFamilyName, 184);
  EXPECT_EQ(ifi->cjThis % 4, 0u);
  // The style name is the last string. "Regular" with its zero takes 16 bytes, and the end is
  // rounded up to a multiple of 4.
  EXPECT_EQ(ifi->cjThis, (ifi->dpwszStyleName + sizeof(u"Regular") + 3) & ~3u);
  // The description is a global memory block of exactly the size it states, with no slack behind
  // it.
  EXPECT_EQ(GlobalSize(GlobalHandle(ifi)), ifi->cjThis);
  // Comes from the device's devmode, which SetUp sets to 600 in both directions, and not from the
  // 300 dpi stated in the image.
  EXPECT_EQ(ifi->ptlAspect.x, 600);
  EXPECT_EQ(ifi->ptlCaret.x, 0);
  EXPECT_EQ(ifi->ptlCaret.y, 1);
  // The vendor id is four characters without a terminator, so it is compared as bytes.
  EXPECT_EQ(std::memcmp(ifi->achVendId, "Unkn", 4), 0);
  EXPECT_EQ(ifi->fsType, 2);
  EXPECT_EQ(ifi->fsSelection, FM_SEL_REGULAR);
  // A space, although the image names 127 as its default character.
  EXPECT_EQ(ifi->chDefaultChar, 0x20);
  EXPECT_EQ(ifi->chBreakChar, 0x20);
  EXPECT_EQ(ifi->wcFirstChar, 0);
  // The limits are Unicode values, not character codes: the image ends at code 255, but code 0x99
  // maps to 0x2122, which is higher.
  EXPECT_EQ(ifi->wcLastChar, 0x2122) << "the trade mark sign is the highest ANSI character";
  // The Windows descender is a positive distance, as TrueType metrics give
  // it; the Mac and typographic descenders and the box bottom lie below 0.
  EXPECT_GT(ntm->pEtm->etmLowerCaseDescent, 0);
  EXPECT_EQ(ifi->fwdWinDescender, ntm->pEtm->etmLowerCaseDescent);
  EXPECT_EQ(ifi->fwdMacDescender, -ntm->pEtm->etmLowerCaseDescent);
  EXPECT_EQ(ifi->fwdTypoDescender, -ntm->pEtm->etmLowerCaseDescent);
  EXPECT_EQ(ifi->rclFontBox.top, ifi->fwdWinAscender);
  EXPECT_EQ(ifi->rclFontBox.bottom, -ifi->fwdWinDescender);
  EXPECT_EQ(ifi->rclFontBox.right, 600);
  EXPECT_EQ(ifi->fwdUnderscorePosition,
            ntm->pEtm->etmDoubleLowerUnderlineOffset + ntm->pEtm->etmUnderlineWidth);
}

TEST_F(FontTest, UniversIsSwissAndAnswersToHelvetica) {
  NTM* ntm = Load(5);
  ASSERT_NE(ntm, nullptr);
  EXPECT_EQ(ntm->pIfi->panose.bSerifStyle, 11);
  EXPECT_EQ(ntm->pIfi->panose.bProportion, 0);
  EXPECT_EQ(ntm->pIfi->flInfo, 0x8082832u);
  EXPECT_EQ(ntm->pIfi->jWinPitchAndFamily, 0x22);
  std::vector<std::u16string> names = FamilyList(ntm->pIfi);
  // Fatal on a mismatch, because the next lines index the list.
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], u"Univers");
  EXPECT_EQ(names[4], u"Helvetica");
  EXPECT_EQ(Wide(ntm->pIfi, ntm->pIfi->dpwszFaceName), u"Univers Medium");
}

// Expected values for one face. The selection combines weight and slant independently, so an
// italic of normal weight carries both the italic and the regular flag. The Panose weights 6 and 8
// are those that WinwtToPanwt gives for 400 and 700.
struct StyleCase {
  DWORD id;
  const char16_t* face;
  const char16_t* style;
  USHORT selection;
  BYTE panoseWeight;
  bool slanted;
  BYTE charSet;
};

TEST_F(FontTest, StylesAndSelectionFlags) {
  const StyleCase cases[] = {
      {2, u"CG Times Italic", u"Italic", FM_SEL_ITALIC | FM_SEL_REGULAR, 6, true, 0},
      {3, u"CG Times Bold", u"Bold", FM_SEL_BOLD, 8, false, 0},
      {8, u"Univers Bold Italic", u"Bold Italic", FM_SEL_ITALIC | FM_SEL_BOLD, 8, true, 0},
      {27, u"Garamond Kursiv Halbfett", u"Bold Italic", FM_SEL_ITALIC | FM_SEL_BOLD, 8, true, 0},
      {40, u"Symbol", u"Regular", FM_SEL_REGULAR, 6, false, 2},
      {45, u"Wingdings", u"Regular", FM_SEL_REGULAR, 6, false, 2},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.id);
    NTM* ntm = Load(c.id);
    ASSERT_NE(ntm, nullptr);
    const IFIMETRICS* ifi = ntm->pIfi;
    EXPECT_EQ(Wide(ifi, ifi->dpwszFaceName), c.face);
    EXPECT_EQ(Wide(ifi, ifi->dpwszStyleName), c.style);
    EXPECT_EQ(ifi->fsSelection, c.selection);
    EXPECT_EQ(ifi->panose.bWeight, c.panoseWeight);
    EXPECT_EQ(ifi->jWinCharSet, c.charSet);
    if (c.slanted) {
      EXPECT_NE(ifi->lItalicAngle, 0);
      EXPECT_EQ(ifi->ptlCaret.x, 1);
      EXPECT_EQ(ifi->ptlCaret.y, 2);
    }
  }
}

TEST_F(FontTest, EveryResidentFontLoads) {
  for (DWORD id = 1; id <= 45; ++id) EXPECT_NE(Load(id), nullptr) << id;
  // These tables are indexed by id minus 1: entry 8 belongs to font 9 and entry 44 to font 45.
  // Entry 45 lies behind the last font and holds the closing 0 or null.
  EXPECT_EQ(DevTypeFace[8], 4099);
  EXPECT_EQ(DevTypeFace[44], 31402);
  EXPECT_EQ(DevTypeFace[45], 0);
  EXPECT_EQ(DeviceFaceNames[45], nullptr);
}

TEST_F(FontTest, BadFontIdsAreRefused) {
  for (DWORD id : {0u, 46u, 1000u}) {
    // Cleared in each round, so the code read afterwards must come from this call and not from the
    // previous id.
    SetLastError(0);
    EXPECT_EQ(GetFont(pdev_.data(), id), nullptr) << id;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << id;
  }
  // With one further font announced, 46 lies within the total of both counts, so the count alone
  // no longer rules it out.
  SetCounts(45, 1);
  EXPECT_EQ(GetFont(pdev_.data(), 46), nullptr) << "further fonts have no resource";
  EXPECT_EQ(GetFont(nullptr, 1), nullptr);
}

TEST_F(FontTest, AModuleWithoutTheResourcesGivesNoFont) {
  // Replaces just the record's handle. module_ still holds the graphics library, which TearDown
  // releases.
  Put(fontpdev::kModule, LoadLibraryW(u"C:\\DRIVERS\\libplatform.so"));
  EXPECT_EQ(GetFont(pdev_.data(), 1), nullptr);
}

TEST_F(FontTest, QueryFontAnswersTheLoadedFaces) {
  for (DWORD id = 1; id <= 45; ++id) ASSERT_NE(Load(id), nullptr);
  // A value the call would not produce by itself, so the 0 expected below proves that the output
  // was written.
  ULONG_PTR fontId = 77;
  EXPECT_EQ(PDLQueryFont(pdev_.data(), 0, 9, &fontId, pdev_.data()), fonts_[8]->pIfi);
  EXPECT_EQ(fontId, 0u);
  for (ULONG face : {0u, 46u}) {
    SetLastError(0);
    EXPECT_EQ(PDLQueryFont(pdev_.data(), 0, face, &fontId, pdev_.data()), nullptr) << face;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Face 1 is still in the array, so the refusal has to come from the counts in the record.
  SetCounts(0, 0);
  EXPECT_EQ(PDLQueryFont(pdev_.data(), 0, 1, &fontId, pdev_.data()), nullptr) << "a device without fonts";
}

// ---- Hand-built images -------------------------------------------------------

// A minimal valid PFM image: 0..255, widths 100 + code, extension and
// extended metrics in place, family "Foo".
std::vector<BYTE> MakePfm() {
  // The parts lie without gaps: header 0..116, widths 117..630, extension 631..660, extended
  // metrics 661..712 and the family at 713 with its zero, 717 bytes in all.
  std::vector<BYTE> b(713 + 4, 0);
  auto w16 = [&](size_t at, int v) { b[at] = BYTE(v), b[at + 1] = BYTE(v >> 8); };
  auto w32 = [&](size_t at, DWORD v) { w16(at, int(v & 0xFFFF)), w16(at + 2, int(v >> 16)); };
  w16(0, 0x100);
  w32(2, DWORD(b.size()));
  w16(66, 128);
  w16(74, 800);    // ascent
  w16(78, 10);     // external leading
  w16(83, 0);      // weight 0
  b[85] = 200;     // character set
  b[90] = 0x11;
  w16(91, 0);      // no average width
  w16(93, 50);     // maximum width below the average
  b[95] = 0, b[96] = 255, b[97] = 127, b[98] = 32;
  w32(105, 713);
  // Code c is 100 + c wide, and the 257th entry, behind the last character, is 100. It must stay
  // out of the average.
  for (int c = 0; c < 257; ++c) w16(117 + 2 * c, 100 + (c < 256 ? c : 0));
  w16(631, 30);
  w32(633, 661);
  w16(661 + 12, 1000);  // master units
  w16(661 + 20, 200);   // lower-case descent
  std::memcpy(b.data() + 713, "Foo", 4);
  return b;
}

TEST_F(FontTest, HandBuiltImageDefaultsWeightAndAveragesWidths) {
  std::vector<BYTE> pfm = MakePfm();
  NTM* ntm = PCLBuildNtmFromPfm(pdev_.data(), pfm.data(), DWORD(pfm.size()), 1);
  ASSERT_NE(ntm, nullptr);
  const IFIMETRICS* ifi = ntm->pIfi;
  EXPECT_EQ(ifi->usWinWeight, 400);
  EXPECT_EQ(ifi->fsSelection, 0) << "weight 0 is neither regular nor bold";
  EXPECT_EQ(ifi->jWinCharSet, 0) << "character set 200 reads as 0";
  // The widths sum to 58240; 58240 + 128 = 58368, and 58368 / 256 = 228 exactly.
  EXPECT_EQ(ifi->fwdAveCharWidth, 228) << "(sum of 100..355 + 128) / 256";
  EXPECT_EQ(ifi->fwdMaxCharInc, 228) << "raised to the average";
  // Ascent 800 plus external leading 10.
  EXPECT_EQ(ifi->fwdWinAscender, 810);
  EXPECT_EQ(ifi->fwdWinDescender, 200);
  EXPECT_EQ(ifi->rclFontBox.bottom, -200);
  EXPECT_EQ(ifi->flInfo & FM_INFO_FAMILY_EQUIV, 0u) << "no alias list";
  EXPECT_EQ(Wide(ifi, ifi->dpwszFamilyName), u"Foo") << "the family alone, one terminator";
  // The strings begin at 184, and "Foo" with one zero takes four 16-bit characters, 8 bytes.
  EXPECT_EQ(ifi->dpwszFaceName, 184 + 8);
  // This font never entered fonts_, so TearDown would not free it.
  PCLFreeNtm(ntm);
}

struct BadImage {
  const char* what;
  size_t size;                // bytes handed over (0: all)
  void (*mend)(std::vector<BYTE>&);
};

TEST_F(FontTest, MalformedImagesAreRefused) {
  // The cuts fall just short of a part's end: 116 of the 117 header bytes, 650 before 661, 700
  // before 713, 715 before 717. The offset 0xFFFFFFF0 tests for wrap-around, since adding the 52
  // bytes of the metrics in 32 bits gives 0x24, which would look valid. Master units sit at 661 +
  // 12 = 673.
  const BadImage cases[] = {
      {"no header", 116, nullptr},
      {"width table cut", 400, nullptr},
      {"extension cut", 650, nullptr},
      {"extended metrics cut", 700, nullptr},
      {"family cut", 715, nullptr},
      {"reversed range", 0, [](std::vector<BYTE>& b) { b[95] = 10, b[96] = 9; }},
      {"metrics offset past the end", 0, [](std::vector<BYTE>& b) { b[633] = 0xF0, b[634] = b[635] = b[636] = 0xFF; }},
      {"metrics offset into the header", 0, [](std::vector<BYTE>& b) { b[633] = 4, b[634] = 0; }},
      {"family past the end", 0, [](std::vector<BYTE>& b) { b[105] = 0xFF, b[106] = 0xFF; }},
      {"family not terminated", 0, [](std::vector<BYTE>& b) { b[716] = 'x'; }},
      {"no master units", 0, [](std::vector<BYTE>& b) { b[673] = 0, b[674] = 0; }},
  };
  for (const BadImage& c : cases) {
    std::vector<BYTE> pfm = MakePfm();
    if (c.mend) c.mend(pfm);
    const DWORD size = DWORD(c.size ? c.size : pfm.size());
    std::vector<BYTE> exact(pfm.begin(), pfm.begin() + size);  // the sanitizer sees every overread
    SetLastError(0);
    EXPECT_FALSE(PCLCheckPfm(exact.data(), size)) << c.what;
    EXPECT_EQ(PCLBuildNtmFromPfm(pdev_.data(), exact.data(), size, 1), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.what;
  }
  EXPECT_FALSE(PCLCheckPfm(nullptr, 1000));
}

TEST_F(FontTest, FillRefusesFaceIdsOutsideTheTables) {
  std::vector<BYTE> pfm = MakePfm();
  // The image is accepted with id 1 in an earlier test, so the id alone causes the refusal.
  for (DWORD id : {0u, 46u}) EXPECT_EQ(PCLBuildNtmFromPfm(pdev_.data(), pfm.data(), DWORD(pfm.size()), id), nullptr);
}

TEST(FamilyAliases, SizesCountEveryNameAndTheTerminators) {
  // "Arial" with its zero is 6 characters and the aliases are 13, at 2 bytes each, plus 4 bytes of
  // terminators. A family without aliases costs just its own name: "Nothing" is 8 characters, 16
  // bytes.
  EXPECT_EQ(cjGetFamilyAliases(nullptr, "Arial"), (6u + 13u) * 2 + 4);
  EXPECT_EQ(cjGetFamilyAliases(nullptr, "Nothing"), 16u);
  EXPECT_EQ(cjGetFamilyAliases(nullptr, "arial"), 12u) << "the comparison is exact";
  EXPECT_EQ(cjGetFamilyAliases(nullptr, nullptr), 0u);
}

TEST(PanoseWeight, WindowsWeightsMapToPanoseClasses) {
  // The classes do not rise steadily: 100 gives 4 but 200 gives 2. A weight that is not an exact
  // hundred, such as 450, gives 0 and is not rounded.
  const std::pair<USHORT, BYTE> cases[] = {{100, 4}, {200, 2}, {300, 3}, {400, 6}, {500, 6}, {600, 7},
                                           {700, 8}, {800, 9}, {900, 10}, {0, 0},  {450, 0}};
  for (auto [weight, panose] : cases) EXPECT_EQ(WinwtToPanwt(weight), panose) << weight;
}

}  // namespace
