// Devmode conversion between versions, the job devmode check and the merge
// of an application's devmode over the printer defaults (as the document
// properties call without a sheet gives it back).
#include <gtest/gtest.h>

#include <functional>

#include "config/cfgbinary.h"
#include "ui_host.h"

namespace {

// Drives three entry points: devmode conversion, the job check and the document properties call
// without a sheet. Many tests start from defaults_, the 484 bytes (220 public, 264 private) stored
// when the printer was initialised, and change a copy, so that a result can be compared with the
// untouched defaults.
class ConvertTest : public UIHost {
 protected:
  void SetUp() override {
    UIHost::SetUp();
    printer_ = AddPrinter(u"Orri M600", "TM600", "fixuiplug.dll", "DRIVERS");
    ASSERT_TRUE(Initialise(u"Orri M600"));
    defaults_ = Stored(printer_);
    ASSERT_EQ(defaults_.size(), 484u);
  }
  DEVMODEW* Dm(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }
  ENVDEVMODE* Env(std::vector<BYTE>& b) { return reinterpret_cast<ENVDEVMODE*>(b.data()); }
  // DocumentProperties without a sheet: the merged devmode copied out in
  // the input's layout (or whole without an input).
  LONG Merge(std::vector<BYTE>* in, std::vector<BYTE>& out, DWORD fMode = DM_COPY) {
    // The header borrows this local name and the caller's buffers, so they have to outlive the
    // call. A missing input or an empty output is passed as a null pointer; 1 comes back for a
    // copied devmode and -1 for a refusal.
    std::u16string name = u"Orri M600";
    DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), in ? Dm(*in) : nullptr,
                                out.empty() ? nullptr : Dm(out), DWORD(out.size()), fMode};
    const LONG r = docSheets_(nullptr, reinterpret_cast<LPARAM>(&h));
    EXPECT_EQ(h.pszPrinterName, name.data());  // the caller's name is put back
    return r;
  }
  HANDLE printer_ = nullptr;
  std::vector<BYTE> defaults_;
};

// ---- DrvConvertDevMode -----------------------------------------------------------

