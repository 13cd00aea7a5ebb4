#include "gui/config/config_page_table.h"

#include "gui/config/batch_page.h"
#include "gui/config/general_page.h"
#include "gui/config/import_page.h"
#include "gui/config/keys_page.h"
#include "gui/config/scales_page.h"
#include "gui/config/texts_page.h"

namespace steelyard::gui {

using mainconsts::Id;

// Pages are added here as they are built; keep the order of pctrl_Main.
const std::array<ConfigPageEntry, kConfigPageCount> kConfigPages = {{
    ConfigPageEntry{Id::str_config_page_general, createGeneralPage},
    ConfigPageEntry{Id::str_config_page_scales, createScalesPage},
    ConfigPageEntry{Id::str_config_page_texts, createTextsPage},
    ConfigPageEntry{Id::str_config_page_plukeys, createKeysPage},
    ConfigPageEntry{Id::str_config_page_funckeys, nullptr},
    ConfigPageEntry{Id::str_config_page_environment, nullptr},
    ConfigPageEntry{Id::str_config_page_market, nullptr},
    ConfigPageEntry{Id::str_config_page_import, createImportPage},
    ConfigPageEntry{Id::str_config_page_origins, nullptr},
    ConfigPageEntry{Id::str_config_page_brands, nullptr},
    ConfigPageEntry{Id::str_config_page_promotions, nullptr},
    ConfigPageEntry{Id::str_config_page_spec, nullptr},
    ConfigPageEntry{Id::str_config_page_udfbarcodes, nullptr},
    ConfigPageEntry{Id::str_config_page_media, nullptr},
    ConfigPageEntry{Id::str_config_page_logo, nullptr},
    ConfigPageEntry{Id::str_config_page_clerks, nullptr},
    ConfigPageEntry{Id::str_config_page_batch, createBatchPage},
}};

}  // namespace steelyard::gui
