/*
 * Puts the mark into a record image in memory and brackets the run's marks in one host
 * transaction. BeginMarkGroup opens it, NoteMark only collects record numbers, and either End
 * function closes it. Once open is false, a further End call returns status 0 without reaching the
 * host.
 */
#include "export/mark_group.h"

#include "host/conversions.h"
#include "host/record_files.h"
#include "host/transactions.h"
#include "interchange/data_dictionary.h"
#include "values/field_types.h"

namespace recouter {

bool SetExportMark(std::uint8_t* record) {
  if (!interchange::HasExportMarkField()) return false;
  const values::FieldDescriptor& mark = interchange::ExportMarkField();
  const values::FieldKind* kind = values::KindOf(mark.type);
  if (kind == nullptr) return false;
  std::uint8_t* at = record + mark.offset;
  using enum values::ValueKind;
  // A logical mark is the byte 1 and an integer mark is -1, so an Int16 field ends up as FF FF.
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
  host::HostBeginTransaction(status);
  group.open = status == 0;
}

void NoteMark(MarkGroup& group, std::int32_t recordNumber) { group.marked.push_back(recordNumber); }

void EndEmptyMarkGroup(MarkGroup& group, host::Status& status) {
  status = 0;
  if (!group.open) return;
  group.open = false;
  host::HostEndTransaction(status);
}

void EndMarkGroupAfterClose(MarkGroup& group, bool targetWhole, host::Status& status) {
  status = 0;
  if (!group.open) return;
  // Cleared before the host call, so a commit that fails is reported through status but not tried
  // again.
  group.open = false;
  if (targetWhole) host::HostEndTransaction(status);
  else host::HostAbandonTransaction();
}

}  // namespace recouter
