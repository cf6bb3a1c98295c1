// placeOrder: 119 fields for an order without optional blocks. Fields this
// client never sets are written at their defaults, exactly as TWS expects them.

#include "core/ibkr/tws/contract_fields.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/outgoing.h"

namespace tavrik::tws {
namespace {

// Orders whose layout would need a block this encoder does not write.
std::optional<std::string> unsupported(const Contract& c, const Order& o) {
    if (c.sec_type == "BAG") return "combo (BAG) orders are not supported";
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH" || o.order_type == "PEG BEST" ||
        o.order_type == "PEG MID") {
        return "order type " + o.order_type + " is not supported";
    }
    if (c.exchange == "IBKRATS") return "orders routed to IBKRATS are not supported";
    if (!o.total_quantity.is_set()) return "the order has no quantity";
    return std::nullopt;
}

}  // namespace

Result<std::string> encode_place_order(std::int32_t order_id, const Contract& c, const Order& o) {
    if (auto why = unsupported(c, o)) return Error{ErrorCode::InvalidArgument, *why};
    FieldWriter w;
    w.int32(msg_out::kPlaceOrder).int32(order_id);

    // Contract (#2-#15).
    write_contract(w, c);
    w.text(c.sec_id_type, "secIdType")
        .text(c.sec_id, "secId");

    // Main order fields (#16-#34).
    w.text(o.action, "action")
        .decimal(o.total_quantity)
        .text(o.order_type, "orderType")
        .optional_number(o.lmt_price, "lmtPrice")
        .optional_number(o.aux_price, "auxPrice")
        .text(o.tif, "tif")
        .text(o.oca_group, "ocaGroup")
        .text(o.account, "account")
        .empty()     // openClose
        .raw("0")    // origin: customer
        .text(o.order_ref, "orderRef")
        .boolean(o.transmit)
        .int32(o.parent_id)
        .boolean(false)  // blockOrder
        .boolean(false)  // sweepToFill
        .raw("0")        // displaySize
        .int32(o.trigger_method)
        .boolean(o.outside_rth)
        .boolean(o.hidden);

    // #35-#63.
    w.empty()   // sharesAllocation
        .raw("0")  // discretionaryAmt
        .text(o.good_after_time, "goodAfterTime")
        .text(o.good_till_date, "goodTillDate")
        .empty()   // faGroup
        .empty()   // faMethod
        .empty()   // faPercentage
        .empty()   // modelCode
        .raw("0")  // shortSaleSlot
        .empty()   // designatedLocation
        .raw("-1") // exemptCode
        .int32(o.oca_type)
        .empty()   // rule80A
        .empty()   // settlingFirm
        .boolean(false)  // allOrNone
        .empty()   // minQty
        .empty()   // percentOffset
        .boolean(false)  // eTradeOnly
        .boolean(false)  // firmQuoteOnly
        .empty()   // nbboPriceCap
        .raw("0")  // auctionStrategy
        .empty()   // startingPrice
        .empty()   // stockRefPrice
        .empty()   // delta
        .empty()   // stockRangeLower
        .empty()   // stockRangeUpper
        .boolean(false)  // overridePercentageConstraints
        .empty()   // volatility
        .empty();  // volatilityType

    // #64-#90: no delta-neutral, scale, hedge, algo, condition blocks.
    w.empty()   // deltaNeutralOrderType
        .empty()   // deltaNeutralAuxPrice
        .boolean(false)  // continuousUpdate
        .empty()   // referencePriceType
        .optional_number(o.trail_stop_price, "trailStopPrice")
        .optional_number(o.trailing_percent, "trailingPercent")
        .empty()   // scaleInitLevelSize
        .empty()   // scaleSubsLevelSize
        .empty()   // scalePriceIncrement
        .empty()   // scaleTable
        .empty()   // activeStartTime
        .empty()   // activeStopTime
        .empty()   // hedgeType
        .boolean(false)  // optOutSmartRouting
        .empty()   // clearingAccount
        .empty()   // clearingIntent
        .boolean(false)  // notHeld
        .boolean(false)  // deltaNeutralContractPresent
        .empty()   // algoStrategy
        .empty()   // algoId
        .boolean(o.what_if)
        .empty()   // orderMiscOptions
        .boolean(false)  // solicited
        .boolean(false)  // randomizeSize
        .boolean(false)  // randomizePrice
        .raw("0")  // conditionsCount
        .empty();  // adjustedOrderType

    // #91-#118.
    // The adjustable-stop fields stay unset: a plain stop or trail never changes type.
    w.raw(kUnsetDoubleText);  // triggerPrice
    if (o.lmt_price_offset) {
        w.optional_number(o.lmt_price_offset, "lmtPriceOffset");
    } else {
        w.raw(kUnsetDoubleText);
    }
    for (int i = 0; i < 3; ++i) w.raw(kUnsetDoubleText);  // adjustedStopPrice .. adjustedTrailingAmount
    w.raw("0")     // adjustableTrailingUnit
        .empty()   // extOperator
        .empty()   // softDollarTier.name
        .empty()   // softDollarTier.value
        .empty()   // cashQty
        .empty()   // mifid2DecisionMaker
        .empty()   // mifid2DecisionAlgo
        .empty()   // mifid2ExecutionTrader
        .empty()   // mifid2ExecutionAlgo
        .boolean(false)  // dontUseAutoPriceForHedge
        .boolean(false)  // isOmsContainer
        .boolean(false)  // discretionaryUpToLimitPrice
        .empty()   // usePriceMgmtAlgo
        .empty()   // duration
        .empty()   // postToAts
        .boolean(false)  // autoCancelParent
        .empty()   // advancedErrorOverride
        .empty()   // manualOrderTime
        .empty()   // customerAccount
        .boolean(false)  // professionalCustomer
        .boolean(o.include_overnight)
        .raw(kUnsetIntText)  // manualOrderIndicator
        .boolean(false);     // imbalanceOnly
    return std::move(w).finish();
}

}  // namespace tavrik::tws