TEST_F(ConvertTest, NT351Layout) {
  std::u16string name = u"Orri M600";
  // Filled with 0xEE so that the byte after the expected 188 + 264 = 452 shows whether the
  // conversion wrote too far.
  std::vector<BYTE> out(600, 0xEE);
  LONG size = 452;
  ASSERT_TRUE(convert_(name.data(), Dm(defaults_), Dm(out), &size, CDM_CONVERT351));
  EXPECT_EQ(size, 452);
  // Little-endian words from offset 64, after the 32-character device name: spec version 0x320,
  // driver version 0x350, size 0xBC = 188 and extra 0x108 = 264. The comparisons below leave these
  // eight bytes out because they were rewritten.
  EXPECT_EQ(Hex(out, 64, 8), "20 03 50 03 BC 00 08 01");
  // The public part is cut after 188 bytes and the private part follows it.
  EXPECT_EQ(0, std::memcmp(out.data(), defaults_.data(), 64));
  EXPECT_EQ(0, std::memcmp(out.data() + 72, defaults_.data() + 72, 188 - 72));
  EXPECT_EQ(0, std::memcmp(out.data() + 188, defaults_.data() + 220, 264));
  EXPECT_EQ(out[452], 0xEE);

  // A buffer that is too small fails, but the size needed is still written back.
  size = 400;
  SetLastError(0);
  EXPECT_FALSE(convert_(name.data(), Dm(defaults_), Dm(out), &size, CDM_CONVERT351));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  EXPECT_EQ(size, 452);
  size = 452;
  EXPECT_FALSE(convert_(name.data(), Dm(defaults_), nullptr, &size, CDM_CONVERT351));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});

  // An input that is no driver public part has no 3.51 form.
  std::vector<BYTE> old(188 + 264, 0);
  Dm(old)->dmSize = 188;
  Dm(old)->dmDriverExtra = 264;
  // Large enough for the result, so the failure is down to the input and not the buffer.
  size = 600;
  SetLastError(0);
  EXPECT_FALSE(convert_(name.data(), Dm(old), Dm(out), &size, CDM_CONVERT351));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(ConvertTest, IntoTheCallersLayout) {
  std::u16string name = u"Orri M600";
  std::vector<BYTE> out(212, 0);
  // The output's own dmSize and dmDriverExtra are read as the layout wanted, so they must be set
  // before the call. Here that is 212 public bytes and no private part. The driver version 0x123
  // is the caller's and survives the conversion, while the spec version is filled in.
  Dm(out)->dmSize = 212;
  Dm(out)->dmDriverExtra = 0;
  Dm(out)->dmDriverVersion = 0x123;
  LONG size = 212;
  ASSERT_TRUE(convert_(name.data(), Dm(defaults_), Dm(out), &size, CDM_CONVERT));
  EXPECT_EQ(size, 212);
  EXPECT_EQ(Dm(out)->dmSpecVersion, 0x400);
  EXPECT_EQ(Dm(out)->dmDriverVersion, 0x123);
  EXPECT_EQ(Dm(out)->dmSize, 212);
  EXPECT_EQ(Dm(out)->dmDriverExtra, 0);
  EXPECT_EQ(Dm(out)->dmFields, Dm(defaults_)->dmFields);
  EXPECT_EQ(std::u16string(Dm(out)->dmFormName), u"Letter");

  // One byte less than the output header claims. In this mode the error is ERROR_INVALID_PARAMETER
  // rather than ERROR_INSUFFICIENT_BUFFER.
  size = 211;
  SetLastError(0);
  EXPECT_FALSE(convert_(name.data(), Dm(defaults_), Dm(out), &size, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_FALSE(convert_(name.data(), Dm(defaults_), Dm(out), nullptr, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(ConvertTest, DriverDefaultIsTheWholeStoredDevmode) {
  // The plug-in asks for 16 and 8 bytes of its own data, which are stored behind the 484 driver
  // bytes. It has to be told before the printer is initialised, since that is when the defaults
  // are stored.
  OEMT_Set("custsize", 16);
  OEMT_Set("custsizeex", 8);
  HANDLE p = AddPrinter(u"Orri Plus", "TM600", "fixuiplug.dll", "PLUS");
  ASSERT_TRUE(Initialise(u"Orri Plus"));
  std::u16string name = u"Orri Plus";
  LONG size = 0;
  SetLastError(0);
  EXPECT_FALSE(convert_(name.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  EXPECT_EQ(size, 484 + 16 + 8);
  std::vector<BYTE> out(size + 8, 0xEE);
  ASSERT_TRUE(convert_(name.data(), nullptr, Dm(out), &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(size, 508);
  std::vector<BYTE> stored = Stored(p);
  ASSERT_EQ(stored.size(), 508u);
  // The stored bytes but for the printer handle and the configuration handle.
  EXPECT_EQ(0, std::memcmp(out.data(), stored.data(), 0xE0));
  EXPECT_EQ(0, std::memcmp(out.data() + 484, stored.data() + 484, 24));
  EXPECT_EQ(At<DWORD>(out, 0x16C), 0u);
  EXPECT_EQ(out[508], 0xEE);

  // A devmode stored longer than the plug-in's sizes say is not copied into
  // a buffer sized by them.
  OEMT_Set("custsizeex", 0);
  // The plug-in now accounts for 484 + 16 + 0 = 500 bytes while 508 are stored, so a buffer of 500
  // has to be refused and the stored length reported.
  size = 500;
  SetLastError(0);
  EXPECT_FALSE(convert_(name.data(), nullptr, Dm(out), &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  EXPECT_EQ(size, 508);
}

TEST_F(ConvertTest, OtherModesFailWithoutErrorCode) {
  std::u16string name = u"Orri M600";
  std::vector<BYTE> out(484);
  LONG size = 484;
  // A marker value: a mode that is not handled must leave the last error as it was.
  SetLastError(1234);
  EXPECT_FALSE(convert_(name.data(), Dm(defaults_), Dm(out), &size, 3));
  EXPECT_EQ(GetLastError(), 1234u);
  std::u16string missing = u"No Such Printer";
  EXPECT_FALSE(convert_(missing.data(), nullptr, Dm(out), &size, CDM_DRIVER_DEFAULT));
}

// ---- The job check ---------------------------------------------------------------

struct CheckCase {
  const char* what;
  // Applied to a fresh copy of the defaults, so that a case describes just its difference from a
  // devmode that passes.
  std::function<void(ENVDEVMODE*)> change;
  DWORD code;
};

TEST_F(ConvertTest, JobCheckCodesInTheirOrder) {
  // The first fault found decides the code, so orientation 3 wins over scale 0. Paper size counts
  // through its flags: a zero width passes while DM_PAPERLENGTH is not set. An extra of 0 is
  // accepted as a public-only devmode, but 100 is neither that nor the full 264. In the last case
  // dmSize 90 ends before dmColor at offset 92, so a flagged field would lie outside the public
  // part.
  const CheckCase cases[] = {
      {"defaults", [](ENVDEVMODE*) {}, DQP_OK},
      {"orientation 3 and scale 0", [](ENVDEVMODE* d) { d->dm.dmOrientation = 3; d->dm.dmScale = 0; },
       DQP_BAD_ORIENTATION},
      {"paper length 0", [](ENVDEVMODE* d) { d->dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH; d->dm.dmPaperLength = 0; d->dm.dmPaperWidth = 100; },
       DQP_BAD_PAPER_SIZE},
      {"paper width 0 without the length flag", [](ENVDEVMODE* d) { d->dm.dmFields |= DM_PAPERWIDTH; d->dm.dmPaperWidth = 0; },
       DQP_OK},
      {"scale 1001", [](ENVDEVMODE* d) { d->dm.dmScale = 1001; }, DQP_BAD_SCALE},
      {"copies 0", [](ENVDEVMODE* d) { d->dm.dmCopies = 0; }, DQP_BAD_COPIES},
      {"copies 10000", [](ENVDEVMODE* d) { d->dm.dmCopies = 10000; }, DQP_BAD_COPIES},
      {"colour 3", [](ENVDEVMODE* d) { d->dm.dmColor = 3; }, DQP_BAD_COLOR},
      {"colour on a monochrome printer", [](ENVDEVMODE* d) { d->dm.dmColor = 2; }, DQP_NOT_COLOR_DEVICE},
      {"duplex 4", [](ENVDEVMODE* d) { d->dm.dmDuplex = 4; }, DQP_BAD_DUPLEX},
      {"duplex 0 of a simplex device", [](ENVDEVMODE* d) { d->dm.dmDuplex = 0; }, DQP_OK},
      {"extra 100", [](ENVDEVMODE* d) { d->dm.dmDriverExtra = 100; }, DQP_BAD_DRIVER_EXTRA},
      {"extra 0", [](ENVDEVMODE* d) { d->dm.dmDriverExtra = 0; }, DQP_OK},
      {"quality -1", [](ENVDEVMODE* d) { d->dm.dmPrintQuality = -1; }, DQP_BAD_QUALITY},
      {"too short for the fields", [](ENVDEVMODE* d) { d->dm.dmSize = 90; d->dm.dmDriverExtra = 0; },
       DQP_BAD_DRIVER_EXTRA},
  };
  for (const CheckCase& c : cases) {
    std::vector<BYTE> b = defaults_;
    c.change(Env(b));
    EXPECT_EQ(CheckDevModeFields(Dm(b), nullptr), c.code) << c.what;
    DEVQUERYPRINT_INFO info = {sizeof info, 1, printer_, Dm(b), nullptr, 0, 0};
    // The query entry point must agree with the check: it succeeds exactly when the code is
    // DQP_OK.
    EXPECT_EQ(query_(&info), c.code == DQP_OK) << c.what;
  }
  DEVQUERYPRINT_INFO none = {sizeof none, 1, printer_, nullptr, nullptr, 0, 0};
  EXPECT_TRUE(query_(&none));
}

TEST_F(ConvertTest, JobCheckAcceptsPlugInDataAndColourOnColourPrinters) {
  OEMT_Set("custsize", 16);
  HANDLE p = AddPrinter(u"Orri Plus", "TM600", "fixuiplug.dll", "PLUS");
  ASSERT_TRUE(Initialise(u"Orri Plus"));
  std::vector<BYTE> b = Stored(p);
  ASSERT_EQ(b.size(), 500u);
  DEVQUERYPRINT_INFO info = {sizeof info, 1, p, Dm(b), nullptr, 0, 0};
  EXPECT_TRUE(query_(&info));  // 264 + 16 extra bytes

  HANDLE c = AddPrinter(u"Orri C500", "TC500", "model", "COLOR");
  ASSERT_TRUE(Initialise(u"Orri C500"));
  std::vector<BYTE> color = Stored(c);
  // Offset 92 is dmColor. The same value 2 is refused on the monochrome printer with
  // DQP_NOT_COLOR_DEVICE, so the check depends on the printer and not just on the range.
  ASSERT_EQ(At<SHORT>(color, 92), 2);
  DEVQUERYPRINT_INFO ci = {sizeof ci, 1, c, Dm(color), nullptr, 0, 0};
  EXPECT_TRUE(query_(&ci));
  // The job devmode's own run-time fields are never used.
  std::memset(color.data() + 0xE0, 0x77, 4);
  std::memset(color.data() + 0x16C, 0x77, 4);
  std::memset(color.data() + 0x19C, 0x77, 4);
  EXPECT_TRUE(query_(&ci));
  // A public-only devmode is checked within its public part.
  std::vector<BYTE> pub(color.begin(), color.begin() + 220);
  Dm(pub)->dmDriverExtra = 0;
  DEVQUERYPRINT_INFO pi = {sizeof pi, 1, c, Dm(pub), nullptr, 0, 0};
  EXPECT_TRUE(query_(&pi));
}

// ---- The merge -----------------------------------------------------------------------

TEST_F(ConvertTest, SizeQueryGivesTheDevmodeSize) {
  // Set after the printer was initialised with 484 bytes, so the 508 returned below comes from
  // asking the plug-in and not from the stored length.
  OEMT_Set("custsize", 16);
  OEMT_Set("custsizeex", 8);
  std::vector<BYTE> none;
  std::u16string name = u"Orri M600";
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, printer_, name.data(), nullptr, nullptr, 0, 0};
  EXPECT_EQ(docSheets_(nullptr, reinterpret_cast<LPARAM>(&h)), 508);
  EXPECT_EQ(h.cbOut, 508u);
}

TEST_F(ConvertTest, WithoutInputTheDefaultsGoOutWholeIntoABufferThatHoldsThem) {
  std::vector<BYTE> out(484, 0);
  EXPECT_EQ(Merge(nullptr, out), 1);
  EXPECT_EQ(0, std::memcmp(out.data(), defaults_.data(), 0xE0));
  // 400 bytes cannot hold 484. The call fails without copying a part, which the untouched 0xEE
  // filler shows.
  std::vector<BYTE> small(400, 0xEE);
  EXPECT_EQ(Merge(nullptr, small), -1);
  for (BYTE b : small) ASSERT_EQ(b, 0xEE);
}

TEST_F(ConvertTest, OrientationOnlyChangesOrientation) {
  std::vector<BYTE> app = defaults_;
  // dmFields decides what is taken: copies 7 and paper 9 are set below without their flags and
  // must not show up in the result.
  Env(app)->dm.dmFields = DM_ORIENTATION;
  Env(app)->dm.dmOrientation = 2;
  Env(app)->priv.bOrientation = 2;
  Env(app)->priv.wConstant = 0;  // no private settings
  Env(app)->dm.dmCopies = 7;
  Env(app)->dm.dmPaperSize = 9;
  std::vector<BYTE> out(484, 0);
  ASSERT_EQ(Merge(&app, out), 1);
  std::vector<BYTE> expect = defaults_;
  // The orientation is kept in the public and in the private part, and both have to change
  // together. Everything else must equal the defaults, apart from the two handles skipped in the
  // loop.
  Env(expect)->dm.dmOrientation = 2;
  Env(expect)->priv.bOrientation = 2;
  for (size_t i = 0; i < 484; ++i) {
    if (i >= 0xE0 && i < 0xE4) continue;    // printer handle
    if (i >= 0x16C && i < 0x170) continue;  // configuration handle
    EXPECT_EQ(out[i], expect[i]) << "offset " << i;
  }
}

TEST_F(ConvertTest, PublicFieldsAreCheckedBeforeTheyAreTaken) {
  struct Case {
    const char* what;
    std::function<void(ENVDEVMODE*)> change;
    std::function<void(const ENVDEVMODE*)> check;
  };
  // Fields with a private index must stay in step with it: paper 9 is third in the printer's list,
  // so wPaper is 2, and tray id 2 is second, so wSource is 1. Rejected values leave the printer's
  // default in place, for instance scale 0 gives 100.
  const Case cases[] = {
      {"copies 0 becomes 1", [](ENVDEVMODE* a) { a->dm.dmFields = DM_COPIES; a->dm.dmCopies = 0; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmCopies, 1); }},
      {"orientation 5 is ignored", [](ENVDEVMODE* a) { a->dm.dmFields = DM_ORIENTATION; a->dm.dmOrientation = 5; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmOrientation, 1); }},
      {"duplex 2", [](ENVDEVMODE* a) { a->dm.dmFields = DM_DUPLEX; a->dm.dmDuplex = 2; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmDuplex, 2); }},
      {"duplex 7 is ignored", [](ENVDEVMODE* a) { a->dm.dmFields = DM_DUPLEX; a->dm.dmDuplex = 7; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmDuplex, 1); }},
      {"scale 50", [](ENVDEVMODE* a) { a->dm.dmFields = DM_SCALE; a->dm.dmScale = 50; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmScale, 50); }},
      {"scale 0 is ignored", [](ENVDEVMODE* a) { a->dm.dmFields = DM_SCALE; a->dm.dmScale = 0; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmScale, 100); }},
      {"collate 0", [](ENVDEVMODE* a) { a->dm.dmFields = DM_COLLATE; a->dm.dmCollate = 0; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmCollate, 0); }},
      {"A4 with its index", [](ENVDEVMODE* a) { a->dm.dmFields = DM_PAPERSIZE; a->dm.dmPaperSize = 9; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmPaperSize, 9); EXPECT_EQ(d->priv.wPaper, 2); }},
      {"a paper the printer lacks", [](ENVDEVMODE* a) { a->dm.dmFields = DM_PAPERSIZE; a->dm.dmPaperSize = 8; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmPaperSize, 1); EXPECT_EQ(d->priv.wPaper, 0); }},
      {"300 dpi by value, stale index", [](ENVDEVMODE* a) {
         // The private index still names the default resolution while the public values say 300.
         // The flagged values win and the index is worked out again.
         a->dm.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION; a->dm.dmPrintQuality = 300; a->dm.dmYResolution = 300; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->priv.wResolution, 0); EXPECT_EQ(d->dm.dmPrintQuality, 300);
         EXPECT_EQ(d->dm.dmYResolution, 300); }},
      {"the lower tray by id", [](ENVDEVMODE* a) { a->dm.dmFields = DM_DEFAULTSOURCE; a->dm.dmDefaultSource = 2; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(d->dm.dmDefaultSource, 2); EXPECT_EQ(d->priv.wSource, 1); }},
      {"a 32-character form name", [](ENVDEVMODE* a) {
         // The 32 characters fill the field and leave no terminator. The name is cut to 31 plus a
         // terminator, and the 0x4242 in dmLogPixels, which follows the name, would turn up if it
         // were carried over with it.
         a->dm.dmFields = DM_FORMNAME; for (int i = 0; i < 32; ++i) a->dm.dmFormName[i] = u'F'; a->dm.dmLogPixels = 0x4242; },
       [](const ENVDEVMODE* d) { EXPECT_EQ(std::u16string(d->dm.dmFormName), std::u16string(31, u'F'));
         EXPECT_EQ(d->dm.dmLogPixels, 0); }},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> app = defaults_;
    c.change(Env(app));
    std::vector<BYTE> out(484, 0);
    ASSERT_EQ(Merge(&app, out), 1) << c.what;
    SCOPED_TRACE(c.what);
    c.check(Env(out));
  }
}

