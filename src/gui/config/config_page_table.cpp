#include "gui/config/config_page_table.h"

#include "gui/config/code_table_page.h"
#include "gui/config/promotion_config_page.h"

namespace steelyard::gui {

using mainconsts::Id;

// Pages are added here as they are built; keep the order of pctrl_Main.
const std::array<ConfigPageEntry, kConfigPageCount> kConfigPages = {{
    ConfigPageEntry{Id::str_config_page_general, nullptr},
    ConfigPageEntry{Id::str_config_page_scales, nullptr},
    ConfigPageEntry{Id::str_config_page_texts, nullptr},
    ConfigPageEntry{Id::str_config_page_plukeys, nullptr},
    ConfigPageEntry{Id::str_config_page_funckeys, nullptr},
    ConfigPageEntry{Id::str_config_page_environment, nullptr},
    ConfigPageEntry{Id::str_config_page_market, nullptr},
    ConfigPageEntry{Id::str_config_page_import, nullptr},
    ConfigPageEntry{Id::str_config_page_origins, &createOriginPage},
    ConfigPageEntry{Id::str_config_page_brands, &createBrandPage},
    ConfigPageEntry{Id::str_config_page_promotions, &createPromotionPage},
    ConfigPageEntry{Id::str_config_page_spec, nullptr},
    ConfigPageEntry{Id::str_config_page_udfbarcodes, nullptr},
    ConfigPageEntry{Id::str_config_page_media, nullptr},
    ConfigPageEntry{Id::str_config_page_logo, nullptr},
    ConfigPageEntry{Id::str_config_page_clerks, nullptr},
    ConfigPageEntry{Id::str_config_page_batch, nullptr},
}};

}  // namespace steelyard::gui
