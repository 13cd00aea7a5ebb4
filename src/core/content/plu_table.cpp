#include "core/content/plu_table.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <string_view>

#include "core/content/plu_audit.h"
#include "core/link/codec.h"
#include "core/store/audit_trail.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content {

namespace {

using R = PluRecord;

struct Column {
  std::string_view name;
  std::int64_t R::*number = nullptr;
  std::string R::*text = nullptr;
  link::Amount R::*amount = nullptr;
};

// Every column of XBAS_PLU_MAIN.
constexpr Column kColumns[] = {
    {"PLUNO", &R::PLUNO},
    {"ITEMCODE", nullptr, &R::ITEMCODE},
    {"BLCNO", nullptr, &R::BLCNO},
    {"GRPNO", &R::GRPNO},
    {"TXNO", &R::TXNO},
    {"F1F2", nullptr, &R::F1F2},
    {"STATUS", &R::STATUS},
    {"SLPRC", nullptr, nullptr, &R::SLPRC},
    {"MAXSLPRC", nullptr, nullptr, &R::MAXSLPRC},
    {"CSPRC", nullptr, nullptr, &R::CSPRC},
    {"VIPPRC", nullptr, nullptr, &R::VIPPRC},
    {"WTUNIT", &R::WTUNIT},
    {"LFMT", &R::LFMT},
    {"BCDFMT", &R::BCDFMT},
    {"BCDTYP", &R::BCDTYP},
    {"TARE", &R::TARE},
    {"QTY", &R::QTY},
    {"VDAY", &R::VDAY},
    {"SDAY", &R::SDAY},
    {"STIM", &R::STIM},
    {"PDAY", &R::PDAY},
    {"PTIM", &R::PTIM},
    {"TRACESOURCE", &R::TRACESOURCE},
    {"TRCGRP", &R::TRCGRP},
    {"PLUNAME", nullptr, &R::PLUNAME},
    {"INGRE", nullptr, &R::INGRE},
    {"DSC", nullptr, &R::DSC},
    {"ADDR", nullptr, &R::ADDR},
    {"RVER", &R::RVER},
    {"TAGNO", &R::TAGNO},
    {"PLUFONT", &R::PLUFONT},
    {"INGREFONT", &R::INGREFONT},
    {"DSCFONT", &R::DSCFONT},
    {"NQTY", nullptr, &R::NQTY},
    {"CONTENT", nullptr, &R::CONTENT},
    {"MARK", &R::MARK},
};

const std::string& insertSql() {
  static const std::string sql = [] {
    std::string names, marks;
    for (const Column& c : kColumns) {
      names += (names.empty() ? "" : ", ") + std::string(c.name);
      marks += marks.empty() ? "?" : ", ?";
    }
    return "insert into XBAS_PLU_MAIN(" + names + ") values(" + marks + ")";
  }();
  return sql;
}

}  // namespace

link::Amount amountOfColumn(const SQLite::Column& col) {
  if (col.isNull()) return {};
  const char* text = col.getText();
  const auto amount = link::Amount::parse(text);
  if (!amount) link::raiseConvertError(text);
  return *amount;
}

PluColumns::PluColumns(const SQLite::Statement& query) {
  const int count = query.getColumnCount();
  index_.assign(std::size(kColumns), -1);
  for (int i = 0; i < count; ++i) {
    const std::string_view name = query.getColumnName(i);
    for (std::size_t k = 0; k < std::size(kColumns); ++k)
      if (kColumns[k].name == name && index_[k] < 0) index_[k] = i;
  }
}

void PluColumns::read(const SQLite::Statement& query, PluRecord& plu) const {
  for (std::size_t k = 0; k < std::size(kColumns); ++k) {
    const Column& c = kColumns[k];
    if (index_[k] < 0) continue;
    const SQLite::Column col = query.getColumn(index_[k]);
    if (c.number)
      plu.*c.number = col.isNull() ? 0 : col.getInt64();
    else if (c.text)
      (plu.*c.text).assign(col.getText(), static_cast<std::size_t>(col.getBytes()));
    else
      plu.*c.amount = amountOfColumn(col);
  }
}