TEST_F(ConvertTest, CustomPaperKeepsItsExactSizeWithinTheTolerance) {
  struct Case {
    WORD stored;
    WORD expect;
  };
  // A width of 2159 tenths of a millimeter is 2159 x 720 / 254 = 6120 in units of 1/720 inch. The
  // private 6125 is 5 units off and is kept as the exact size; 6200 is 80 units off, so it no
  // longer matches the public width and is replaced by 6120.
  for (const Case& c : {Case{6125, 6125}, Case{6200, 6120}}) {
    std::vector<BYTE> app = defaults_;
    ENVDEVMODE* a = Env(app);
    a->dm.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH;
    a->dm.dmPaperSize = PAPERID_CUSTOM;
    a->dm.dmPaperWidth = 2159;
    a->priv.wCustWidth = c.stored;
    std::vector<BYTE> out(484, 0);
    ASSERT_EQ(Merge(&app, out), 1);
    EXPECT_EQ(Env(out)->dm.dmPaperSize, PAPERID_CUSTOM);
    EXPECT_EQ(Env(out)->priv.wCustWidth, c.expect) << c.stored;
    EXPECT_EQ(Env(out)->dm.dmPaperWidth, 2159);
  }
}

TEST_F(ConvertTest, OlderPublicPartsKeepTheFieldsTheyCannotSet) {
  // A 212-byte public part flags a form name, a media type and an orientation. Only the
  // orientation is taken; the other two keep the printer's values although their flags are set.
  std::vector<BYTE> app(212, 0);
  DEVMODEW* a = Dm(app);
  a->dmSize = 212;
  a->dmSpecVersion = 0x400;
  a->dmFields = DM_FORMNAME | DM_MEDIATYPE | DM_ORIENTATION;
  a->dmOrientation = 2;
  a->dmFormName[0] = u'X';
  a->dmMediaType = 3;
  std::vector<BYTE> out(212, 0);
  // The output announces its layout through dmSize, so the result fits 212 bytes and carries spec
  // version 0x400.
  Dm(out)->dmSize = 212;
  ASSERT_EQ(Merge(&app, out), 1);
  EXPECT_EQ(Dm(out)->dmOrientation, 2);
  EXPECT_EQ(std::u16string(Dm(out)->dmFormName), u"Letter");
  EXPECT_EQ(Dm(out)->dmMediaType, 0u);
  EXPECT_EQ(Dm(out)->dmSize, 212);
  EXPECT_EQ(Dm(out)->dmSpecVersion, 0x400);
}

