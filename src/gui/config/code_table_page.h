#pragma once
// The pages "产地档" (origins, XBAS_ADDR) and "品牌档" (brands, XBAS_BAND):
// one grid (记录号, code, name) and the buttons 增加, 删除, 下传 and 导入.
// A row is written when the cursor leaves it or the page is stored, each
// post and delete in its own transaction; a refused one is rolled back and
// shown, and the row stays as typed. 下传 sends the table to the scales
// chosen in the selection dialog through the station; 导入 replaces the
// table from a text file (exchange/code_table_import.h).
#include <QString>
#include <memory>

#include "core/content/table_files.h"
#include "core/i18n/mainconsts.h"
#include "core/jobs/job_class.h"
#include "gui/config/config_page.h"

class QTableView;

namespace steelyard::gui {

class TextRowModel;

// What tells the two pages apart.
struct CodeTableKind {
  const content::TableFileLayout& layout;
  mainconsts::Id recNoHeading, codeHeading, nameHeading;
  jobs::JobClass download;
  const char* suffix;  // of the control names: "ADDR" -> grid_ADDR, btn_AppendADDR
};

class CodeTablePage : public ConfigPage {
 public:
  CodeTablePage(ConfigContext& context, const CodeTableKind& kind, QWidget* parent);

  void loadPage() override;
  // Posts the row being edited.
  void storePage() override;

  void append();
  void deleteCurrent();
  void download();
  // Replaces the table from the file, then reads the grid again.
  void importFile(const QString& fileName);

  QTableView* grid() const { return grid_; }
  TextRowModel* model() const { return model_; }

 private:
  void run(const std::function<void()>& action);

  CodeTableKind kind_;
  TextRowModel* model_;
  QTableView* grid_;
};

std::unique_ptr<ConfigPage> createOriginPage(ConfigContext& context, QWidget* parent);
std::unique_ptr<ConfigPage> createBrandPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
