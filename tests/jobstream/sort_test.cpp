// The sort layer through whole jobs: the temporary files, the tags and
// comments a recorded job writes, the job numbers, KEEPSORT, and the
// removal of the files after the job, an abort and a failed replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job_host.h"
#include "config/drvmem.h"
#include "jobstream/pcljob.h"
#include "jobstream/sortfile.h"
#include "plat/files.h"
#include "plat/profile.h"

namespace {

using jobtest::E;

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string A(const WCHAR* s) {
  std::string r;
  for (; s && *s; ++s) r += static_cast<char>(*s);
  return r;
}

class Sort : public jobtest::JobHost {
 protected:
  void SetUp() override {
    JobHost::SetUp();
    SortCount = 0;
    WCHAR dir[260] = {};
    ASSERT_GT(DRVLIB_GetTempPathW(260, dir), 0u);
    temp_ = dir;
  }

  void Reorder(LONG flags) { Put<LONG>(PDEV_OFF_LAYOUT + offsetof(LAYOUT, aSel) + 4 * SEL_REORDER, flags); }
  void CommentLevel(BYTE level) { Put<BYTE>(PDEV_OFF_COMMENTLEVEL, level); }
  void KeepSort(const char16_t* value) {
    WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", value, u"Tessamar.INI");
  }

  // The names of the sort files now in the temporary directory.
  std::vector<std::string> SortFiles() {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd{};
    const std::u16string pattern = temp_ + u"\\QRX*.SRT";
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(A(fd.cFileName));
    while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
  }

  std::string ReadPlat(const std::u16string& name) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string s;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    CloseHandle(h);
    return s;
  }
  std::vector<SORTTAG> Tags(const std::u16string& name) {
    const std::string bytes = ReadPlat(name);
    std::vector<SORTTAG> tags(bytes.size() / sizeof(SORTTAG));
    if (!tags.empty()) std::memcpy(tags.data(), bytes.data(), tags.size() * sizeof(SORTTAG));
    return tags;
  }
  std::u16string File(const char* prefix, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "\\%s%04d.SRT", prefix, number);
    return temp_ + U(name);
  }

  // A one-page recorded job; the spooler's bytes.
  std::string OnePageJob(const std::string& body) {
    StartDoc(u"Doc");
    EXPECT_TRUE(Page(body));
    EXPECT_TRUE(EndDoc());
    return Output();
  }

  std::u16string temp_;
};

TEST_F(Sort, OneSimplexPageWritesTheTagsInJobOrder) {
  KeepSort(u"1");
  Reorder(REORDER_REVERSE_STACK);
  const std::string out = OnePageJob("BODY");
  const std::vector<SORTTAG> tags = Tags(File("QRXT", 0));
  std::vector<DWORD> types;
  for (const SORTTAG& t : tags) types.push_back(t.dwType);
  EXPECT_EQ(types, (std::vector<DWORD>{1, 0, 3, 4, 0, 6, 0, 5, 0, 0, 2, 0}));
  // The data file holds everything after the headers: page header, body,
  // footers; the tags point into it.
  const std::string data = ReadPlat(File("QRXD", 0));
  const std::string header = jobtest::JobHost::PageHeader();
  ASSERT_EQ(tags.size(), 12u);
  EXPECT_EQ(tags[0].dwOffset, 0u);
  EXPECT_EQ(tags[4].dwOffset, header.size());  // end of the page header
  EXPECT_EQ(data.substr(tags[3].dwOffset, tags[4].dwOffset - tags[3].dwOffset), header);
  EXPECT_EQ(data.substr(tags[5].dwOffset, 4), "BODY");
  EXPECT_EQ(data.substr(tags[10].dwOffset), E("~*c1F~E~%-12345X"));
  // The replay gives the job as it would have been printed.
  EXPECT_EQ(out, MinimalJob("@PJL COMMENT App Vers: " + ExeName() + " <Unknown Version>\n", "Doc", "BODY"));
}