TEST_F(ConvertTest, PublicOnlyResolutionIsKept) {
  std::vector<BYTE> app(220, 0);
  DEVMODEW* a = Dm(app);
  std::u16string name = u"Orri M600";
  std::memcpy(a->dmDeviceName, name.c_str(), name.size() * 2);
  a->dmSize = 220;
  a->dmSpecVersion = 0x401;
  a->dmFields = DM_PRINTQUALITY | DM_YRESOLUTION;
  // With no private part there is no resolution index to look up, so the public pair has to come
  // through as given.
  a->dmPrintQuality = 1200;
  a->dmYResolution = 1200;
  std::vector<BYTE> out(220, 0);
  ASSERT_EQ(Merge(&app, out), 1);
  EXPECT_EQ(Dm(out)->dmPrintQuality, 1200);
  EXPECT_EQ(Dm(out)->dmYResolution, 1200);
}

TEST_F(ConvertTest, ForeignRunTimeFieldsNeverReachTheResult) {
  std::vector<BYTE> app = defaults_;
  std::vector<BYTE> before;
  ENVDEVMODE* a = Env(app);
  a->dm.dmFields = DM_ORIENTATION;
  // Made-up values in place of another process's pointers and handles: following one would most
  // likely crash, and copying one would show up in the result.
  a->priv.pLongPrinterName = reinterpret_cast<WCHAR*>(0x1234);
  a->priv.pDialogTarget = reinterpret_cast<void*>(0x5678);
  a->priv.dwDialogState = 1;
  a->priv.hSession = reinterpret_cast<HANDLE>(0x9ABC);
  a->priv.pFtab = reinterpret_cast<void*>(0xDEF0);
  before = app;
  std::vector<BYTE> out(484, 0);
  ASSERT_EQ(Merge(&app, out), 1);
  EXPECT_EQ(app, before);  // the application's devmode is not written
  const ENVDEVMODE* d = Env(out);
  EXPECT_EQ(d->priv.pLongPrinterName, nullptr);
  EXPECT_EQ(d->priv.pDialogTarget, nullptr);
  EXPECT_EQ(d->priv.dwDialogState, 0u);
  EXPECT_EQ(d->priv.hSession, nullptr);
  EXPECT_EQ(d->priv.pFtab, nullptr);
}

