/*
 * Lists the settings window's pages, each with its ID, caption and factory, in the order the
 * window adds its tabs and list rows. Every entry shown has a factory. A compile-time check ties
 * each entry's position to its ConfigPageId, which lets configPageEntry and the window index the
 * array by the enum value.
 */
#include "gui/config/config_page_table.h"

#include "gui/config/batch_page.h"
#include "gui/config/clerk_page.h"
#include "gui/config/code_table_page.h"
#include "gui/config/environment_page.h"
#include "gui/config/funckey_page.h"
#include "gui/config/general_page.h"
#include "gui/config/import_page.h"
#include "gui/config/keys_page.h"
#include "gui/config/logo_page.h"
#include "gui/config/market_page.h"
#include "gui/config/media_page.h"
#include "gui/config/param_file_page.h"
#include "gui/config/promotion_config_page.h"
#include "gui/config/scales_page.h"
#include "gui/config/texts_page.h"
#include "gui/config/udf_barcode_page.h"

namespace steelyard::gui {

using mainconsts::Id;

// Pages are added here as they are built; keep the order of pctrl_Main.
constexpr std::array<ConfigPageEntry, kConfigPageCount> kConfigPages = {{
    ConfigPageEntry{ConfigPageId::General, Id::str_config_page_general, createGeneralPage},
    ConfigPageEntry{ConfigPageId::Scales, Id::str_config_page_scales, createScalesPage},
    ConfigPageEntry{ConfigPageId::Texts, Id::str_config_page_texts, createTextsPage},
    ConfigPageEntry{ConfigPageId::PluKeys, Id::str_config_page_plukeys, createKeysPage},
    ConfigPageEntry{ConfigPageId::FuncKeys, Id::str_config_page_funckeys, createFuncKeyPage},
    ConfigPageEntry{ConfigPageId::Environment, Id::str_config_page_environment, createEnvironmentPage},
    ConfigPageEntry{ConfigPageId::Market, Id::str_config_page_market, createMarketPage},
    ConfigPageEntry{ConfigPageId::Import, Id::str_config_page_import, createImportPage},
    ConfigPageEntry{ConfigPageId::Origins, Id::str_config_page_origins, createOriginPage},
    ConfigPageEntry{ConfigPageId::Brands, Id::str_config_page_brands, createBrandPage},
    ConfigPageEntry{ConfigPageId::Promotions, Id::str_config_page_promotions, createPromotionPage},
    ConfigPageEntry{ConfigPageId::Spec, Id::str_config_page_spec, createParamFilePage},
    ConfigPageEntry{ConfigPageId::UdfBarcodes, Id::str_config_page_udfbarcodes, createUdfBarcodePage},
    ConfigPageEntry{ConfigPageId::Media, Id::str_config_page_media, createMediaPage},
    ConfigPageEntry{ConfigPageId::Logo, Id::str_config_page_logo, createLogoPage},
    ConfigPageEntry{ConfigPageId::Clerks, Id::str_config_page_clerks, createClerkPage},
    ConfigPageEntry{ConfigPageId::Batch, Id::str_config_page_batch, createBatchPage},
}};

namespace {
// Checks every index and stops at the first mismatch: with Origins and Brands swapped, index 8
// holds Brands (value 9) and the result is false.
constexpr bool inPageOrder() {
  for (int i = 0; i < kConfigPageCount; ++i)
    if (kConfigPages[static_cast<std::size_t>(i)].page != static_cast<ConfigPageId>(i)) return false;
  return true;
}
// Fails the build instead of opening a wrong page; a dropped entry fails too, because the array
// fills the last slot with a zeroed entry whose page is General.
static_assert(inPageOrder(), "kConfigPages must follow ConfigPageId");
}  // namespace

}  // namespace steelyard::gui
