/*
 * Builds the detail texts of PLU audit rows and records them. describePluChange walks a table of
 * member pointers, compares each field of the old and new record and appends "NAME: old -> new"
 * for each difference, with the barcodes as one field. recordPluChange and recordPluDelete write
 * one row per PLU. PluBatchAudit gathers, over many writes, the values lines, the PLU numbers and
 * the version range, then records them as a single row.
 */
#include "core/content/plu_audit.h"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

namespace steelyard::content {
namespace {

using Field = std::variant<std::int64_t PluRecord::*, std::string PluRecord::*, link::Amount PluRecord::*>;

// Pairs a column name with the PluRecord member it reads. The variant's alternative decides how
// the value prints.
struct NamedField {
  std::string_view name;
  Field member;
};

// PLUNO and RVER are left out: the row carries both in its own columns.
const auto kFields = std::to_array<NamedField>({
    {"ITEMCODE", &PluRecord::ITEMCODE},
    {"BLCNO", &PluRecord::BLCNO},
    {"GRPNO", &PluRecord::GRPNO},
    {"TXNO", &PluRecord::TXNO},
    {"F1F2", &PluRecord::F1F2},
    {"STATUS", &PluRecord::STATUS},
    {"MARK", &PluRecord::MARK},
    {"WTUNIT", &PluRecord::WTUNIT},
    {"SLPRC", &PluRecord::SLPRC},
    {"MAXSLPRC", &PluRecord::MAXSLPRC},
    {"CSPRC", &PluRecord::CSPRC},
    {"VIPPRC", &PluRecord::VIPPRC},
    {"LFMT", &PluRecord::LFMT},
    {"BCDFMT", &PluRecord::BCDFMT},
    {"BCDTYP", &PluRecord::BCDTYP},
    {"TAGNO", &PluRecord::TAGNO},
    {"TARE", &PluRecord::TARE},
    {"QTY", &PluRecord::QTY},
    {"NQTY", &PluRecord::NQTY},
    {"VDAY", &PluRecord::VDAY},
    {"SDAY", &PluRecord::SDAY},
    {"STIM", &PluRecord::STIM},
    {"PDAY", &PluRecord::PDAY},
    {"PTIM", &PluRecord::PTIM},
    {"ADDR", &PluRecord::ADDR},
    {"PLUNAME", &PluRecord::PLUNAME},
    {"PLUFONT", &PluRecord::PLUFONT},
    {"INGRE", &PluRecord::INGRE},
    {"INGREFONT", &PluRecord::INGREFONT},
    {"DSC", &PluRecord::DSC},
    {"DSCFONT", &PluRecord::DSCFONT},
    {"CONTENT", &PluRecord::CONTENT},
    {"TRACESOURCE", &PluRecord::TRACESOURCE},
    {"TRCGRP", &PluRecord::TRCGRP},
});

template <typename T>
void appendValue(std::string& out, const T& value) {
  // Amounts print through toString; every other type uses fmt's default format.
  if constexpr (std::is_same_v<T, link::Amount>)
    out += value.toString();
  else
    fmt::format_to(std::back_inserter(out), "{}", value);
}

void appendBarcodes(std::string& out, const std::vector<std::string>& barcodes) {
  for (size_t i = 0; i < barcodes.size(); ++i) {
    // A comma goes between entries only, so an empty list appends nothing.
    if (i) out += ',';
    out += barcodes[i];
  }
}

}  // namespace

std::string_view pluChangeName(PluChange change) {
  static constexpr std::array<std::string_view, 8> names = {"add",     "edit",      "delete", "import",
                                                            "receive", "scheduled", "pull",   "put"};
  // The enum's value is the array index, so these names must stay in the order of PluChange's
  // eight members.
  return names[static_cast<size_t>(change)];
}

void describePluChange(const PluRecord* before, const PluRecord& after, std::string& out) {
  // Without a before record, the new one is compared with a default PluRecord. Only fields that
  // differ from the default are listed, and they get no arrow.
  static const PluRecord blank{};
  const PluRecord& old = before ? *before : blank;
  auto separate = [&] {
    // The separator also follows any text already in out, because the function appends to what the
    // caller passed.
    if (!out.empty()) out += "; ";
  };
  for (const NamedField& field : kFields) {
    std::visit(
        [&](auto member) {
          if (old.*member == after.*member) return;
          separate();
          out += field.name;
          out += ": ";
          if (before) {
            appendValue(out, old.*member);
            out += " -> ";
          }
          appendValue(out, after.*member);
        },
        field.member);
  }
  if (old.barcodes != after.barcodes) {
    separate();
    out += "BCD: ";
    if (before) {
      appendBarcodes(out, old.barcodes);
      out += " -> ";
    }
    appendBarcodes(out, after.barcodes);
  }
}

namespace {

void record(store::Connection& c, PluChange change, const PluRecord& after, const std::string& detail) {
  // thread_local keeps the buffer's capacity between calls on one thread. Clearing it is needed
  // because it still holds the previous row's subject.
  thread_local std::string subject;
  subject.clear();
  fmt::format_to(std::back_inserter(subject), "{}", after.PLUNO);
  store::recordAudit(c, {.kind = store::AuditKind::Plu,
                         .subject = subject,
                         .action = pluChangeName(change),
                         .detail = detail,
                         .pluNo = after.PLUNO,
                         .rverTo = after.RVER});
}

}  // namespace

void recordPluChange(store::Connection& c, PluChange change, const PluRecord* before, const PluRecord& after,
                     std::string_view note) {
  thread_local std::string detail;
  detail.clear();
  describePluChange(before, after, detail);
  // A detail "SLPRC: 1.5000 -> 2.0000" and note "n" give "SLPRC: 1.5000 -> 2.0000; n". An empty
  // detail gives just the note.
  if (!note.empty()) {
    if (!detail.empty()) detail += "; ";
    detail += note;
  }
  record(c, change, after, detail);
}

void PluBatchAudit::note(const PluRecord& written, const PluRecord* before) {
  line_.clear();
  // When audit recording is off, no line is built. The PLU and its version are still added below,
  // and count_ still grows.
  if (store::auditRecording()) describePluChange(before, written, line_);
  if (!line_.empty()) {
    fmt::format_to(std::back_inserter(values_), "{}\t", written.PLUNO);
    // A typed text may hold a line break; the line must not.
    for (char& ch : line_)
      if (ch == '\n' || ch == '\r') ch = ' ';
    values_ += line_;
    values_ += '\n';
  }
  // A received row has no version of its own (RVER 0).
  std::optional<std::int64_t> rver;
  if (written.RVER > 0) {
    rver = written.RVER;
    // Versions 12, 15 and 13 noted in turn leave first_ at 12 and last_ at 15.
    first_ = std::min(first_.value_or(written.RVER), written.RVER);
    last_ = std::max(last_.value_or(written.RVER), written.RVER);
  }
  plus_.add(written.PLUNO, rver);
  ++count_;
}

void PluBatchAudit::record(store::Connection& c, PluChange change, std::string_view subject,
                           std::string_view detail) const {
  store::recordAuditOfPlus(c,
                           {.kind = store::AuditKind::Plu,
                            .subject = subject,
                            .action = pluChangeName(change),
                            .detail = detail,
                            .rverFrom = first_ ? std::optional<std::int64_t>(*first_ - 1) : std::nullopt,
                            .rverTo = last_},
                           plus_, values_);
}

void recordPluDelete(store::Connection& c, std::int64_t pluNo) {
  // A delete row carries no detail, only the PLU number as subject and link.
  const std::string subject = std::to_string(pluNo);
  store::recordAudit(c, {.kind = store::AuditKind::Plu,
                         .subject = subject,
                         .action = pluChangeName(PluChange::Delete),
                         .pluNo = pluNo});
}

}  // namespace steelyard::content