TEST_F(ConvertTest, ForeignDevmodesAreMadeIntoDriverDevmodes) {
  // Another model's driver devmode: only its public fields count.
  std::vector<BYTE> app = defaults_;
  // Twelve bytes include the terminator. The changed model name makes the private part foreign, so
  // the zoom of 55 is dropped and the printer's own model name put back, while the flagged
  // orientation and copies still count.
  std::memcpy(Env(app)->priv.szModel, "Other Model", 12);
  Env(app)->dm.dmFields = DM_ORIENTATION | DM_COPIES;
  Env(app)->dm.dmOrientation = 2;
  Env(app)->dm.dmCopies = 3;
  Env(app)->priv.wZoom = 55;
  std::vector<BYTE> out(484, 0);
  ASSERT_EQ(Merge(&app, out), 1);
  EXPECT_EQ(Env(out)->dm.dmOrientation, 2);
  EXPECT_EQ(Env(out)->dm.dmCopies, 3);
  EXPECT_EQ(Env(out)->priv.wZoom, 0);
  EXPECT_EQ(std::string(Env(out)->priv.szModel), "Tessamar M600");
  // Too short to carry even its flags.
  std::vector<BYTE> tiny(220, 0);
  // A dmSize of 40 ends inside the 64-byte device name, well before dmFields at offset 72, so
  // there are no flags to go by and the merge refuses.
  Dm(tiny)->dmSize = 40;
  EXPECT_EQ(Merge(&tiny, out), -1);
}

}  // namespace

