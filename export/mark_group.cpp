/*
 * Ties export marks to the target file by holding each group of them in one host transaction. A
 * caller begins a group, notes the record numbers it marks and asks whether the group is due, then
 * ends it by committing, by salvaging, as an empty group, or after the target is closed. Those
 * four endings clear the open flag before they end or abandon the transaction, so a repeated call
 * returns at once with status 0.
 */
#include "export/mark_group.h"

#include <algorithm>
#include <span>

#include "host/conversions.h"
#include "host/record_files.h"
#include "host/transactions.h"
#include "interchange/data_dictionary.h"
#include "interchange/export_writers.h"
#include "values/field_types.h"

namespace recouter {

namespace {
std::int32_t g_marksPerGroup = kMarksPerGroup;
}  // namespace

void SetMarksPerGroupForTesting(std::int32_t marks) { g_marksPerGroup = marks > 0 ? marks : kMarksPerGroup; }

// A logical field gets 1 and a 16 or 32 bit integer gets -1; a Dollar or Text field, for example,
// returns false. The switch has no default, so a compiler can warn when a value kind is added.
bool SetExportMark(std::uint8_t* record) {
  if (!interchange::HasExportMarkField()) return false;
  const values::FieldDescriptor& mark = interchange::ExportMarkField();
  const values::FieldKind* kind = values::KindOf(mark.type);
  if (kind == nullptr) return false;
  std::uint8_t* at = record + mark.offset;
  using enum values::ValueKind;
  switch (kind->value) {
    case kLogical: at[0] = 1; return true;
    case kInt16: host::PutInt16(at, -1); return true;
    case kInt32: host::PutInt32(at, -1); return true;
    case kDayNumber: case kTimeOfDay: case kByte: case kDollar: case kNumericAmount: case kAccount: case kText:
    case kRawSized: case kRaw: case kRawText: return false;
  }
  return false;
}

void BeginMarkGroup(MarkGroup& group, host::Status& status) {
  group.marked.clear();
  group.limit = g_marksPerGroup;
  group.recordsBefore = interchange::ExportRecordsWritten();
  group.began = std::chrono::steady_clock::now();
  group.checks = 0;
  host::HostBeginTransaction(status);
  // If the transaction did not start, the group stays closed and the ending functions do nothing.
  group.open = status == 0;
}

void NoteMark(MarkGroup& group, std::int32_t recordNumber) { group.marked.push_back(recordNumber); }

bool MarkGroupIsDue(MarkGroup& group) {
  if (static_cast<std::int32_t>(group.marked.size()) >= group.limit) return true;
  // The clock is looked at on calls 64, 128 and so on, and a group without marks does not fall due
  // by time.
  if ((++group.checks & 63) != 0 || group.marked.empty()) return false;
  return std::chrono::steady_clock::now() - group.began >= kMarkGroupTime;
}

void CommitMarkGroup(MarkGroup& group, host::Handle dataFile, bool& targetFailed, host::Status& status) {
  status = 0;
  targetFailed = false;
  if (!group.open) return;
  interchange::SyncExport(status);
  targetFailed = status != 0;
  if (status != 0) {
    // The salvage status is dropped so that the caller gets the sync failure that led here.
    host::Status ignored;
    SalvageMarkGroup(group, dataFile, ignored);
    return;
  }
  group.open = false;
  host::HostEndTransaction(status);
}

void SalvageMarkGroup(MarkGroup& group, host::Handle dataFile, host::Status& status) {
  status = 0;
  if (!group.open) return;
  group.open = false;
  host::HostAbandonTransaction();
  // With 100 records before the group, 130 now and 40 marks noted, the first 30 are kept. This
  // relies on the marks being noted in output order.
  std::int32_t kept = interchange::ExportRecordsWritten() - group.recordsBefore;
  kept = std::clamp<std::int32_t>(kept, 0, static_cast<std::int32_t>(group.marked.size()));
  if (kept == 0) return;
  host::HostBeginTransaction(status);
  if (status != 0) return;
  std::uint8_t record[interchange::kMaxDataRecordSize];
  std::span<std::uint8_t> buffer(record, sizeof record);
  for (std::int32_t i = 0; i < kept && status == 0; ++i) {
    std::int32_t number = group.marked[static_cast<std::size_t>(i)];
    host::HostReadRecord(dataFile, number, buffer, status);
    // The rollback undid the earlier marks, so the record is read afresh and marked again.
    if (status == 0 && SetExportMark(record)) host::HostRewriteRecord(dataFile, number, buffer, status);
  }
  if (status == 0) interchange::SyncExport(status);
  if (status == 0) {
    host::HostEndTransaction(status);
  } else {
    host::HostAbandonTransaction();
  }
}

void EndEmptyMarkGroup(MarkGroup& group, host::Status& status) {
  status = 0;
  if (!group.open) return;
  group.open = false;
  host::HostEndTransaction(status);
}

void EndMarkGroupAfterClose(MarkGroup& group, bool targetWhole, host::Status& status) {
  status = 0;
  if (!group.open) return;
  group.open = false;
  if (targetWhole) host::HostEndTransaction(status);
  else host::HostAbandonTransaction();
}

}  // namespace recouter
