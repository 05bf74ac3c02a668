// A stand-in for the job stream's seven entry points: it records every call
// and every record in order, keeps the mailbox of the job it made, and lets a
// test make a call fail.
#pragma once

#include <string>
#include <vector>

#include "jobstream/spljob.h"

namespace spy {

struct Event {
  std::string call;     // "StartDoc", "StartPage", "Write", "EndPage", "EndDoc", "Close", "Abort"
  int type = -1;        // record type of a "Write"
  std::string payload;  // record payload of a "Write"
};

// Forgets the log and every failure; frees a job left open.
void Reset();
// Forgets the log only.
void ClearLog();
const std::vector<Event>& Log();
// The log as one text: calls by name, records as "R<type>", comma-separated.
std::string Trace();
// Makes every later call of that name fail ("StartDoc" returns no job).
void Fail(const std::string& call, bool fail = true);
// Jobs made and not yet closed.
int OpenJobs();
// The job handed out last (also after its close, for inspection of the log).
SPLJOB* LastJob();
// The records of one type, in order.
std::vector<std::string> Records(int type);

}  // namespace spy