namespace {

// A simplex printer: the M600 description with its duplex unit taken away.
class SimplexTest : public UIHost {};

TEST_F(SimplexTest, DuplexRequestsOfASimplexPrinter) {
  HANDLE p = AddPrinter(u"Orri Simplex", "TM600", "fixuiplug.dll", "SIMPLEX");
  std::string common = ReadHostFile("drives/c/SIMPLEX/TCOMMON.PDD");
  const std::string on = "*DuplexDevice: True";
  // The description is edited before Initialise because the stored defaults are worked out from it
  // then. This assertion keeps replace from being called with npos, which would throw.
  ASSERT_NE(common.find(on), std::string::npos);
  common.replace(common.find(on), on.size(), "*DuplexDevice: False");
  WriteHostFile("drives/c/SIMPLEX/TCOMMON.PDD", common);
  ASSERT_TRUE(Initialise(u"Orri Simplex"));
  std::vector<BYTE> defaults = Stored(p);
  ASSERT_EQ(defaults.size(), 484u);
  auto* d = reinterpret_cast<DEVMODEW*>(defaults.data());
  // Without a duplex unit the field is 0, not the 1 that means simplex, and its flag is left out
  // of dmFields.
  EXPECT_EQ(d->dmDuplex, 0);
  EXPECT_EQ(d->dmFields & DM_DUPLEX, 0u);
  std::u16string name = u"Orri Simplex";
  EXPECT_EQ(caps_(p, name.data(), DC_DUPLEX, nullptr, nullptr), 0u);
  // The job check accepts the printer's own default.
  DEVQUERYPRINT_INFO info = {sizeof info, 1, p, d, nullptr, 0, 0};
  EXPECT_TRUE(query_(&info));
  // An application's duplex request is ignored.
  std::vector<BYTE> app = defaults;
  auto* a = reinterpret_cast<DEVMODEW*>(app.data());
  // The request is flagged and in range, so it is dropped because of the printer and not because
  // of the value.
  a->dmFields = DM_DUPLEX;
  a->dmDuplex = 2;
  std::vector<BYTE> out(484, 0);
  DOCUMENTPROPERTYHEADER h = {sizeof h, 0, p, name.data(), a, reinterpret_cast<DEVMODEW*>(out.data()), 484, DM_COPY};
  ASSERT_EQ(docSheets_(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmDuplex, 0);
}

}  // namespace