std::vector<std::string> pluBarcodes(store::Connection& c, std::int64_t pluNo) {
  auto& q = c.statement("select BCD from XBAS_PLU_BCD where PLUNO = ? order by BCD");
  q.bind(1, pluNo);
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  q.reset();
  return out;
}

std::optional<PluRecord> findPlu(store::Connection& c, std::int64_t pluNo) {
  auto& q = c.statement("select * from XBAS_PLU_MAIN where PLUNO = ?");
  q.bind(1, pluNo);
  if (!q.executeStep()) return std::nullopt;
  PluRecord plu;
  PluColumns(q).read(q, plu);
  q.reset();
  plu.barcodes = pluBarcodes(c, pluNo);
  return plu;
}

std::vector<PluRecord> listPlus(store::Connection& c) {
  auto& q = c.statement("select * from XBAS_PLU_MAIN order by PLUNO");
  std::vector<PluRecord> out;
  const PluColumns columns(q);
  while (q.executeStep()) columns.read(q, out.emplace_back());
  return out;
}

bool pluExists(store::Connection& c, std::int64_t pluNo) {
  auto& q = c.statement("select 1 from XBAS_PLU_MAIN where PLUNO = ?");
  q.bind(1, pluNo);
  const bool found = q.executeStep();
  q.reset();
  return found;
}

std::int64_t pluCount(store::Connection& c) {
  auto& q = c.statement("select count(*) from XBAS_PLU_MAIN");
  q.executeStep();
  const std::int64_t count = q.getColumn(0).getInt64();
  q.reset();
  return count;
}

void replacePlu(store::Connection& c, const PluRecord& plu) {
  auto& del = c.statement("delete from XBAS_PLU_MAIN where PLUNO = ?");
  del.bind(1, plu.PLUNO);
  del.exec();
  auto& ins = c.statement(insertSql());
  int i = 1;
  for (const Column& col : kColumns) {
    if (col.number)
      ins.bind(i++, plu.*col.number);
    else if (col.text)
      ins.bindNoCopy(i++, plu.*col.text);
    else
      ins.bind(i++, (plu.*col.amount).toString());
  }
  ins.exec();
  auto& delBcd = c.statement("delete from XBAS_PLU_BCD where PLUNO = ?");
  delBcd.bind(1, plu.PLUNO);
  delBcd.exec();
  auto& insBcd = c.statement("insert into XBAS_PLU_BCD(PLUNO, BCD) values(?, ?)");
  for (const std::string& bcd : plu.barcodes) {
    insBcd.bind(1, plu.PLUNO);
    insBcd.bindNoCopy(2, bcd);
    insBcd.exec();
    insBcd.reset();
  }
}

bool deletePlu(store::Connection& c, std::int64_t pluNo) {
  store::TransactionGuard tx(c);
  if (!pluExists(c, pluNo)) return false;
  for (const char* sql :
       {"delete from XBAS_PLU_BCD where PLUNO = ?", "delete from XBAS_TRACECODE where PLUNO = ?",
        "delete from XBAS_PLU_GRAPH where PLUNO = ?", "delete from XBAS_PLU_MAIN where PLUNO = ?"}) {
    auto& q = c.statement(sql);
    q.bind(1, pluNo);
    q.exec();
  }
  recordPluDelete(c, pluNo);
  tx.commit();
  return true;
}

void deleteAllPlus(store::Connection& c) {
  store::TransactionGuard tx(c);
  const std::int64_t count = pluCount(c);
  for (const char* sql :
       {"delete from XBAS_PLU_MAIN", "delete from XBAS_PLU_GRAPH", "delete from XBAS_PLU_BCD"})
    c.statement(sql).exec();
  const std::string detail = std::to_string(count) + " PLUs";
  store::recordAudit(
      c, {.kind = store::AuditKind::Plu, .subject = "*", .action = "delete all", .detail = detail});
  tx.commit();
}

void selectPlusForDownload(store::Connection& c, const std::vector<std::int64_t>& pluNos) {
  store::TransactionGuard tx(c);
  c.exec("delete from XBAS_PLU_SELECT");
  auto& ins = c.statement("insert or ignore into XBAS_PLU_SELECT(PLUNO) values(?)");
  for (std::int64_t no : pluNos) {
    ins.bind(1, no);
    ins.exec();
    ins.reset();
  }
  tx.commit();
}

}  // namespace steelyard::content
