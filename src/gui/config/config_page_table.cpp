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
const std::array<ConfigPageEntry, kConfigPageCount> kConfigPages = {{
    ConfigPageEntry{Id::str_config_page_general, createGeneralPage},
    ConfigPageEntry{Id::str_config_page_scales, createScalesPage},
    ConfigPageEntry{Id::str_config_page_texts, createTextsPage},
    ConfigPageEntry{Id::str_config_page_plukeys, createKeysPage},
    ConfigPageEntry{Id::str_config_page_funckeys, createFuncKeyPage},
    ConfigPageEntry{Id::str_config_page_environment, createEnvironmentPage},
    ConfigPageEntry{Id::str_config_page_market, createMarketPage},
    ConfigPageEntry{Id::str_config_page_import, createImportPage},
    ConfigPageEntry{Id::str_config_page_origins, createOriginPage},
    ConfigPageEntry{Id::str_config_page_brands, createBrandPage},
    ConfigPageEntry{Id::str_config_page_promotions, createPromotionPage},
    ConfigPageEntry{Id::str_config_page_spec, createParamFilePage},
    ConfigPageEntry{Id::str_config_page_udfbarcodes, createUdfBarcodePage},
    ConfigPageEntry{Id::str_config_page_media, createMediaPage},
    ConfigPageEntry{Id::str_config_page_logo, createLogoPage},
    ConfigPageEntry{Id::str_config_page_clerks, createClerkPage},
    ConfigPageEntry{Id::str_config_page_batch, createBatchPage},
}};

}  // namespace steelyard::gui
