/*
 * Builds the property tables that name and bind the fields of a barcode data block and of a
 * barcode layout, each one once on its first call. The layout's table nests the block's table as a
 * collection capped at limits::UdfBlocks.max.
 */
#include "core/store/ean_parser.h"

#include "core/store/field_limits.h"

namespace steelyard::store {

const PropertyTable<TEANDataBlockItem>& TEANDataBlockItem::properties() {
  static const PropertyTable<TEANDataBlockItem> table = [] {
    using B = TEANDataBlockItem;
    PropertyTable<B> t;
    t.enumeration("EANDataSource", &B::EANDataSource, kEANDataSourceNames)
        .integer("SourceCount", &B::SourceCount)
        .integer("ShiftMode", &B::ShiftMode);
    return t;
  }();
  return table;
}

const PropertyTable<TEANParser>& TEANParser::properties() {
  static const PropertyTable<TEANParser> table = [] {
    using P = TEANParser;
    PropertyTable<P> t;
    // HasF1 and HasF2 go through the accessors, so setting HasF1 true also sets HasF2. Their
    // defaults match the private initializers.
    t.boolean(
         "HasF1", [](const P& p) { return p.HasF1(); }, [](P& p, bool v) { p.SetHasF1(v); }, false)
        .boolean(
            "HasF2", [](const P& p) { return p.HasF2(); }, [](P& p, bool v) { p.SetHasF2(v); }, true)
        .integer("ItemCodeCount", &P::ItemCodeCount, 0)
        .boolean("HasCRC", &P::HasCRC, true)
        .collection("BlockItems", &P::BlockItems, TEANDataBlockItem::properties(), limits::UdfBlocks.max,
                    &limits::UdfBlocks);
    return t;
  }();
  return table;
}

}  // namespace steelyard::store
