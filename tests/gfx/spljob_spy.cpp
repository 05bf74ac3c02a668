/*
 * Implements the job calls over one set of globals. Calls are logged before a forced failure is
 * looked up, so a refused call still shows in the trace. StartDoc allocates a job into the open
 * set; Close moves it to the closed list without freeing it, so a test can still read its flags.
 * Reset deletes the jobs of both, so a pointer from LastJob must not be used after it.
 */
#include "spljob_spy.h"

#include <cstring>
#include <set>

namespace spy {
namespace {

std::vector<Event> g_log;
std::set<std::string> g_fail;
std::set<SPLJOB*> g_open;
std::vector<SPLJOB*> g_closed;  // kept for inspection until Reset
SPLJOB* g_last = nullptr;

bool Failing(const char* call) { return g_fail.count(call) != 0; }
void Note(const char* call) { g_log.push_back(Event{call, -1, {}}); }

}  // namespace

void Reset() {
  g_log.clear();
  g_fail.clear();
  for (SPLJOB* job : g_open) delete job;
  for (SPLJOB* job : g_closed) delete job;
  g_open.clear();
  g_closed.clear();
  g_last = nullptr;
}

void ClearLog() { g_log.clear(); }

const std::vector<Event>& Log() { return g_log; }

std::string Trace() {
  std::string out;
  for (const Event& e : g_log) {
    if (!out.empty()) out += ",";
    // A write of size 0 has no type byte, so it keeps type -1 and shows as R-1.
    out += e.call == "Write" ? "R" + std::to_string(e.type) : e.call;
  }
  return out;
}

void Fail(const std::string& call, bool fail) {
  if (fail)
    g_fail.insert(call);
  else
    g_fail.erase(call);
}

int OpenJobs() { return static_cast<int>(g_open.size()); }
SPLJOB* LastJob() { return g_last; }

std::vector<std::string> Records(int type) {
  std::vector<std::string> out;
  for (const Event& e : g_log)
    if (e.call == "Write" && e.type == type) out.push_back(e.payload);
  return out;
}

}  // namespace spy

using spy::Failing;
using spy::Note;

SPLAPI SPLJOB* DrvSplStartDoc(HANDLE printer, DWORD value) {
  Note("StartDoc");
  if (Failing("StartDoc")) return nullptr;
  auto* job = new SPLJOB{};
  std::memcpy(job->signature, "KVJB", 4);
  job->hPrinter = printer;
  job->callerValue = value;
  job->flags = SPLJOB_OPEN;
  job->subPagesPerSheet = -1;
  spy::g_open.insert(job);
  spy::g_last = job;
  return job;
}

SPLAPI BOOL DrvSplStartPage(SPLJOB* job) {
  Note("StartPage");
  if (!job || Failing("StartPage")) return FALSE;
  job->flags |= SPLJOB_STARTED;
  return TRUE;
}

SPLAPI BOOL DrvSplWritePrinter(SPLJOB* job, const void* buffer, DWORD size, DWORD* written) {
  if (!job) return TRUE;  // no job yet: nothing is recorded
  spy::Event e{"Write", -1, {}};
  if (size >= 1) {
    const char* bytes = static_cast<const char*>(buffer);
    e.type = static_cast<unsigned char>(bytes[0]);
    e.payload.assign(bytes + 1, size - 1);
  }
  // Logged before the failure check, so a failing write is recorded too, but *written then stays
  // as it was.
  spy::g_log.push_back(e);
  if (Failing("Write")) return FALSE;
  if (written) *written = size;
  return TRUE;
}

SPLAPI BOOL DrvSplEndPage(SPLJOB* job) {
  Note("EndPage");
  return job && !Failing("EndPage");
}

SPLAPI BOOL DrvSplEndDoc(SPLJOB* job) {
  Note("EndDoc");
  // The flag is set even when the call is made to fail.
  if (job) job->flags |= SPLJOB_ENDED;
  return job && !Failing("EndDoc");
}

SPLAPI BOOL DrvSplClose(SPLJOB* job) {
  Note("Close");
  // A second Close finds the job gone from the open set. Without this test the job would enter
  // g_closed twice and Reset would delete it twice.
  if (!job || !spy::g_open.count(job)) return FALSE;
  spy::g_open.erase(job);
  spy::g_closed.push_back(job);
  return TRUE;
}

SPLAPI SPLJOB* DrvSplAbort(SPLJOB* job) {
  Note("Abort");
  if (job) job->flags |= SPLJOB_ABORTED;
  return job;
}