TEST_F(Sort, ReverseOrderPrintsTheLastPageFirst) {
  Reorder(REORDER_REVERSE_STACK);
  StartDoc(u"Doc");
  ASSERT_TRUE(Page("PAGE1"));
  ASSERT_TRUE(Page("PAGE2"));
  ASSERT_TRUE(Page("PAGE3"));
  EXPECT_TRUE(EndDoc());
  const std::string footer = E("~%0A~%0A\x0C");
  std::string expected = MinimalJob("@PJL COMMENT App Vers: " + ExeName() + " <Unknown Version>\n", "Doc", "");
  // The whole job: the headers, then the sheets last to first, each with its
  // full page header, then the document footer.
  const std::string head = expected.substr(0, expected.size() - footer.size() - E("~*c1F~E~%-12345X").size());
  expected = head + "PAGE3" + footer + PageHeader() + "PAGE2" + footer + PageHeader() + "PAGE1" + footer +
             E("~*c1F~E~%-12345X");
  EXPECT_EQ(Output(), expected);
  EXPECT_TRUE(SortFiles().empty());
}

TEST_F(Sort, CommentLevelsDecideWhichSectionsAreCommented) {
  struct Case {
    BYTE level;
    bool sheet, jobFooter, endAfterHeader;
  } cases[] = {
      {0, false, false, false},
      {1, true, false, false},
      {2, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    KeepSort(u"1");
    SortCount = 0;
    DeleteFileW(File("QRXD", 0).c_str());
    DeleteFileW(File("QRXT", 0).c_str());
    CommentLevel(c.level);
    Reorder(REORDER_REVERSE_STACK);
    ASSERT_TRUE(DocOpenAgain());
    const std::string out = OnePageJob("BODY");
    const std::string data = ReadPlat(File("QRXD", 0));
    const std::vector<SORTTAG> tags = Tags(File("QRXT", 0));
    ASSERT_EQ(tags.size(), 12u);
    EXPECT_EQ(data.find("CO\"Sheet info 0x") != std::string::npos, c.sheet);
    EXPECT_EQ(data.find("Job Footer info") != std::string::npos, c.jobFooter);
    // The end tag right after the job header carries a comment only at 2.
    const std::string firstEnd = E("~%0BCO\"End of Section\"~%0A");
    EXPECT_EQ(data.substr(0, firstEnd.size()) == firstEnd, c.endAfterHeader);
    if (c.level > 0) {
      // An end tag lies after its comment, every other tag before its own;
      // the stream is back in PCL after each comment.
      const DWORD end = tags[4].dwOffset;
      const std::string endComment = E("CO\"End of Section\"~%0A");
      ASSERT_GE(end, endComment.size());
      EXPECT_EQ(data.substr(end - endComment.size(), endComment.size()), endComment);
      const std::string pageComment = E("~%0BCO\"Page Header info 0x");
      EXPECT_EQ(data.substr(tags[3].dwOffset, pageComment.size()), pageComment);
      // The replay carries the structural comments to the printer.
      EXPECT_NE(out.find("CO\"Page Header info"), std::string::npos);
    }
    // Whatever the level, nothing follows the job's final universal exit.
    const std::string footer = E("~*c1F~E~%-12345X");
    ASSERT_GE(out.size(), footer.size());
    EXPECT_EQ(out.substr(out.size() - footer.size()), footer);
    EXPECT_EQ(data.substr(data.size() - footer.size()), footer);
  }
}

TEST_F(Sort, JobsTakeConsecutiveNumbersAndWrapAfterTenThousand) {
  struct Case {
    WORD start;
    WORD used, next;
  } cases[] = {{7, 7, 8}, {9999, 9999, 10000}, {10000, 10000, 0}};
  for (const Case& c : cases) {
    SortCount = c.start;
    Reorder(REORDER_REVERSE_STACK);
    ASSERT_TRUE(DocOpenAgain());
    StartDoc();
    ASSERT_TRUE(Page("X"));
    const SORTINFO* info = job_->pUMData->pSortInfo;
    EXPECT_EQ(info->wJobNumber, c.used);
    char name[32];
    std::snprintf(name, sizeof name, "\\QRXD%04u.SRT", static_cast<unsigned>(c.used));
    EXPECT_EQ(A(info->szDataFile), A((temp_ + U(name)).c_str()));
    EXPECT_EQ(SortCount, c.next);
    EXPECT_TRUE(EndDoc());
    Output();
  }
  EXPECT_TRUE(SortFiles().empty());
}

TEST_F(Sort, FilesLeftByAnotherJobAreNeverOverwritten) {
  // Files of number 0 kept from an earlier run: the job passes over them.
  HANDLE h = CreateFileW(File("QRXD", 0).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(h, "KEEP", 4, &n, nullptr);
  CloseHandle(h);
  Reorder(REORDER_REVERSE_STACK);
  StartDoc();
  ASSERT_TRUE(Page("X"));
  EXPECT_EQ(job_->pUMData->pSortInfo->wJobNumber, 1);
  EXPECT_TRUE(EndDoc());
  EXPECT_EQ(ReadPlat(File("QRXD", 0)), "KEEP");
  EXPECT_EQ(SortFiles(), (std::vector<std::string>{"QRXD0000.SRT"}));
}

TEST_F(Sort, KeepSortLeavesBothFiles) {
  KeepSort(u"1");
  Reorder(REORDER_REVERSE_STACK);
  OnePageJob("X");
  std::vector<std::string> files = SortFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"QRXD0000.SRT", "QRXT0000.SRT"}));
}

