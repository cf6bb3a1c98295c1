// Decoders of the order messages: openOrder, orderStatus, execDetails and
// commissionReport. openOrder is long and has data-dependent blocks; every
// field is consumed in wire order, and the ones a terminal has no use for are
// skipped without being parsed.

#include "core/ibkr/tws/contract_fields.h"
#include "core/ibkr/tws/incoming.h"

namespace tavrik::tws {
namespace {

// A repeat count read from the wire, checked against what the message can
// still hold so that a corrupt count fails cleanly instead of looping long.
std::size_t block_count(FieldReader& r, const char* name, std::size_t fields_each) {
    std::int32_t count = r.int32(name);
    // Each failure answers 0, so the caller skips no repeated fields and the error already
    // recorded in the reader rejects the message.
    if (!r.ok()) return 0;
    // Must come before the cast below, which would turn a negative count into a huge one.
    if (count < 0) {
        r.fail(name, "negative count " + std::to_string(count));
        return 0;
    }
    // The count itself is already consumed, so fields_left covers what follows it. A count of 3
    // with 8 fields each needs 24 fields and fails when 20 are left. Blocks may be followed by
    // other fields, so having more left than needed is fine.
    if (count > 0 && static_cast<std::size_t>(count) * fields_each > r.fields_left()) {
        r.fail(name, "count " + std::to_string(count) + " exceeds the fields left in the message");
        return 0;
    }
    return static_cast<std::size_t>(count);
}

// One order condition: its type, then that type's fields.
void skip_condition(FieldReader& r) {
    std::int32_t type = r.int32("conditionType");
    // The numbers below leave out the type, which has just been read: a time condition takes 4
    // fields in the message, its type and 3 more.
    std::size_t fields = 0;
    switch (type) {
        case 1: fields = 6; break;  // price
        case 3: fields = 3; break;  // time
        case 4: fields = 3; break;  // margin
        case 5: fields = 4; break;  // execution
        case 6: fields = 5; break;  // volume
        case 7: fields = 5; break;  // percent change
        default:
            // A type without a known length cannot be stepped over, as the start of the next field
            // group would be lost, so the message fails. If the type itself did not read, that
            // earlier error is left as it is.
            if (r.ok()) r.fail("conditionType", "unknown condition type " + std::to_string(type));
            return;
    }
    r.skip("condition", fields);
}

}  // namespace

// Fields have no tags in the message; their position alone gives them meaning. Adding, dropping or
// moving one read or skip shifts everything behind it, often without an error, because a
// neighbouring field may parse just as well. The result is only meaningful if the reader is still
// ok afterwards, which decode_message checks.
OpenOrder decode_open_order(FieldReader& r) {
    OpenOrder out;
    Contract& c = out.contract;
    Order& o = out.order;
    OrderState& s = out.state;

    out.order_id = r.int32("orderId");
    // The message gives the id once, ahead of the contract; it is copied so that the Order also
    // carries it when used on its own.
    o.order_id = out.order_id;
    read_contract(r, c);

    o.action = r.text("action");
    o.total_quantity = r.decimal("totalQuantity");
    o.order_type = r.text("orderType");
    o.lmt_price = r.optional_number("lmtPrice");
    o.aux_price = r.optional_number("auxPrice");
    o.tif = r.text("tif");
    o.oca_group = r.text("ocaGroup");
    o.account = r.text("account");
    r.skip("openClose");
    r.skip("origin");
    o.order_ref = r.text("orderRef");
    o.client_id = r.int32("clientId");
    o.perm_id = r.int64("permId");
    o.outside_rth = r.boolean("outsideRth");
    o.hidden = r.boolean("hidden");
    r.skip("discretionaryAmt");
    o.good_after_time = r.text("goodAfterTime");
    r.skip("sharesAllocation");
    r.skip("faGroup/faMethod/faPercentage", 3);
    r.skip("modelCode");
    o.good_till_date = r.text("goodTillDate");
    r.skip("rule80A");
    r.skip("percentOffset");
    r.skip("settlingFirm");
    r.skip("shortSaleSlot");
    r.skip("designatedLocation");
    r.skip("exemptCode");
    r.skip("auctionStrategy");
    r.skip("startingPrice..stockRangeUpper", 5);
    r.skip("displaySize");
    r.skip("blockOrder/sweepToFill/allOrNone", 3);
    r.skip("minQty");
    o.oca_type = r.int32("ocaType");
    r.skip("eTradeOnly/firmQuoteOnly/nbboPriceCap", 3);
    o.parent_id = r.int32("parentId");
    // An unset trigger method is stored as 0.
    o.trigger_method = r.optional_int32("triggerMethod").value_or(0);
    r.skip("volatility");
    r.skip("volatilityType");

    // TWS sends "None" for "no delta-neutral order type"; only an empty text
    // means the block is absent.
    bool delta_neutral = !r.raw("deltaNeutralOrderType").empty();
    r.skip("deltaNeutralAuxPrice");
    // The auxiliary price stands between the type and this block and is there in both cases, which
    // is why the test result is kept in a variable. With "None" as the type the 8 fields are
    // present and must be skipped.
    if (delta_neutral) r.skip("deltaNeutral block", 8);

    r.skip("continuousUpdate");
    r.skip("referencePriceType");
    // Only a first value: the later read of trailStopPrice replaces it, even when that one is
    // unset. The field still has to be consumed here.
    o.trail_stop_price = r.optional_number("trailStopPrice");
    o.trailing_percent = r.optional_number("trailingPercent");
    r.skip("basisPoints");
    r.skip("basisPointsType");
    r.skip("comboLegsDescrip");
    // block_count runs while the argument is worked out, so the count is consumed before the skip
    // starts. Two legs give 8 * 2 = 16 fields to skip, and a count of 0 skips none.
    r.skip("comboLeg", 8 * block_count(r, "comboLegsCount", 8));
    r.skip("orderComboLeg.price", block_count(r, "orderComboLegsCount", 1));
    r.skip("smartComboRoutingParam", 2 * block_count(r, "smartComboRoutingParamsCount", 2));
    r.skip("scaleInitLevelSize/scaleSubsLevelSize", 2);

    auto scale_increment = r.optional_number("scalePriceIncrement");
    // The block follows only an increment above zero: 0.05 is followed by 7 more fields, while an
    // empty increment or 0 is followed directly by hedgeType.
    if (scale_increment && *scale_increment > 0) r.skip("scale block", 7);
    if (!r.raw("hedgeType").empty()) r.skip("hedgeParam");
    r.skip("optOutSmartRouting");
    r.skip("clearingAccount");
    r.skip("clearingIntent");
    r.skip("notHeld");
    if (r.boolean("deltaNeutralContractPresent")) r.skip("deltaNeutralContract", 3);
    // Without a strategy even the parameter count is missing, so it may be read only inside this
    // branch. Each parameter takes two fields.
    if (!r.raw("algoStrategy").empty()) r.skip("algoParam", 2 * block_count(r, "algoParamsCount", 2));
    r.skip("solicited");
    o.what_if = r.boolean("whatIf");

    s.status = r.text("status");
    r.skip("margin before/change/after", 9);
    s.commission_and_fees = r.optional_number("commissionAndFees");
    s.min_commission_and_fees = r.optional_number("minCommissionAndFees");
    s.max_commission_and_fees = r.optional_number("maxCommissionAndFees");
    s.commission_and_fees_currency = r.text("commissionAndFeesCurrency");
    r.skip("marginCurrency");
    r.skip("outside-RTH margins", 9);
    r.skip("suggestedSize");
    s.reject_reason = r.text("rejectReason");
    r.skip("orderAllocation", 7 * block_count(r, "orderAllocationsCount", 7));
    s.warning_text = r.text("warningText");

    r.skip("randomizeSize/randomizePrice", 2);
    // Whether these 5 fields exist depends on the order type read near the start of the message,
    // and both spellings of it are accepted.
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") r.skip("pegged-to-benchmark block", 5);
    // Conditions differ in length, so the count is checked against one field each, the least a
    // condition can take. A time and a price condition together take 4 + 7 = 11 fields.
    std::size_t conditions = block_count(r, "conditionsCount", 1);
    // Stops at the first failure, since after it the position in the message no longer means
    // anything.
    for (std::size_t i = 0; i < conditions && r.ok(); ++i) skip_condition(r);
    // These two flags are sent once for the whole list, and not at all when the list is empty.
    if (conditions > 0) r.skip("conditionsIgnoreRth/conditionsCancelOrder", 2);

    r.skip("adjustedOrderType");
    r.skip("triggerPrice");
    // The second copy of trailStopPrice is the one that counts.
    o.trail_stop_price = r.optional_number("trailStopPrice");
    o.lmt_price_offset = r.optional_number("lmtPriceOffset");
    r.skip("adjustedStopPrice..adjustableTrailingUnit", 4);
    r.skip("softDollarTier", 3);
    r.skip("cashQty");
    r.skip("dontUseAutoPriceForHedge..usePriceMgmtAlgo", 4);
    r.skip("duration/postToAts", 2);
    r.skip("autoCancelParent");
    r.skip("minTradeQty..midOffsetAtHalf", 5);
    r.skip("customerAccount");
    r.skip("professionalCustomer");
    r.skip("bondAccruedInterest");
    o.include_overnight = r.boolean("includeOvernight");
    r.skip("extOperator");
    r.skip("manualOrderIndicator");
    r.skip("submitter");
    r.skip("imbalanceOnly");
    return out;
}

// Starts directly with the order id, with no version field before it, unlike the commission report
// below.
OrderStatus decode_order_status(FieldReader& r) {
    OrderStatus s;
    s.order_id = r.int32("orderId");
    s.status = r.text("status");
    s.filled = r.decimal("filled");
    s.remaining = r.decimal("remaining");
    s.avg_fill_price = r.number("avgFillPrice");
    s.perm_id = r.int64("permId");
    s.parent_id = r.int32("parentId");
    s.last_fill_price = r.number("lastFillPrice");
    s.client_id = r.int32("clientId");
    s.why_held = r.text("whyHeld");
    s.mkt_cap_price = r.number("mktCapPrice");
    return s;
}

// The request id comes before the order id here. shares and price describe this one fill, cum_qty
// and avg_price the order so far: after 100 at 10.00 and 100 at 10.20 the second record has shares
// 100 and cum_qty 200.
Execution decode_exec_details(FieldReader& r) {
    Execution e;
    e.req_id = r.int32("reqId");
    e.order_id = r.int32("orderId");
    read_contract(r, e.contract);
    e.exec_id = r.text("execId");
    e.time = r.text("time");
    e.account = r.text("acctNumber");
    e.exchange = r.text("exchange");
    e.side = r.text("side");
    e.shares = r.decimal("shares");
    e.price = r.number("price");
    e.perm_id = r.int64("permId");
    e.client_id = r.int32("clientId");
    e.liquidation = r.int32("liquidation");
    e.cum_qty = r.decimal("cumQty");
    e.avg_price = r.number("avgPrice");
    e.order_ref = r.text("orderRef");
    e.ev_rule = r.text("evRule");
    e.ev_multiplier = r.optional_number("evMultiplier");
    e.model_code = r.text("modelCode");
    e.last_liquidity = r.int32("lastLiquidity");
    e.pending_price_revision = r.boolean("pendingPriceRevision");
    e.submitter = r.text("submitter");
    return e;
}

// The report names neither order nor account; exec_id, which also stands in the Execution record,
// is what ties it to its fill.
CommissionReport decode_commission_report(FieldReader& r) {
    CommissionReport c;
    r.skip("version");
    c.exec_id = r.text("execId");
    c.commission = r.number("commission");
    c.currency = r.text("currency");
    // Read as optional, so that a report without a realized result can be told from one with a
    // result of zero.
    c.realized_pnl = r.optional_number("realizedPNL");
    c.yield = r.optional_number("yield");
    c.yield_redemption_date = r.int32("yieldRedemptionDate");
    return c;
}

}  // namespace tavrik::tws