TEST_F(Sort, FilesAreRemovedOnEveryWayOut) {
  enum Way { kEnd, kAbort, kNoPage, kFailedWrite, kNoDevmode, kCloseOnly };
  for (Way way : {kEnd, kAbort, kNoPage, kFailedWrite, kNoDevmode, kCloseOnly}) {
    SCOPED_TRACE(static_cast<int>(way));
    Reorder(REORDER_REVERSE_STACK);
    ASSERT_TRUE(DocOpenAgain());
    StartDoc();
    if (way != kNoPage) {
      ASSERT_TRUE(Page("X"));
      EXPECT_EQ(SortFiles().size(), 2u);
    }
    BOOL ok = TRUE;
    switch (way) {
      case kAbort:
        DrvSplAbort(job_);
        break;
      case kFailedWrite:
        // The replay's first chunk fails: the job is not reported as printed.
        PlatSetWritePrinterFault(1, 0);
        ok = DrvSplEndDoc(job_);
        EXPECT_FALSE(ok);
        PlatSetWritePrinterFault(0, 0);
        break;
      case kNoDevmode:
        DrvFree(job_->pUMData->pDevmode);
        job_->pUMData->pDevmode = nullptr;
        EXPECT_FALSE(DrvSplEndDoc(job_));
        break;
      case kCloseOnly:
        break;  // closed without its end
      default:
        EXPECT_TRUE(DrvSplEndDoc(job_));
        break;
    }
    DrvSplClose(job_);
    job_ = nullptr;
    Output();
    EXPECT_TRUE(SortFiles().empty());
  }
}

TEST_F(Sort, LostTagFailsTheJobInsteadOfPrintingItWrong) {
  Reorder(REORDER_REVERSE_STACK);
  StartDoc();
  ASSERT_TRUE(Page("PAGE1"));
  // The tag file becomes unwritable: the next page's tags are lost.
  CloseHandle(job_->pUMData->pSortInfo->hTagFile);
  Page("PAGE2");
  EXPECT_FALSE(EndDoc());
  const std::string out = Output();
  EXPECT_EQ(out.find("PAGE1"), std::string::npos);
  EXPECT_EQ(out.find("PAGE2"), std::string::npos);
  EXPECT_TRUE(SortFiles().empty());
}

TEST_F(Sort, DamagedRecordingFailsTheJobAndPrintsNothingOfIt) {
  enum Damage { kTagCutInHalf, kLastTagsDropped, kDataCut, kDataByteChanged, kDataGrown, kTagPastTheData,
                kTagTypeChanged, kTagsSwapped };
  for (Damage damage : {kTagCutInHalf, kLastTagsDropped, kDataCut, kDataByteChanged, kDataGrown, kTagPastTheData,
                        kTagTypeChanged, kTagsSwapped}) {
    SCOPED_TRACE(static_cast<int>(damage));
    Reorder(REORDER_REVERSE_STACK);
    ASSERT_TRUE(DocOpenAgain());
    StartDoc();
    ASSERT_TRUE(Page("PAGE1"));
    ASSERT_TRUE(Page("PAGE2"));
    const SORTINFO* info = job_->pUMData->pSortInfo;
    HANDLE tags = info->hTagFile, data = info->hDataFile;
    const DWORD tagSize = GetFileSize(tags, nullptr), dataSize = GetFileSize(data, nullptr);
    auto cut = [](HANDLE file, DWORD size) {
      SetFilePointer(file, static_cast<LONG>(size), nullptr, FILE_BEGIN);
      SetEndOfFile(file);
    };
    auto put = [](HANDLE file, DWORD at, const void* bytes, DWORD n) {
      SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN);
      DWORD written = 0;
      WriteFile(file, bytes, n, &written, nullptr);
    };
    auto tagAt = [&](DWORD i) {
      SORTTAG t{};
      DWORD got = 0;
      SetFilePointer(tags, static_cast<LONG>(i * sizeof t), nullptr, FILE_BEGIN);
      ReadFile(tags, &t, sizeof t, &got, nullptr);
      return t;
    };
    switch (damage) {
      case kTagCutInHalf:
        cut(tags, tagSize - 4);
        break;
      case kLastTagsDropped:
        // Cut at a tag boundary: the rest still reads as a recording.
        cut(tags, tagSize - 2 * sizeof(SORTTAG));
        break;
      case kDataCut:
        cut(data, dataSize - 3);
        break;
      case kDataByteChanged: {
        const char x = 'X';
        put(data, dataSize - 2, &x, 1);
        break;
      }
      case kDataGrown:
        put(data, dataSize, "MORE", 4);
        break;
      case kTagPastTheData: {
        SORTTAG t = tagAt(5);
        t.dwOffset = dataSize + 100;
        put(tags, 5 * sizeof t, &t, sizeof t);
        break;
      }
      case kTagTypeChanged: {
        SORTTAG t = tagAt(3);
        t.dwType = SORTTAG_SUBPAGE;
        put(tags, 3 * sizeof t, &t, sizeof t);
        break;
      }
      case kTagsSwapped: {
        // The two page bodies change places in the tree.
        const SORTTAG a = tagAt(2), b = tagAt(8);
        put(tags, 2 * sizeof a, &b, sizeof b);
        put(tags, 8 * sizeof a, &a, sizeof a);
        break;
      }
    }
    // The job goes on appending where its files end now.
    SetFilePointer(tags, 0, nullptr, FILE_END);
    SetFilePointer(data, 0, nullptr, FILE_END);
    EXPECT_FALSE(EndDoc());
    const std::string out = Output();
    EXPECT_EQ(out.find("PAGE"), std::string::npos);
    EXPECT_TRUE(SortFiles().empty());
  }
  // The same job untouched prints both pages.
  ASSERT_TRUE(DocOpenAgain());
  StartDoc();
  ASSERT_TRUE(Page("PAGE1"));
  ASSERT_TRUE(Page("PAGE2"));
  EXPECT_TRUE(EndDoc());
  const std::string out = Output();
  EXPECT_LT(out.find("PAGE2"), out.find("PAGE1"));
}

TEST(SortCheck, Crc32OfKnownBytes) {
  // The check value of the polynomial's standard test string.
  EXPECT_EQ(SORTCrc32(0, "123456789", 9), 0xCBF43926u);
  // Continued in two parts it is the same.
  EXPECT_EQ(SORTCrc32(SORTCrc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
  EXPECT_EQ(SORTCrc32(0, "", 0), 0u);
}

TEST_F(Sort, FailedReplayWriteStopsTheCopyForGood) {
  Reorder(REORDER_REVERSE_STACK);
  StartDoc();
  ASSERT_TRUE(Page(std::string(5000, 'A')));
  ASSERT_TRUE(Page(std::string(5000, 'B')));
  const std::string before = Output();  // the headers so far (spooler job closed)
  ASSERT_TRUE(DocOpenAgain());
  // Fail the second chunk of the replay: no later chunk may follow it.
  PlatSetWritePrinterFault(2, 0);
  EXPECT_FALSE(DrvSplEndDoc(job_));
  PlatSetWritePrinterFault(0, 0);
  DrvSplClose(job_);
  job_ = nullptr;
  const std::string out = Output();
  EXPECT_LE(out.size(), SORT_BUF_SIZE);
  EXPECT_TRUE(SortFiles().empty());
}

TEST_F(Sort, OriginTagIsFollowedByTheOriginRecord) {
  KeepSort(u"1");
  Reorder(REORDER_REVERSE_STACK);
  StartDoc();
  ASSERT_TRUE(Page("X"));
  _UMPDDATA* r = job_->pUMData;
  LAYOUT& l = r->layout;
  l.xCellOrg = 3200;
  l.yCellOrg = 10;
  l.xReduceOff = 5;
  l.yReduceOff = 6;
  l.subPage.xPrintOrg = 70;
  l.subPage.yPrintOrg = 80;
  const DWORD before = SetFilePointer(r->pSortInfo->hDataFile, 0, nullptr, FILE_CURRENT);
  PCL5_WriteOffsetOrigin(r);
  EXPECT_TRUE(EndDoc());
  const std::vector<SORTTAG> tags = Tags(File("QRXT", 0));
  const std::string data = ReadPlat(File("QRXD", 0));
  size_t at = 0;
  while (at < tags.size() && tags[at].dwType != SORTTAG_ORIGIN) ++at;
  ASSERT_LT(at + 1, tags.size());
  EXPECT_EQ(tags[at].dwOffset, before);
  EXPECT_EQ(tags[at + 1].dwType, SORTTAG_END);
  EXPECT_EQ(tags[at + 1].dwOffset, before + sizeof(SORTORIGIN));
  SORTORIGIN o{};
  std::memcpy(&o, data.data() + before, sizeof o);
  const LONG expected[7] = {3200, 10, 1, 5, 6, 70, 80};
  EXPECT_EQ(std::memcmp(&o, expected, sizeof o), 0);
}

TEST(SortNames, NamesAreBuiltAndRefusedWhenTooLong) {
  WCHAR out[261];
  ASSERT_TRUE(SORTFormatName(out, 261, u"C:\\TEMP", u"QRXD", 7));
  EXPECT_EQ(A(out), "C:\\TEMP\\QRXD0007.SRT");
  ASSERT_TRUE(SORTFormatName(out, 261, u"C:\\TEMP", u"QRXT", 10000));
  EXPECT_EQ(A(out), "C:\\TEMP\\QRXT10000.SRT");
  // A backslash and 12 characters of name follow the directory.
  std::u16string dir(261 - 1 - 13, u'D');
  EXPECT_TRUE(SORTFormatName(out, 261, dir.c_str(), u"QRXD", 1));
  dir += u'D';
  EXPECT_FALSE(SORTFormatName(out, 261, dir.c_str(), u"QRXD", 1));
  EXPECT_EQ(out[0], 0);
}

TEST(SortFileOps, NullHandlesAndShortReadsFail) {
  BYTE buf[8];
  DWORD n = 8;
  EXPECT_FALSE(SORTReadFile(nullptr, buf, &n));
  EXPECT_FALSE(SORTWriteFile(nullptr, buf, &n));
  EXPECT_EQ(SORTOpenFile(u""), nullptr);
  SORTCloseFile(nullptr);
  SORTRewindFile(nullptr);
  SORTDeleteFile(nullptr);
  EXPECT_FALSE(SORTStartJob(nullptr));
  EXPECT_FALSE(SORTEndJob(nullptr));
  EXPECT_FALSE(SORTWriteTags(nullptr, SORTTAG_END));
}

}  // namespace
